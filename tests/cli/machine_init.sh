# zolvane-machine init: the layout, machine.conf, options and exit codes.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
tool="$bin/zolvane-machine"

root="$work/m"
out=$(ZOLVANE_MACHINE_ROOT="$root" "$tool" init) || fail "init exited $?"
[ "$out" = "$root" ] || fail "init printed '$out'"
for dir in "drives/c/Windows/TEMP" "drives/c/Windows/System32" "drives/c/Program Files" \
           "drives/c/Program Files (x86)" "drives/c/Users" registry security kernel services msi; do
    [ -d "$root/$dir" ] || fail "missing $dir"
done
grep -qx 'os_version = 6.3' "$root/machine.conf" || fail "default os_version"
grep -qx 'product_type = 3' "$root/machine.conf" || fail "default product_type"

# Options override; a second init keeps what it is not told to change.
env -u ZOLVANE_MACHINE_ROOT "$tool" init --root "$work/w" --os-version 6.1 --build 7601 --service-pack 1 \
    --product-type workstation --arch x86 --computer-name PC01 --ansi-code-page 1251 >/dev/null || fail "init --root"
"$tool" init --root="$work/w" --service-pack 2 >/dev/null || fail "second init"
conf="$work/w/machine.conf"
for line in 'os_version = 6.1' 'os_build = 7601' 'service_pack = 2' 'product_type = 1' \
            'native_architecture = x86' 'process_bitness = 32' 'computer_name = PC01' 'ansi_code_page = 1251'; do
    grep -qx "$line" "$conf" || fail "expected '$line' in machine.conf"
done

# Usage errors exit 2 with a message; no machine named is a usage error too.
for args in "init --arch sparc" "init --bitness 64 --arch x86" "init --product-type desktop" "init --bogus" \
            "init extra" "nosuchcommand" ""; do
    ZOLVANE_MACHINE_ROOT="$work/u" "$tool" $args >/dev/null 2>"$work/err"
    rc=$?
    [ $rc -eq 2 ] || fail "'$args' exited $rc, expected 2"
    [ -s "$work/err" ] || fail "'$args' printed no message"
done
[ ! -e "$work/u" ] || fail "a refused init created the machine"

# Without a root, init makes the user's default machine and prints its root.
home="$work/home"
out=$(env -u ZOLVANE_MACHINE_ROOT -u XDG_DATA_HOME HOME="$home" "$tool" init 2>/dev/null) \
    || fail "init of the default machine exited $?"
[ "$out" = "$home/.local/share/zolvane/machine" ] || fail "init of the default machine printed '$out'"
grep -qx 'os_version = 6.3' "$out/machine.conf" || fail "the default machine has no default machine.conf"

"$tool" --help | grep -q '^  path' || fail "help lists the commands"
echo "ok"
