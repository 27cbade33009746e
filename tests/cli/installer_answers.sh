# vondrelis_installer: the answers that need no lock, the start banner, and failures as text and XML.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
installer="$bin/vondrelis_installer"

new_machine
log="$work/m/drives/c/VondrelisInstaller/zolvane3.log"

# The bare version: exactly the version, and no log file.
out=$("$installer" --print-version-of-this-binary; echo "rc=$?")
[ "$out" = $'3.17.29\nrc=0' ] || fail "bare version printed '$out'"
[ ! -e "$log" ] || fail "the bare version opened the log file"

# The version text, long and short.
for option in --version -v; do
    out=$("$installer" $option) || fail "$option exited $?"
    [ "$out" = "Quorl Installer 3.17.29 (built on Aug  4 2015 14:44:38)" ] || fail "$option printed '$out'"
done
grep -q 'svn rev. 343808) started at (timezone ' "$log" || fail "banner without revision and time zone"
grep -q 'Command line arguments: .*vondrelis_installer -v $' "$log" || fail "banner without the arguments"

# The usage text, three ways, identical.
"$installer" --help >"$work/help" || fail "--help exited $?"
"$installer" --usage >"$work/usage" || fail "--usage exited $?"
"$installer" -h >"$work/h" || fail "-h exited $?"
head -1 "$work/help" | grep -q '^Usage: vondrelis_installer \[OPTIONS\]' || fail "usage text starts '$(head -1 "$work/help")'"
cmp -s "$work/help" "$work/usage" && cmp -s "$work/help" "$work/h" || fail "usage texts differ"

# An unknown option: the error as text, exit 1.
out=$("$installer" --no-such-option 2>/dev/null); rc=$?
[ $rc -eq 1 ] || fail "unknown option exited $rc"
[ "$out" = $'\nERROR: You specified an unknown option.' ] || fail "unknown option printed '$out'"

# With XML output before the failure: the status document, "ERROR: " on stderr, exit 0. The
# error's class is named where it has one: a word left after the options is an error without codes.
for args in "--enable-xml-output --no-such-option" "--enable-xml-output stray"; do
    class='error_class="user"'
    [ "$args" = "--enable-xml-output stray" ] && class=''
    "$installer" $args >"$work/out" 2>"$work/err"; rc=$?
    [ $rc -eq 0 ] || fail "'$args' exited $rc"
    [ "$(wc -l <"$work/out")" -eq 1 ] || fail "'$args' document is not one line"
    grep -q '^<?xml version="1.0" encoding="UTF-8" standalone="yes" ?><zolvane status="error" error_message="' "$work/out" \
        || fail "'$args' printed $(cat "$work/out")"
    if [ -n "$class" ]; then
        grep -q "$class" "$work/out" || fail "'$args' without $class"
    else
        grep -q 'error_class' "$work/out" && fail "'$args' named an error class: $(cat "$work/out")"
    fi
    grep -q '^ERROR: ' "$work/err" || fail "'$args' wrote no ERROR line to stderr"
done

# The XML output option takes effect only where parsing reaches it as an option: after the option
# that fails, as the value of another option, or with the rc file read before the command line,
# the answer is text.
out=$("$installer" --no-such-option --enable-xml-output 2>/dev/null); rc=$?
[ $rc -eq 1 ] || fail "option after the failing one exited $rc"
[ "$out" = $'\nERROR: You specified an unknown option.' ] || fail "option after the failing one printed '$out'"
out=$("$installer" --target --enable-xml-output --query-status) || fail "XML option as a value exited $?"
[ "$out" = $'\nQuorl Installer is not running.' ] || fail "XML option as a value printed '$out'"
rcfile=$("$bin/zolvane-machine" path 'C:\.zolvanerc')
printf 'DEBUG\n' >"$rcfile"
out=$("$installer" --enable-xml-output --query-status 2>/dev/null); rc=$?
rm -f "$rcfile"
[ $rc -eq 1 ] || fail "rc syntax error exited $rc"
[ "$out" = $'\nERROR: Syntax error in Quorl Installer\'s configuration file:\n\'DEBUG\'\nAll lines should be in the format \'parameter_name=parameter_value\'.' ] \
    || fail "rc syntax error printed '$out'"

# A bad retry count and contradicting options name what is wrong.
for value in 0 -1 abc 3x; do
    out=$("$installer" --download-retry-count "$value" 2>/dev/null); rc=$?
    [ $rc -eq 1 ] || fail "retry count $value exited $rc"
    echo "$out" | grep -q 'download-retry-count' || fail "retry count $value printed '$out'"
done
out=$("$installer" --show-components --web-interface 2>/dev/null); rc=$?
[ $rc -eq 1 ] || fail "conflict exited $rc"
echo "$out" | grep -q -E 'The options (show-components and web-interface|web-interface and show-components) cannot be used together' \
    || fail "conflict printed '$out'"

# The source-type listing as text and XML.
out=$("$installer" --show-additional-source-types) || fail "source types exited $?"
[ "$out" = "Typename        Type of URL     Authentification    
repomd          network         possible            
directory       local           impossible          " ] || fail "source types printed '$out'"
out=$("$installer" --show-additional-source-types --enable-xml-output) || fail "XML source types exited $?"
[ "$out" = '<?xml version="1.0" encoding="UTF-8" standalone="yes" ?><zolvane status="ok"><sources><source type="repomd" url_type="network" auth="possible" /><source type="directory" url_type="local" auth="impossible" /></sources></zolvane>' ] \
    || fail "XML source types printed '$out'"

# The proxy password stays out of the banner.
"$installer" --version --proxy-password=s3cret >/dev/null 2>&1
"$installer" --version --proxy-pass s3cret >/dev/null 2>&1
! grep -q s3cret "$log" || fail "the proxy password reached the log"
exit 0
