# zolvane-machine msi: registration round trip, order, removal, exit codes and several
# registering processes at once.
set -u
bin="$1"
tool="$bin/zolvane-machine"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export ZOLVANE_MACHINE_ROOT="$work/m"
"$tool" init >/dev/null || fail "init"
panel='{6D3A1F20-1B2C-4D5E-8F90-A1B2C3D4E5F6}'
agent='{0A0B0C0D-1111-2222-3333-444455556666}'
family='{AAAA0000-BBBB-CCCC-DDDD-EEEEFFFF0000}'

# register prints the code as stored (upper case); show gives back every setting.
got=$("$tool" msi register '{6d3a1f20-1b2c-4d5e-8f90-a1b2c3d4e5f6}' --name 'Quorl Panel' --version 17.5.3 \
      --upgrade-code '{aaaa0000-bbbb-cccc-dddd-eeeeffff0000}' --property 'InstallLocation=C:\Program Files\Quorl' \
      --property=Comments='a=b, c' --property 'Publisher=Vondrelis Grüße') || fail "register exited $?"
[ "$got" = "$panel" ] || fail "register printed '$got'"
shown=$("$tool" msi show "$panel") || fail "show exited $?"
expected=$(printf '%s\n' "product_code=$panel" "upgrade_code=$family" 'state=installed' \
    'property.Comments=a=b, c' 'property.InstallLocation=C:\Program Files\Quorl' 'property.ProductName=Quorl Panel' \
    'property.Publisher=Vondrelis Grüße' 'property.VersionString=17.5.3')
[ "$shown" = "$expected" ] || fail "show gave:"$'\n'"$shown"

# list keeps the order of registration; registering again replaces in place.
"$tool" msi register "$agent" --name 'Quorl Agent' --version 2.0 --advertised >/dev/null || fail "register advertised"
"$tool" msi register '{BADBAD00-0000-0000-0000-000000000001}' --name Damaged --version 1.0 --broken >/dev/null \
    || fail "register broken"
"$tool" msi register "$panel" --name 'Quorl Panel' --version 17.6.0 >/dev/null || fail "register again"
listing=$("$tool" msi list) || fail "list exited $?"
expected=$(printf '%s\n' $'{6D3A1F20-1B2C-4D5E-8F90-A1B2C3D4E5F6}\tinstalled\t17.6.0\tQuorl Panel' \
    $'{0A0B0C0D-1111-2222-3333-444455556666}\tadvertised\t2.0\tQuorl Agent' \
    $'{BADBAD00-0000-0000-0000-000000000001}\tbroken\t1.0\tDamaged')
[ "$listing" = "$expected" ] || fail "list gave:"$'\n'"$listing"
"$tool" msi show "$panel" | grep -q '^property.InstallLocation=' && fail "registering again keeps old properties"
"$tool" msi show "$panel" | grep -qx 'upgrade_code=' || fail "registering again keeps the old upgrade code"

# remove, and the failures: unknown products exit 1, bad command lines 2, each with a message.
"$tool" msi remove '{badbad00-0000-0000-0000-000000000001}' || fail "remove exited $?"
[ "$("$tool" msi list | wc -l)" -eq 2 ] || fail "remove left the product listed"
absent='{00000000-0000-0000-0000-000000000000}'
for args in "show $absent" "remove $absent"; do
    "$tool" msi $args >/dev/null 2>"$work/err"
    rc=$?
    [ $rc -eq 1 ] || fail "'msi $args' exited $rc, expected 1"
    [ -s "$work/err" ] || fail "'msi $args' printed no message"
done
for args in "" "frobnicate" "show" "show not-a-code" "list extra" "register $panel --name N" \
            "register $panel --version 1" "register $panel --name N --version 1 --upgrade-code x" \
            "register $panel --name N --version 1 --property noequals" \
            "register $panel --name N --version 1 --property ProductName=again" \
            "register $panel --name N --version 1 --property" "list --advertised" "show $panel --property A=B"; do
    "$tool" msi $args >/dev/null 2>"$work/err"
    rc=$?
    [ $rc -eq 2 ] || fail "'msi $args' exited $rc, expected 2"
    [ -s "$work/err" ] || fail "'msi $args' printed no message"
done

# Processes registering at once lose nothing.
for writer in 1 2 3 4; do
    (for n in $(seq 10 24); do
        "$tool" msi register "{0000000${writer}-0000-0000-0000-0000000000${n}}" --name "W$writer" --version "1.$n" \
            >/dev/null || exit 1
    done) &
done
wait
count=$("$tool" msi list | grep -c $'\tW[1-4]$')
[ "$count" -eq 60 ] || fail "parallel registrations left $count products, expected 60"
exit 0
