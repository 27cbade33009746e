#!/usr/bin/env bash
# Builds Zolvane: scripts/build.sh [release|test]. Executables land in build/<kind>/bin/.
# The test kind is built with AddressSanitizer and UndefinedBehaviorSanitizer and refuses
# compiler warnings.
set -euo pipefail
kind="${1:-release}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/install-deps.sh"

case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DZOLVANE_SANITIZE=OFF -DZOLVANE_TESTS=OFF -DZOLVANE_BENCH=ON
                  -DZOLVANE_WERROR=OFF) ;;
  test)    flags=(-DCMAKE_BUILD_TYPE=Debug -DZOLVANE_SANITIZE=ON -DZOLVANE_TESTS=ON -DZOLVANE_BENCH=OFF
                  -DZOLVANE_WERROR=ON) ;;
  *) echo "usage: scripts/build.sh [release|test]" >&2; exit 2 ;;
esac

out="$top/build/$kind"
# ccache keeps its cache in its own default place, shared by every clone on the machine.
cmake -S "$top" -B "$out" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$out" --parallel "$(nproc)"
