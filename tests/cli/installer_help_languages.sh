# vondrelis_installer --help in each language. The start-up catalogue follows the environment's
# locale (LC_ALL, else LANG): under "xx_YY.UTF-8" the help is that language's usage10, usage20
# and usage30, back to back, with every option name as in English. A language whose console
# texts are not in messages/texts/ yet prints the English help, and the test says so.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
installer="$bin/vondrelis_installer"
messages="$(cd "$(dirname "$0")/../../messages" && pwd)"

new_machine
log="$work/m/drives/c/VondrelisInstaller/zolvane3.log"

languages="de_DE es_ES fr_FR it_IT ja_JP nl_NL ru_RU zh_CN zh_TW pl_PL pt_BR ko_KR"

# The locales come from Debian's definitions, compiled into a directory of our own (LOCPATH),
# so the host's installed locales are neither needed nor touched.
command -v localedef >/dev/null || fail "localedef is missing (Debian's libc-bin)"
[ -d /usr/share/i18n/locales ] || fail "the locale definitions are missing: install Debian's locales package"
mkdir -p "$work/locales"
printf '%s\n' $languages | xargs -P 4 -I{} localedef -c -i {} -f UTF-8 "$work/locales/{}.UTF-8" 2>/dev/null
export LOCPATH="$work/locales"
# glibc keeps the locale path list it builds from LOCPATH for the whole process.
printf 'leak:__argz_add_sep\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp"

# The help a language's console texts give, from its text file (English when it has none).
expected_help() {
    local code=$1
    [ -f "$messages/texts/$code/console.txt" ] || code=en_US
    PYTHONIOENCODING=utf-8 python3 - "$messages" "$code" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from generate_texts import read_message_file
texts = {key: text for key, text, _ in read_message_file(f"{sys.argv[1]}/texts/{sys.argv[2]}/console.txt")}
sys.stdout.write(texts["usage10"] + texts["usage20"] + texts["usage30"])
EOF
}
option_names() { grep -o -- '--[a-z][a-z0-9-]*' "$1"; }
# The entry of --listen-address in a help: present, and no line of it wider than the 80 columns
# of a console (East Asian wide characters take two).
listen_address_fits() {
    python3 - "$1" <<'EOF'
import sys, unicodedata
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
start = next((i for i, line in enumerate(lines) if line.lstrip().startswith("--listen-address")), None)
if start is None:
    sys.exit("no --listen-address entry")
for line in lines[start:start + lines[start:].index("")]:
    width = sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
    if width > 80:
        sys.exit(f"{width} columns: {line}")
EOF
}

LC_ALL=C "$installer" --help >"$work/help.C" || fail "--help exited $?"
expected_help en_US >"$work/expected.en_US" || fail "reading the English help"
cmp -s "$work/help.C" "$work/expected.en_US" || fail "the English help is not usage10, usage20 and usage30"
option_names "$work/help.C" >"$work/options.en_US"
listen_address_fits "$work/help.C" || fail "the English --listen-address entry"

for code in $languages; do
    [ -d "$work/locales/$code.UTF-8" ] || fail "localedef made no $code.UTF-8"
    rm -f "$log"
    LC_ALL="$code.UTF-8" "$installer" --help >"$work/help.$code" || fail "$code: --help exited $?"
    grep -q "Environment locale name is '$code.UTF-8'" "$log" || fail "$code: the catalogue was not built for $code.UTF-8"
    ! grep -q 'is not supported' "$log" || fail "$code: $code.UTF-8 was refused"
    expected_help "$code" >"$work/expected.$code" || fail "$code: reading its help"
    cmp -s "$work/help.$code" "$work/expected.$code" || fail "$code: --help printed another text than its usage texts"
    option_names "$work/help.$code" | cmp -s - "$work/options.en_US" || fail "$code: the option names differ from English"
    listen_address_fits "$work/help.$code" || fail "$code: the --listen-address entry"
    [ -f "$messages/texts/$code/console.txt" ] || echo "SKIP $code: no console texts yet, the English help stands in"
done

# LANG alone chooses the language too.
rm -f "$log"
env -u LC_ALL LANG=nl_NL.UTF-8 "$installer" --help >"$work/help.LANG" || fail "--help under LANG exited $?"
grep -q "Environment locale name is 'nl_NL.UTF-8'" "$log" || fail "LANG did not choose the locale"
cmp -s "$work/help.LANG" "$work/expected.nl_NL" || fail "the help under LANG differs from the one under LC_ALL"
echo "PASS"
