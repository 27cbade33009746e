#!/usr/bin/env bash
# Installs Quorl on a throw-away emulated Windows server from the sample update source, as an
# administrator's script would: the releases on offer, the components of one, the packages a full
# install processes, the install itself with the patch applied after it and what both left on the
# machine, the upgrade to the next release, the removal, and the run statistics those runs left.
# Each command is shown before its output; the first one that fails ends the demo with its exit
# code. The sample's control panel has the default product id ("panel"), so no command names it.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/build.sh" release
bin="$top/build/release/bin"
sample="$top/build/release/samples/update-source/"

root="$(mktemp -d /tmp/zolvane-demo.XXXXXX)"
trap 'rm -rf "$root"' EXIT
export ZOLVANE_MACHINE_ROOT="$root"
# The sample's mail installer (a script standing in for an EXE) records itself with the machine tool.
export ZOLVANE_BIN_DIR="$bin"
start=$SECONDS

step() {
    echo
    echo "== $*"
}

# Shows the command as an administrator would type it, then runs it.
run() {
    local program="$1"
    shift
    echo
    echo "\$ $program $*"
    "$bin/$program" "$@"
}

installer() {
    run vondrelis_installer --source "$sample" "$@"
}

# Shows a file of the machine by its Windows path, as "type" would.
show() {
    echo
    echo "\$ type $1"
    cat "$("$bin/zolvane-machine" path "$1")"
}

step "A fresh emulated Windows Server 2012 R2 in $root"
run zolvane-machine init
grep -E '^(os_version|native_architecture|computer_name) ' "$root/machine.conf"

step "What the update source offers, and what Quorl 17.5 is made of"
installer --select-release-id quorl-17.5 --show-releases
installer --select-release-id quorl-17.5 --show-components
installer --select-release-id quorl-17.5 --show-installation-types

step "The packages a full install of Quorl 17.5 would process (nothing is changed yet)"
installer --select-release-id quorl-17.5 --install-everything --show-packages

step "The full install, and the patch the update source publishes for Quorl 17.5 applied after it"
installer --select-release-id quorl-17.5 --install-everything --set-option admin_password=demo-Pa55word
installer --select-release-id quorl-17.5 --show-components --enable-xml-output
# The patch is recorded: the installed release names it, and the database of applied patches holds it.
installer --show-releases --enable-xml-output
show 'C:\VondrelisInstaller\microupdates.xml'
# Its file item replaced the panel's text file, its command item noted itself.
show 'C:\Program Files\Quorl\quorl-core.txt'
show 'C:\VondrelisInstaller\patches.log'
# The build's own commands after the packages noted the end of the installation.
show 'C:\VondrelisInstaller\post.log'

step "What the install left on the machine"
run zolvane-machine msi list
echo
run zolvane-machine svc status QuorlPanel
run zolvane-machine svc list
run zolvane-machine reg list --64 'HKLM\SOFTWARE\Vondrelis\Quorl'
run zolvane-machine reg list --64 'HKLM\SOFTWARE\Vondrelis\Quorl\Packages'
# The panel's Add/Remove Programs entry, which registry detection rules of catalogues read.
run zolvane-machine reg list --64 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
run zolvane-machine reg list --64 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{5A1E0C2D-7B1F-4C43-9E61-17050000C0DE}'
echo
echo "\$ find 'C:\\Program Files\\Quorl'"
find "$("$bin/zolvane-machine" path 'C:\Program Files\Quorl')" -type f | sed "s|$root/||"

step "Updates on offer, and the upgrade to Quorl 17.6"
installer --select-release-id quorl-17.6 --check-updates
installer --select-release-id quorl-17.6 --upgrade-installed-components
run zolvane-machine reg list --64 'HKLM\SOFTWARE\Vondrelis\Quorl\Packages'
# The panel's Windows Installer product is at 17.6.0 now, and with it the installed release.
run zolvane-machine msi list
installer --show-releases

step "Removal of everything"
installer --remove-everything
run zolvane-machine msi list
run zolvane-machine svc status QuorlPanel || true
run zolvane-machine reg list --64 'HKLM\SOFTWARE\Vondrelis\Quorl\Packages'
# No entry is left (the emptied key goes with the last one).
run zolvane-machine reg list --64 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' || true

step "The run statistics: one action per installation, patch run, upgrade and removal"
show 'C:\VondrelisInstaller\zo_action_time.xml'

step "Done in $((SECONDS - start)) seconds after the build"
