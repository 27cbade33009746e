# Both programs on a machine root they cannot use: a directory that is no machine, a machine.conf
# with a line that cannot be read. Each answers with a clear error naming what is at fault.
# Without a root named, both use the user's default machine, made on first use.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
installer="$bin/vondrelis_installer"
tool="$bin/zolvane-machine"

# expect_refusal TEXT COMMAND...: the command exits 1 and says TEXT, without an internal error.
expect_refusal() {
    local text="$1" out rc
    shift
    out=$("$@" 2>&1); rc=$?
    [ $rc -eq 1 ] || fail "'$*' exited $rc: $out"
    echo "$out" | grep -qF -- "$text" || fail "'$*' did not say '$text': $out"
    echo "$out" | grep -qi 'internal error' && fail "'$*' gave an internal error: $out"
    return 0
}

# A directory that exists but holds no machine.
mkdir -p "$work/bare"
export ZOLVANE_MACHINE_ROOT="$work/bare"
expect_refusal "ERROR: $work/bare is no Zolvane machine" "$installer" --help
expect_refusal "$work/bare is no Zolvane machine" "$tool" reg get 'HKLM\SOFTWARE' x
[ -z "$(ls -A "$work/bare")" ] || fail "the bare directory was changed: $(ls -A "$work/bare")"

# A machine whose machine.conf holds a line that cannot be read; init keeps the file as it is.
new_machine
printf 'this is no setting\n' >>"$work/m/machine.conf"
cp "$work/m/machine.conf" "$work/conf.before"
line=$(wc -l <"$work/m/machine.conf")
expect_refusal "ERROR: $work/m/machine.conf, line $line: " "$installer" --help
expect_refusal "$work/m/machine.conf, line $line: " "$tool" reg get 'HKLM\SOFTWARE' x
expect_refusal "$work/m/machine.conf, line $line: " "$tool" init
cmp -s "$work/m/machine.conf" "$work/conf.before" || fail "machine.conf was rewritten"

# No root named: a newcomer's first command makes the default machine in the data directory,
# with init's defaults, and names it in one log line; later runs use it again.
unset ZOLVANE_MACHINE_ROOT XDG_DATA_HOME
export HOME="$work/home"
default="$work/home/.local/share/zolvane/machine"
out=$("$installer" --help 2>&1) || fail "--help on a new default machine exited $?: $out"
echo "$out" | grep -q 'ERROR' && fail "--help on a new default machine printed an error: $out"
grep -qx 'os_version = 6.3' "$default/machine.conf" || fail "the default machine was not made with the defaults"
log="$default/drives/c/VondrelisInstaller/zolvane3.log"
grep -qF "ZOLVANE_MACHINE_ROOT is not set: using the default machine $default, made now" "$log" \
    || fail "no log line names the new default machine"
"$installer" --help >/dev/null 2>&1 || fail "--help on the default machine exited $?"
[ "$(grep -c "using the default machine $default" "$log")" -eq 2 ] || fail "the second run did not log its machine"
grep -q "using the default machine $default, made now" <(tail -n 5 "$log") && fail "the second run made the machine again"

out=$("$tool" root 2>"$work/root.err") || fail "root exited $?"
[ "$out" = "$default" ] || fail "root printed '$out'"
grep -qF "using the default machine $default" "$work/root.err" || fail "root did not name the default machine"
out=$("$tool" path 'C:\Windows' 2>/dev/null) || fail "path on the default machine exited $?"
[ "$out" = "$default/drives/c/Windows" ] || fail "path on the default machine gave '$out'"
out=$(XDG_DATA_HOME="$work/data" "$tool" root 2>/dev/null) || fail "root with XDG_DATA_HOME exited $?"
[ "$out" = "$work/data/zolvane/machine" ] || fail "root with XDG_DATA_HOME printed '$out'"
out=$(ZOLVANE_MACHINE_ROOT="$work/m2" "$tool" root 2>&1); rc=$?
[ $rc -eq 1 ] || fail "root of a missing named machine exited $rc: $out"

# A default root that holds something else than a machine is refused by name, and kept.
mkdir -p "$work/other/zolvane/machine" && echo mine >"$work/other/zolvane/machine/notes.txt"
export XDG_DATA_HOME="$work/other"
expect_refusal "ERROR: $work/other/zolvane/machine is no Zolvane machine" "$installer" --help
expect_refusal "$work/other/zolvane/machine is no Zolvane machine" "$tool" root
[ "$(ls -A "$work/other/zolvane/machine")" = "notes.txt" ] || fail "the other directory was changed"
exit 0
