# zolvane-machine account and acl: users, passwords from standard input (stored hashed), group
# membership, listing, exit codes, several writers at once, and the access entries of a file.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
tool="$bin/zolvane-machine"

new_machine

out=$("$tool" account add alice --group 'Backup Operators') || fail "add alice exited $?"
case "$out" in "added alice S-1-5-21-"*"-1000") ;; *) fail "add printed '$out'" ;; esac
"$tool" account add bob --admin >/dev/null || fail "add bob"
"$tool" account add ALICE >/dev/null 2>&1; [ $? -eq 1 ] || fail "a second alice (any case) must fail with 1"
"$tool" account add >/dev/null 2>&1; [ $? -eq 2 ] || fail "add without a name is a usage error"

printf 'S3cret-Words\n' | "$tool" account passwd alice || fail "passwd exited $?"
grep -rq 'S3cret-Words' "$ZOLVANE_MACHINE_ROOT/security" && fail "the clear-text password reached the store"
grep -q 'pbkdf2-sha256\$' "$ZOLVANE_MACHINE_ROOT/security/accounts" || fail "no password hash stored"
"$tool" account passwd nobody </dev/null >/dev/null 2>&1; [ $? -eq 1 ] || fail "passwd of an unknown user"

listing=$("$tool" account list) || fail "list exited $?"
echo "$listing" | grep -q $'^user\tGuest\tS-1-5-21-.*-501\tdisabled$' || fail "Guest is listed disabled: $listing"
echo "$listing" | grep -q $'^group\tAdministrators\tS-1-5-32-544\t.*\\\\Administrator,.*\\\\bob$' \
    || fail "bob is an administrator: $listing"
echo "$listing" | grep -q $'^group\tBackup Operators\tS-1-5-32-551\t.*\\\\alice$' || fail "alice backs up: $listing"

"$tool" account group alice 'Backup Operators' --remove || fail "remove from group"
"$tool" account list | grep -q $'^group\tBackup Operators\tS-1-5-32-551\t$' || fail "alice left the group"
"$tool" account group alice 'No Such Group' >/dev/null 2>&1; [ $? -eq 1 ] || fail "unknown group must fail"

# Several processes adding users at once lose none of them.
for i in 1 2 3 4 5 6; do "$tool" account add "user$i" >/dev/null & done
wait
count=$("$tool" account list | grep -c $'^user\tuser[1-6]\t')
[ "$count" -eq 6 ] || fail "six concurrent adds left $count users"

# The drive defaults flow into a new directory; the listing names every entry.
mkdir -p "$ZOLVANE_MACHINE_ROOT/drives/c/Data"
acl=$("$tool" acl show 'C:\Data') || fail "acl show exited $?"
echo "$acl" | grep -q $'^owner\tBUILTIN\\\\Administrators\tS-1-5-32-544$' || fail "owner line: $acl"
echo "$acl" | grep -q $'^protected\tno$' || fail "protection line: $acl"
echo "$acl" | grep -q $'^A;OICIID;0x1200A9;S-1-5-32-545\tBUILTIN\\\\Users$' || fail "users entry: $acl"
"$tool" acl show 'C:\Missing' >/dev/null 2>&1; [ $? -eq 1 ] || fail "acl of a missing path must fail"
echo "machine_account: ok"
