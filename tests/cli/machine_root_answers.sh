# Both programs on a machine root they cannot use: a directory that is no machine, a machine.conf
# with a line that cannot be read. Each answers with a clear error naming what is at fault.
set -u
bin="$1"
installer="$bin/vondrelis_installer"
tool="$bin/zolvane-machine"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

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
export ZOLVANE_MACHINE_ROOT="$work/m"
"$tool" init >/dev/null || fail "init"
printf 'this is no setting\n' >>"$work/m/machine.conf"
cp "$work/m/machine.conf" "$work/conf.before"
line=$(wc -l <"$work/m/machine.conf")
expect_refusal "ERROR: $work/m/machine.conf, line $line: " "$installer" --help
expect_refusal "$work/m/machine.conf, line $line: " "$tool" reg get 'HKLM\SOFTWARE' x
expect_refusal "$work/m/machine.conf, line $line: " "$tool" init
cmp -s "$work/m/machine.conf" "$work/conf.before" || fail "machine.conf was rewritten"
exit 0
