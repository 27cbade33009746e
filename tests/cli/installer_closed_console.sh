# vondrelis_installer whose standard output has no reader any more: the run ends with its own
# exit code, as when the output is read to the end, instead of being killed by the broken pipe.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
installer="$bin/vondrelis_installer"

new_machine
log="$work/m/drives/c/VondrelisInstaller/zolvane3.log"

# The exit code of each run when its whole output is read.
"$installer" --help >/dev/null; help_rc=$?
"$installer" --query-status >/dev/null; status_rc=$?
# The wizard finds no answers on an input at its end: a failing run.
"$installer" --console-interface </dev/null >/dev/null; failed_rc=$?
rm -f "$log"
[ $help_rc -eq 0 ] && [ $status_rc -eq 0 ] && [ $failed_rc -eq 1 ] \
    || fail "read to the end: --help $help_rc, --query-status $status_rc, --console-interface $failed_rc"

# Readers that stop early, as scripts have them.
"$installer" --help | true
rc=("${PIPESTATUS[@]}")
[ "${rc[0]}" -eq $help_rc ] || fail "--help | true: the installer exited ${rc[0]}"
"$installer" --query-status | head -c1 >/dev/null
rc=("${PIPESTATUS[@]}")
[ "${rc[0]}" -eq $status_rc ] || fail "--query-status | head -c1: the installer exited ${rc[0]}"

# A reader that is gone before the first line is written, every time: a pipe whose only reader
# closed its end. Every write to the console fails; the log is written as always.
mkfifo "$work/console"
exec 3<>"$work/console" 4>"$work/console" 3<&-
"$installer" --help >&4; rc=$?
"$installer" --query-status >&4; rc2=$?
"$installer" --console-interface </dev/null >&4; rc3=$?
exec 4>&-
[ $rc -eq $help_rc ] || fail "--help without a reader exited $rc"
[ $rc2 -eq $status_rc ] || fail "--query-status without a reader exited $rc2"
[ $rc3 -eq $failed_rc ] || fail "a failing run without a reader exited $rc3"
grep -q 'Command line arguments: .*vondrelis_installer --query-status $' "$log" \
    || fail "the run without a reader left no banner in the log"
grep -q 'Error: The input stream was closed' "$log" || fail "the failure without a reader was not logged"
exit 0
