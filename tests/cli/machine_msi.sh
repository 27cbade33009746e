# zolvane-machine msi: registration round trip, order, removal, exit codes, several
# registering processes at once, and installing and uninstalling a real package.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
tool="$bin/zolvane-machine"

new_machine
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
# A real package (built with wixl) installed and removed through the machine's Installer.
export ZOLVANE_MACHINE_ROOT="$work/m2"
"$tool" init >/dev/null || fail "init of the second machine"
mkdir -p "$work/pkg"
echo "hello from the package" > "$work/pkg/readme.txt"
cat > "$work/pkg/tool.wxs" <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{5A5A5A5A-0000-4000-8000-000000000001}" Name="Cli Tool" Language="1033" Version="3.1.4"
           Manufacturer="Vondrelis Test" UpgradeCode="{5A5A5A5A-0000-4000-8000-0000000000FF}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="tool.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Cli Tool">
          <Component Id="Main" Guid="{5A5A5A5A-0000-4000-8000-000000000002}">
            <File Id="readme.txt" Source="readme.txt" KeyPath="yes"/>
            <RegistryValue Root="HKLM" Key="Software\Vondrelis\CliTool" Name="Owner" Type="string" Value="[OWNER]"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Main"/></Feature>
  </Product>
</Wix>
WXS
(cd "$work/pkg" && wixl -o "$work/tool.msi" tool.wxs) || fail "wixl could not build the package"
code='{5A5A5A5A-0000-4000-8000-000000000001}'
(cd "$work" && "$tool" msi install tool.msi 'OWNER=Ann Example') >"$work/out" 2>"$work/err" || fail "install exited $?: $(cat "$work/err")"
[ "$(tail -n 1 "$work/out")" = "result=0" ] || fail "install printed $(cat "$work/out")"
[ "$("$tool" msi list)" = "$code"$'\tinstalled\t3.1.4\tCli Tool' ] || fail "list after install: $("$tool" msi list)"
[ "$(cat "$("$tool" path 'C:\Program Files (x86)\Cli Tool\readme.txt')")" = "hello from the package" ] \
    || fail "the file is not in place"
"$tool" reg get 'HKLM\SOFTWARE\Wow6432Node\Vondrelis\CliTool' Owner | grep -q 'Ann Example' || fail "registry value"
"$tool" msi show "$code" | grep -qxF 'property.InstallLocation=C:\Program Files (x86)\Cli Tool\' || fail "show"

"$tool" msi install "$work/missing.msi" >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 1 ] || fail "installing a missing package exited $rc"
[ "$(tail -n 1 "$work/out")" = "result=1619" ] || fail "missing package printed $(cat "$work/out")"
grep -q '^msi: error: This installation package could not be opened' "$work/err" || fail "no error line"
for args in "install" "uninstall" "uninstall not-a-code" "install $work/tool.msi NOVALUE"; do
    "$tool" msi $args >/dev/null 2>"$work/err"
    rc=$?
    [ $rc -eq 2 ] || fail "'msi $args' exited $rc, expected 2"
done

"$tool" msi uninstall "$code" >"$work/out" 2>"$work/err" || fail "uninstall exited $?: $(cat "$work/err")"
[ -z "$("$tool" msi list)" ] || fail "the product is still listed"
[ ! -e "$("$tool" path 'C:\Program Files (x86)\Cli Tool')" ] || fail "the install directory is left"
"$tool" msi uninstall "$code" >"$work/out" 2>/dev/null
[ "$(tail -n 1 "$work/out")" = "result=1605" ] || fail "a second uninstall printed $(cat "$work/out")"
exit 0
