# zolvane-machine certificates: the machine's trusted root certificates from the command line.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
tool="$bin/zolvane-machine"
new_machine

# Two authorities: one as PEM, one as DER, with the thumbprints openssl gives them.
for name in first second; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/$name.key" \
        -out "$work/$name.pem" -days 2 -subj "/O=Zolvane/CN=Zolvane $name CA" 2>/dev/null || fail "openssl $name"
done
openssl x509 -in "$work/second.pem" -outform DER -out "$work/second.der" || fail "openssl der"
thumb() { openssl x509 -in "$work/$1.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g'; }
first=$(thumb first)
second=$(thumb second)

# expect EXIT_CODE OUTPUT certificates-arguments...: the exit code and the whole standard output.
expect() {
    local code="$1" want="$2" got rc
    shift 2
    got=$("$tool" certificates "$@" 2>"$work/err")
    rc=$?
    [ "$rc" -eq "$code" ] || fail "certificates $* exited $rc, expected $code: $(cat "$work/err")"
    [ "$got" = "$want" ] || fail "certificates $* printed '$got', expected '$want'"
}

expect 0 "" list
expect 0 "$first" add-root "$work/first.pem"
expect 0 "$second" add-root "$work/second.der"
expect 0 "$first" add-root "$work/first.pem"  # once more: still one copy
listed=$(printf '%s\tCN=Zolvane first CA,O=Zolvane\n%s\tCN=Zolvane second CA,O=Zolvane' "$first" "$second" | sort)
expect 0 "$listed" list
expect 0 "$listed" list --store root

# Where Windows keeps it: the thumbprint's key with its Blob.
"$tool" reg list "HKLM\\SOFTWARE\\Microsoft\\SystemCertificates\\Root\\Certificates" | grep -qx "$first\\\\" ||
    fail "no registry key for $first"

# Removal by thumbprint, in any case; removing it again fails with "not found" (0x80092004).
expect 0 "" remove-root "$(echo "$first" | tr 'A-F' 'a-f')"
expect 0 "$(printf '%s\tCN=Zolvane second CA,O=Zolvane' "$second")" list
expect 1 "" remove-root "$first"
grep -q "0x80092004" "$work/err" || fail "the second removal should report 0x80092004: $(cat "$work/err")"

# A file that is no certificate is refused without changing the store; a store the machine
# lacks lists nothing.
printf 'not a certificate' >"$work/junk.der"
expect 1 "" add-root "$work/junk.der"
grep -q "0x8009310B" "$work/err" || fail "junk should report 0x8009310B: $(cat "$work/err")"
expect 1 "" add-root "$work/missing.pem"
expect 0 "" list --store Disallowed
expect 0 "$(printf '%s\tCN=Zolvane second CA,O=Zolvane' "$second")" list

# Wrong command lines are usage errors (2).
expect 2 "" add-root
expect 2 "" remove-root
expect 2 "" add-root "$work/first.pem" --store CA
expect 2 "" list --store ""
expect 2 "" trust "$work/first.pem"
expect 2 ""
echo "ok"
