#!/usr/bin/env bash
# Runs the installer on a throw-away emulated machine and shows what it did.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/build.sh" release
bin="$top/build/release/bin"

root="$(mktemp -d /tmp/zolvane-demo.XXXXXX)"
holder=""
trap '[ -n "$holder" ] && kill -9 "$holder" 2>/dev/null; rm -rf "$root"' EXIT
export ZOLVANE_MACHINE_ROOT="$root"

echo "== A fresh emulated Windows server in $root"
"$bin/zolvane-machine" init
cat "$root/machine.conf"

echo
echo "== Where C:\\Windows\\TEMP lives on this host"
"$bin/zolvane-machine" path 'c:\windows\TEMP'

echo
run() {
    echo
    echo "== vondrelis_installer $*"
    local code=0
    "$bin/vondrelis_installer" "$@" || code=$?
    echo "(exit code $code)"
}

run --print-version-of-this-binary
run --version
run --query-status
run --query-status --enable-xml-output
run --show-additional-source-types

echo
echo "== While another run holds the installer lock"
"$bin/zolvane-machine" mutex hold 'Global\VondrelisZOMutexLOCK_0' >/dev/null &
holder=$!
sleep 0.5
run --query-status
run --console-interface
kill -9 "$holder"; wait "$holder" 2>/dev/null || true; holder=""

echo
echo "== The sample update source this build wrote (packages built from WiX sources with wixl)"
sample="$top/build/release/samples/update-source"
(cd "$sample" && find . -type f | sort)
grep -o 'name="quorl-core" file="[^"]*" [^>]*' "$sample/quorl/17.5/build-win2012r2-x64.inf3"
run --source "$sample/" --show-releases

echo
echo "== The installer home directory, as the registry records it"
"$bin/zolvane-machine" reg get 'HKLM\SOFTWARE\Vondrelis\Installer' HOMEDIR

echo
echo "== The start banner of the last run in zolvane3.log"
grep -A1 'started at' "$("$bin/zolvane-machine" path 'C:\VondrelisInstaller\zolvane3.log')" | tail -2

echo
echo "== Files the installer left on the machine"
find "$root/drives" -type f | sed "s|$root/||" | sort
