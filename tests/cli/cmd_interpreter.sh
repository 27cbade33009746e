# cmd.exe run from the host: the "/c" command runs with the host shell, a drive path as its
# program is the machine's file, the exit status passes through, no "/c" is a usage error. A plain
# call of one program runs in cmd.exe's own place, as the shell would run it.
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

# A plain call of one program runs in cmd.exe's own process, the shell's work done without it:
# the program is found by its drive path or in PATH, and sees the arguments and gives the output
# and status the shell would give. A command with more to it runs through the shell, which starts
# the program as its child.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho $$ > "$PID_FILE"\nprintf "<%%s>" "$@"\nexit 3\n' > "$work/bin/show-args"
cp "$work/bin/show-args" "$work/m/drives/c/Program Files/Tool/show args.exe"
chmod +x "$work/bin/show-args" "$work/m/drives/c/Program Files/Tool/show args.exe"
export PATH="$work/bin:/usr/local/bin:/usr/bin:/bin" PID_FILE="$work/pid"
# started COMMAND OUTPUT PLACE: the command gives the output and status 3, and its program ran in
# cmd.exe's "own" process or in "another".
started() {
    rm -f "$PID_FILE"
    "$cmd" /c "$1" > "$work/out" &
    local pid=$! status=0
    wait $pid || status=$?
    [ "$(cat "$work/out")" = "$2" ] || fail "cmd /c '$1' gave '$(cat "$work/out")', expected '$2'"
    [ $status -eq 3 ] || fail "cmd /c '$1' exited $status, expected 3"
    local ran
    ran=$(cat "$PID_FILE")
    if [ "$3" = own ]; then
        [ "$ran" = "$pid" ] || fail "cmd /c '$1' ran its program in process $ran, not in its own $pid"
    else
        [ "$ran" != "$pid" ] || fail "cmd /c '$1' ran its program in its own process"
    fi
}
started 'show-args one "two three" a"b c"d ""' '<one><two three><ab cd><>' own
started '  show-args' '<>' own
started '"C:\program files\tool\show args.exe" C:\x' "<$work/m/drives/c/x>" own
started 'cmd /c show-args nested' '<nested>' own
started 'show-args one ;' '<one>' another
started 'show-args %PATH%' '<%PATH%>' another
started 'show-args one 2>/dev/null' '<one>' another
# Directories without the program, or named twice, are passed over as the shell passes them.
PATH="$work/none:$work/m:$work/none:$work/bin:/usr/bin:/bin" started 'show-args one' '<one>' own

# What the shell says of a program it cannot run, cmd.exe says alike.
touch "$work/bin/not-runnable"
for command in 'no-such-program one' 'not-runnable' 'C:\no\such.exe'; do
    ours=$("$cmd" /c "$command" 2>&1)
    ours_status=$?
    host_command=$command
    [ "${command#C:}" = "$command" ] || host_command="'$work/m/drives/c/no/such.exe'"
    theirs=$(sh -c "$host_command" 2>&1)
    theirs_status=$?
    [ "$ours_status" = "$theirs_status" ] && [ "$ours" = "$theirs" ] ||
        fail "cmd /c '$command' gave $ours_status '$ours', the shell $theirs_status '$theirs'"
done

# The program started in cmd.exe's place gets the environment the shell would hand on (both
# cmd.exe started from here, so that the shell's parent is the same).
odd_environment=(env 'ODD-NAME=1' IFS=x OPTIND=3 PPID=1 PWD=/nowhere)
"${odd_environment[@]}" "$cmd" /c env > "$work/direct" &
wait $!
"${odd_environment[@]}" "$cmd" /c 'env ;' > "$work/through-shell" &
wait $!
diff <(sort "$work/direct") <(sort "$work/through-shell") || fail "environment in cmd.exe's place differs"
grep -qx "PPID=$$" "$work/direct" || fail "PPID in cmd.exe's place should be its parent's id"

# Emulated programs are found as before.
net_usage=$("$bin/net.exe" 2>&1)
[ "$("$cmd" /c net 2>&1)" = "$net_usage" ] || fail "cmd /c net should give net.exe's usage"

"$cmd" /c 'exit 7'
[ $? -eq 7 ] || fail "exit status should pass through"
"$cmd" >/dev/null 2>&1
[ $? -eq 1 ] || fail "no /c should exit 1"
echo "ok"
