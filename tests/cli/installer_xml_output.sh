# vondrelis_installer --enable-xml-output: standard output holds the status document alone, a
# well-formed UTF-8 document, whatever warnings the run gives and whatever bytes the options hold;
# without it the warnings stay with the results.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
installer="$bin/vondrelis_installer"

new_machine
log="$work/m/drives/c/VondrelisInstaller/zolvane3.log"
# Every run warns about an unknown key and a deprecated one of the rc file.
printf 'NO_SUCH_KEY = 1\nDO_CVSUP = yes\n' >"$("$bin/zolvane-machine" path 'C:\.zolvanerc')"

# parses FILE: the file is exactly one XML document of one line, in valid UTF-8.
parses() {
    /usr/bin/python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as tree
data = open(sys.argv[1], 'rb').read()
if data.count(b'\n') != 1 or not data.endswith(b'\n'):
    sys.exit('not one line: %r' % data)
try:
    root = tree.fromstring(data)
except tree.ParseError as failure:
    sys.exit('%s: %r' % (failure, data))
if root.tag != 'zolvane':
    sys.exit('root is %s' % root.tag)
EOF
}

runs=(
    "--query-status"
    "--show-additional-source-types"
    $'--add-source=directory,5,/srv/\xff --show-additional-sources'
    "--no-cvsup --no-such-option"
    $'stray\xfe\xff'
    $'--add-source=bad\xff'
    # A local source: the mirror mode refuses it before it would reach any server.
    "--source /srv/updates --select-release-id R --mirror-os A"
)
for args in "${runs[@]}"; do
    "$installer" --enable-xml-output $args >"$work/out" 2>"$work/err"; rc=$?
    [ $rc -eq 0 ] || fail "'$args' exited $rc"
    why=$(parses "$work/out" 2>&1) || fail "'$args': $why"
    grep -q "Unknown parameter in rc file: 'NO_SUCH_KEY' = '1'" "$work/err" || fail "'$args' hid the rc warning"
done
# The warnings are in the log as well, and the text of the mirror mode went to standard error.
grep -q "Unknown parameter in rc file: 'NO_SUCH_KEY' = '1'" "$log" || fail "the rc warning is not in the log"
grep -q "Mirroring functionality might be removed" "$work/err" || fail "the mirror mode's notice is not on standard error"

# Without XML output only the XML mode's reason to move the warning is missing: it is shown with
# the results on standard output.
out=$("$installer" --show-additional-source-types 2>"$work/err") || fail "text listing exited $?"
echo "$out" | grep -q "^Unknown parameter in rc file: 'NO_SUCH_KEY' = '1'$" || fail "text run hid the rc warning: '$out'"
echo "$out" | grep -q "^repomd " || fail "text listing printed '$out'"
grep -q "Unknown parameter" "$work/err" && fail "the rc warning of a text run went to standard error"
exit 0
