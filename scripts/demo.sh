#!/usr/bin/env bash
# Runs the installer on a throw-away emulated machine and shows what it did.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/build.sh" release
bin="$top/build/release/bin"

root="$(mktemp -d /tmp/zolvane-demo.XXXXXX)"
trap 'rm -rf "$root"' EXIT
export ZOLVANE_MACHINE_ROOT="$root"

echo "== A fresh emulated Windows server in $root"
"$bin/zolvane-machine" init
cat "$root/machine.conf"

echo
echo "== Where C:\\Windows\\TEMP lives on this host"
"$bin/zolvane-machine" path 'c:\windows\TEMP'

echo
echo "== vondrelis_installer --print-version-of-this-binary"
"$bin/vondrelis_installer" --print-version-of-this-binary

echo
echo "== Files the installer left on the machine"
find "$root/drives" -type f | sed "s|$root/||" | sort
