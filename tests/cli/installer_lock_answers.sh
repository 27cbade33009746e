# vondrelis_installer under another run's installer lock, after its holder dies, and the service mode.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
installer="$bin/vondrelis_installer"
machine="$bin/zolvane-machine"
holder=""
launched=()  # the second processes of the service mode, found by the tag in their environment
cleanup() {
    [ -n "$holder" ] && kill -9 "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
    for pid in "${launched[@]}"; do carries_tag "$pid" && kill -9 "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/eventually.sh"
# carries_tag PID: the process still runs with this test's tag in its environment (a process id
# may be reused by an unrelated process once the tagged one has ended).
carries_tag() { { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qxF "ZOLVANE_TEST_TAG=$work"; }
ended() { ! carries_tag "$1"; }
# Remembers the second processes of the service mode that this test started: of all those
# running, the ones with its tag (the tag is in the environment, not on the command line).
remember_launched() {
    local pid
    for pid in $(pgrep -f -- '--service-mode .*--web-interface'); do
        carries_tag "$pid" && launched+=("$pid")
    done
}

export ZOLVANE_MACHINE_ROOT="$work/m"
"$machine" init >/dev/null || fail "machine init"
log="$work/m/drives/c/VondrelisInstaller/zolvane3.log"

# A free machine: the status query tells so, in text and XML.
out=$("$installer" --query-status) || fail "status query exited $?"
echo "$out" | grep -qx 'Quorl Installer is not running.' || fail "free status printed '$out'"
out=$("$installer" --query-status --enable-xml-output) || fail "XML status query exited $?"
echo "$out" | grep -q '<zolvane status="query_ok" error_message="Quorl Installer is not running."><progress>' \
    || fail "free XML status printed '$out'"

# Another process holds lock 2 (the progress record) and never lets go, as a stopped or killed
# holder would: the status query still answers within its bound, and logs why.
"$machine" mutex hold 'Global\VondrelisZOMutexLOCK_2' >"$work/record-holder.out" &
holder=$!
eventually grep -qs holding "$work/record-holder.out" || fail "the holder did not take lock 2"
start=$(date +%s)
out=$(timeout 30 "$installer" --query-status); rc=$?
[ $rc -eq 0 ] || fail "status query under a held lock 2 exited $rc"
[ $(( $(date +%s) - start )) -lt 10 ] || fail "status query under a held lock 2 waited too long"
echo "$out" | grep -qx 'Quorl Installer is not running.' || fail "status under a held lock 2 printed '$out'"
grep -q 'The progress record is held by another process' "$log" || fail "no log line for the held lock 2"
kill -9 "$holder"; wait "$holder" 2>/dev/null; holder=""

# Another process holds lock 0.
"$machine" mutex hold 'Global\VondrelisZOMutexLOCK_0' >"$work/holder.out" &
holder=$!
eventually grep -qs holding "$work/holder.out" || fail "the holder did not take the lock"

out=$("$installer" --query-status); rc=$?
[ $rc -eq 0 ] || fail "busy status query exited $rc"
echo "$out" | grep -qx 'BUSY: Update operation was locked by another update process.' || fail "busy status printed '$out'"

out=$("$installer" --console-interface); rc=$?
[ $rc -eq 1 ] || fail "a lock-taking mode exited $rc"
echo "$out" | grep -qx 'BUSY: Update operation was locked by another update process.' || fail "busy answer printed '$out'"

out=$("$installer" --show-releases); rc=$?
[ $rc -eq 1 ] || fail "--show-releases exited $rc"
echo "$out" | grep -qx 'ERROR: Installer is busy.' || fail "--show-releases printed '$out'"

out=$("$installer" --service-mode); rc=$?
[ $rc -eq 0 ] || fail "busy service mode exited $rc"
echo "$out" | grep -q '^BUSY: ' || fail "busy service mode printed '$out'"

# The holder dies without releasing: the next run takes the abandoned lock.
kill -9 "$holder"; wait "$holder" 2>/dev/null; holder=""
out=$("$installer" --query-status) || fail "status after the holder died exited $?"
echo "$out" | grep -qx 'Quorl Installer is not running.' || fail "status after the holder died printed '$out'"
out=$("$installer" --console-interface); rc=$?
echo "$out" | grep -q 'BUSY' && fail "the abandoned lock was not taken: '$out'"

# The service mode starts the second process with the secret and returns at once.
start=$(date +%s)
out=$(ZOLVANE_TEST_TAG="$work" "$installer" --service-mode); rc=$?
remember_launched
[ $rc -eq 0 ] || fail "service mode exited $rc"
[ $(( $(date +%s) - start )) -lt 10 ] || fail "service mode did not return at once"
[ "$(echo "$out" | head -1)" = "Quorl Installer daemon launched." ] || fail "service mode printed '$out'"
secret=$(echo "$out" | sed -n 's/^Secret: //p')
echo "$secret" | grep -qE '^[a-z]{20}$' || fail "secret '$secret'"
eventually grep -qs -- '--service-mode --web-interface --with-ssl --disable-browser $' "$log" \
    || fail "no banner of the second process"
# The web interface it started serves until it is stopped, holding the installer lock meanwhile.
for pid in "${launched[@]}"; do carries_tag "$pid" && kill "$pid" 2>/dev/null; done
for pid in "${launched[@]}"; do eventually ended "$pid" || fail "the web interface $pid did not stop"; done

out=$(ZOLVANE_TEST_TAG="$work" "$installer" --service-mode --enable-xml-output) || fail "XML service mode exited $?"
remember_launched
echo "$out" | grep -qE '^<\?xml .*<zolvane status="ok" error_message="Quorl Installer daemon launched."><data secret="[a-z]{20}" /></zolvane>$' \
    || fail "XML service mode printed '$out'"
exit 0
