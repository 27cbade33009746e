# zolvane-machine mutex hold: another process of the machine holds a named mutex; a terminated
# holder releases it, a killed one leaves it abandoned to the next taker.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
tool="$bin/zolvane-machine"
holders=()
cleanup() {
    for pid in "${holders[@]}"; do
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/eventually.sh"

new_machine

# Starts a holder in the background; its output goes to $work/<tag>.out, its pid into $holder.
start_holder() {
    local tag="$1"; shift
    "$tool" mutex hold "$@" >"$work/$tag.out" 2>&1 &
    holder=$!
    holders+=("$holder")
}

# Waits for the first line of a holder and checks it.
expect_line() {
    local tag="$1" wanted="$2"
    eventually grep -qs . "$work/$tag.out" || fail "$tag printed nothing"
    local got
    got=$(head -n 1 "$work/$tag.out")
    [ "$got" = "$wanted" ] || fail "$tag printed '$got', expected '$wanted'"
}

name='Global\VondrelisZOMutexLOCK_0'
start_holder first "$name"
first=$holder
expect_line first "holding $name"

# Held: a second taker gives up after its time-out; the other name spaces are other mutexes.
out=$("$tool" mutex hold --timeout 0 "$name")
[ $? -eq 1 ] || fail "a held mutex should exit 1"
[ "$out" = "busy $name" ] || fail "busy line was '$out'"
"$tool" mutex hold --timeout=50 'global\VondrelisZOMutexLOCK_0' >/dev/null
[ $? -eq 1 ] || fail "the Global prefix is not case-sensitive"
start_holder local 'Local\VondrelisZOMutexLOCK_0'
expect_line local 'holding Local\VondrelisZOMutexLOCK_0'
kill -TERM "$holder"; wait "$holder" || fail "a terminated holder should exit 0"

# Killed while holding: the next taker gets it abandoned; a terminated one releases it properly.
kill -9 "$first"; wait "$first" 2>/dev/null
start_holder second --timeout 0 "$name"
second=$holder
expect_line second "holding $name (abandoned)"
kill -TERM "$second"; wait "$second" || fail "terminated holder exit status"
start_holder third --timeout 0 "$name"
expect_line third "holding $name"
kill -TERM "$holder"; wait "$holder"

# Kernel files stay inside the machine whatever the name.
start_holder odd --timeout 0 '..\..\..\outside'
expect_line odd 'holding ..\..\..\outside'
kill -TERM "$holder"; wait "$holder"
[ -z "$(find "$work" -maxdepth 2 -name '*outside*' -not -path "$work/m/kernel/*")" ] || fail "a mutex file left the kernel directory"

# Command-line mistakes are usage errors (2).
for args in "" "hold" "hold a b" "release a" "hold --timeout abc a" "hold --timeout -1 a"; do
    # shellcheck disable=SC2086
    "$tool" mutex $args >/dev/null 2>&1
    [ $? -eq 2 ] || fail "'mutex $args' should exit 2"
done
env -u ZOLVANE_MACHINE_ROOT -u HOME -u XDG_DATA_HOME "$tool" mutex hold --timeout 0 x >/dev/null 2>&1
[ $? -eq 2 ] || fail "a mutex without a machine should exit 2"
echo "ok"
