# zolvane-machine path: Windows paths to host paths, with the case found on disk.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
tool="$bin/zolvane-machine"

new_machine

expect() {
    local got
    got=$("$tool" path "$1") || fail "path '$1' exited $?"
    [ "$got" = "$2" ] || fail "path '$1' gave '$got', expected '$2'"
}
expect 'c:\windows\TEMP\x.txt' "$work/m/drives/c/Windows/TEMP/x.txt"
expect 'C:/PROGRAM FILES (X86)\New\' "$work/m/drives/c/Program Files (x86)/New"
expect 'c:\windows\..\..\users' "$work/m/drives/c/Users"
expect 'D:\data' "$work/m/drives/d/data"
expect '/srv/updates/pkg.xml' "/srv/updates/pkg.xml"
expect '/srv/updates\sub\pkg.xml' "/srv/updates/sub/pkg.xml"

# --root names another machine; a host path needs no machine at all.
"$tool" init --root "$work/other" >/dev/null || fail "init other"
got=$("$tool" path --root "$work/other" 'C:\WINDOWS') || fail "path --root"
[ "$got" = "$work/other/drives/c/Windows" ] || fail "path --root gave '$got'"
got=$(env -u ZOLVANE_MACHINE_ROOT "$tool" path /tmp/x) || fail "host path without a machine"
[ "$got" = "/tmp/x" ] || fail "host path gave '$got'"

# A drive path without a machine, not even a default one (no HOME), and a wrong command line
# are usage errors (2).
env -u ZOLVANE_MACHINE_ROOT -u HOME -u XDG_DATA_HOME "$tool" path 'C:\x' >/dev/null 2>&1
[ $? -eq 2 ] || fail "drive path without a machine should exit 2"
"$tool" path >/dev/null 2>&1
[ $? -eq 2 ] || fail "path without an argument should exit 2"
"$tool" path a b >/dev/null 2>&1
[ $? -eq 2 ] || fail "path with two arguments should exit 2"
echo "ok"
