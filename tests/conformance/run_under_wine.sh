#!/usr/bin/env bash
# Runs the Windows build of the conformance suite under Wine in a throw-away prefix, and closes
# with the number of tests skipped under Wine and why.
# Usage: run_under_wine.sh PROGRAM.exe [gtest arguments...]
set -euo pipefail
program="${1:?usage: $0 PROGRAM.exe [gtest arguments...]}"
shift

wine_loader=""
for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64 "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine_loader="$candidate"
    break
  fi
done
if [ -z "$wine_loader" ]; then
  echo "Wine is missing (Debian's wine64): run scripts/install-deps.sh" >&2
  exit 1
fi
wineserver="$(dirname "$wine_loader")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver || true)"

prefix="$(mktemp -d "${TMPDIR:-/tmp}/zolvane-wine.XXXXXX")"
cleanup() {
  # Ends only the server of this prefix (it would linger for a few seconds), then drops the prefix.
  if [ -n "$wineserver" ]; then WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No add-on installers (browser engine, .NET) and no dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=

output="$prefix/output.txt"
set +e
"$wine_loader" "$program" --gtest_color=no "$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
set -e
if ! grep -q '^Skipped' "$output"; then
  echo "the suite did not finish (exit status $status)" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
