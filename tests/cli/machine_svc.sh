# zolvane-machine svc: services created, controlled and inspected from the command line.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
tool="$bin/zolvane-machine"
started_pid=""
cleanup() {
    [ -n "$started_pid" ] && kill -KILL -- "-$started_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/eventually.sh"

new_machine

# expect EXIT_CODE OUTPUT svc-arguments...: the exit code and the whole standard output.
expect() {
    local code="$1" want="$2" got rc
    shift 2
    got=$("$tool" svc "$@" 2>"$work/err")
    rc=$?
    [ "$rc" -eq "$code" ] || fail "svc $* exited $rc, expected $code: $(cat "$work/err")"
    [ "$got" = "$want" ] || fail "svc $* printed '$got', expected '$want'"
}
# expect_error WIN32_CODE svc-arguments...: exit 1 naming the Win32 code on standard error.
expect_error() {
    local code="$1"
    shift
    expect 1 "" "$@"
    grep -q "error $code" "$work/err" || fail "svc $* should report error $code: $(cat "$work/err")"
}
field() { "$tool" svc status "$1" | sed -n "s/^$2=//p"; }

expect 0 Db create Db
expect 0 Web create Web --depend Db --display "Quorl Web"
expect_error 1073 create web

# Starting a service starts what it depends on; stopping needs its dependents stopped first.
expect 0 RUNNING start Web
[ "$(field Db state)" = RUNNING ] || fail "the dependency was not started"
[ "$(field Web display)" = "Quorl Web" ] || fail "display name"
[ "$(field Web dependencies)" = Db ] || fail "dependencies"
expect_error 1051 stop Db
expect 0 STOPPED stop Web
expect 0 STOPPED stop Db
expect_error 1062 stop Db

expect 0 RUNNING start Db
expect 0 PAUSED pause Db
expect 0 RUNNING continue Db

# Changes that take time stay pending; a stuck stop stays so with its wait hint.
expect 0 Slow create Slow --start-delay-ms 600000
expect 0 START_PENDING start Slow
expect 0 Stuck create Stuck --stuck-stop --wait-hint-ms 7000
expect 0 RUNNING start Stuck
expect 0 STOP_PENDING stop Stuck
[ "$(field Stuck wait_hint)" = 7000 ] || fail "wait hint of the stuck stop"
expect_error 1061 stop Stuck

expect 0 Off create Off --start disabled
expect_error 1058 start Off
expect 0 NoPause create NoPause --no-pause
expect 0 RUNNING start NoPause
expect_error 1052 pause NoPause

# A group dependency starts a member of the group.
expect 0 Disk create Disk --group Storage
expect 0 Files create Files --depend +Storage
expect 0 RUNNING start Files
[ "$(field Disk state)" = RUNNING ] || fail "the group member was not started"

expect 0 "$(printf 'Db\tRUNNING\nDisk\tRUNNING\nFiles\tRUNNING\nNoPause\tRUNNING\nOff\tSTOPPED\nSlow\tSTART_PENDING\nStuck\tSTOP_PENDING\nWeb\tSTOPPED')" list

# A stopped service marked for deletion is gone once the tool lets go of it.
expect 0 "" delete Web
expect_error 1060 status Web
expect 0 "" delete Off
expect_error 1060 start Off

# A service that runs its program: the program really runs, and stopping ends it.
marker="$work/started"
expect 0 Prog create Prog --binary "echo up > '$marker'; exec sleep 60" --run-program
expect 0 RUNNING start Prog
started_pid=$(field Prog pid)
[ "${started_pid:-0}" -gt 0 ] || fail "no pid for the program"
eventually grep -qsx up "$marker" || fail "the program did not run"
expect 0 STOPPED stop Prog
# Gone, or a zombie that only its parent's reaping keeps in the process table.
ended() { ! kill -0 "$1" 2>/dev/null || grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
eventually ended "$started_pid" || fail "the program still runs after the stop"
started_pid=""

# --root names another machine; wrong command lines are usage errors (2).
"$tool" init --root "$work/other" >/dev/null || fail "init other"
got=$(env -u ZOLVANE_MACHINE_ROOT "$tool" svc --root "$work/other" list) || fail "list --root"
[ -z "$got" ] || fail "a fresh machine has no services, got '$got'"
expect 2 "" start
expect 2 "" create X --bogus
expect 2 "" stop Db --display y
expect 2 "" create X --start sometimes
expect 2 "" frobnicate Db
echo "ok"
