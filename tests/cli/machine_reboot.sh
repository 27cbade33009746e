# zolvane-machine reboot: the renames and removals pending until the next restart are carried
# out in order, once.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
tool="$bin/zolvane-machine"

new_machine
c="$work/m/drives/c"
list="$work/m/kernel/pending-file-renames"

# Nothing pending: nothing to do.
out=$("$tool" reboot) || fail "reboot without pending operations exited $?"
[ -z "$out" ] || fail "reboot without pending operations printed '$out'"

mkdir -p "$c/App/.zoupd_1" "$c/App/.zoupd_2"
echo old > "$c/App/app.dll"
echo new > "$c/App/.zoupd_1/app.dll.new"
echo stale > "$c/App/.zoupd_2/app.dll.old"
echo keep > "$c/App/keep.txt"
echo other > "$c/App/other.txt"
printf '%s\t%s\n' \
    'C:\App\.zoupd_1\app.dll.new' '!C:\App\app.dll' \
    'C:\App\.zoupd_1' '' \
    'C:\App\.zoupd_2\app.dll.old' '' \
    'C:\App\.zoupd_2' '' \
    'C:\App\other.txt' 'C:\App\keep.txt' > "$list"

out=$("$tool" reboot)
status=$?
[ $status -eq 1 ] || fail "a refused rename should make reboot exit 1, got $status"
expected='moved C:\App\.zoupd_1\app.dll.new to C:\App\app.dll
removed C:\App\.zoupd_1
removed C:\App\.zoupd_2\app.dll.old
removed C:\App\.zoupd_2
failed C:\App\other.txt (error 183)'
[ "$out" = "$expected" ] || fail "reboot printed '$out'"
[ "$(cat "$c/App/app.dll")" = new ] || fail "the replacement did not take place"
[ ! -e "$c/App/.zoupd_1" ] && [ ! -e "$c/App/.zoupd_2" ] || fail "the temporary directories are still there"
[ "$(cat "$c/App/keep.txt")" = keep ] || fail "a rename without replacement overwrote its target"
[ ! -e "$list" ] || fail "the pending list is still there"

# Done once: a second restart has nothing left to do.
out=$("$tool" reboot) || fail "second reboot exited $?"
[ -z "$out" ] || fail "second reboot printed '$out'"

"$tool" reboot extra >/dev/null 2>&1
[ $? -eq 2 ] || fail "reboot with an argument should exit 2"
echo "ok"
