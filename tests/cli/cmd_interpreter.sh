# cmd.exe run from the host: the "/c" command runs with the host shell, a drive path as its
# program is the machine's file, the exit status passes through, no "/c" is a usage error.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
cmd="$bin/cmd.exe"

new_machine
unset ZOLVANE_COMMAND_LINE

expect() {
    local got
    got=$("$cmd" "$1" "$2") || fail "cmd $1 '$2' exited $?"
    [ "$got" = "$3" ] || fail "cmd $1 '$2' gave '$got', expected '$3'"
}
expect /c 'echo hi' 'hi'
expect /C 'printf "%s|" "a b" c' 'a b|c|'
mkdir -p "$work/m/drives/c/Program Files/Tool"
printf '#!/bin/sh\nprintf "<%%s>" "$@"\n' > "$work/m/drives/c/Program Files/Tool/run.exe"
chmod +x "$work/m/drives/c/Program Files/Tool/run.exe"
expect /c '"C:\program files\tool\run.exe" one "two three"' '<one><two three>'

"$cmd" /c 'exit 7'
[ $? -eq 7 ] || fail "exit status should pass through"
"$cmd" >/dev/null 2>&1
[ $? -eq 1 ] || fail "no /c should exit 1"
echo "ok"
