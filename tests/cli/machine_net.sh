# net.exe run through the machine's cmd.exe, as an installer's command line runs it: a bare "net"
# is found without the host's PATH; start and stop reach the service manager with Windows's texts
# and exit codes, dependencies started first and running dependents stopped first.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
new_machine
unset ZOLVANE_COMMAND_LINE
machine="$bin/zolvane-machine"
state() { "$machine" svc status "$1" | sed -n 's/^state=//p'; }

# expect EXIT_CODE STDOUT STDERR COMMAND: cmd /c COMMAND exits so and prints exactly these.
expect() {
    local code="$1" out="$2" err="$3" got rc
    got=$(PATH=/usr/bin:/bin "$bin/cmd.exe" /c "$4" 2>"$work/err")
    rc=$?
    [ "$rc" -eq "$code" ] || fail "'$4' exited $rc, expected $code: $(cat "$work/err")"
    [ "$got" = "$out" ] || fail "'$4' printed '$got', expected '$out'"
    [ "$(cat "$work/err")" = "$err" ] || fail "'$4' wrote '$(cat "$work/err")' on standard error, expected '$err'"
}

"$machine" svc create Db --display "Quorl Database" >/dev/null || fail "create Db"
"$machine" svc create Web --depend Db >/dev/null || fail "create Web"

expect 2 "" $'The service name is invalid.\n\nMore help is available by typing NET HELPMSG 2185.' "net stop w3svc"
expect 2 "" $'The Quorl Database service is not started.\n\nMore help is available by typing NET HELPMSG 3521.' \
    "NET STOP Db"
expect 0 $'The Web service is starting.\nThe Web service was started successfully.' "" "net start Web"
[ "$(state Db)" = RUNNING ] || fail "the dependency was not started"
expect 2 "" $'The requested service has already been started.\n\nMore help is available by typing NET HELPMSG 2182.' \
    "net.exe start Web"
expect 0 $'The Web service is stopping.\nThe Web service was stopped successfully.\n\nThe Quorl Database service is stopping.\nThe Quorl Database service was stopped successfully.' \
    "" "net stop Db /y"
[ "$(state Web)" = STOPPED ] || fail "the dependent was not stopped"
expect 1 $'The syntax of this command is:\n\nNET\n    [ START | STOP ] service' "" "net pause Db"
echo "ok"
