#!/usr/bin/env bash
# Builds Zolvane: scripts/build.sh [release|test|tsan] [TARGET...]. Executables land in
# build/<kind>/bin/; with no TARGET, everything of the kind is built.
#   release  optimised, with the benchmarks
#   test     the tests, with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     the tests, with ThreadSanitizer (scripts/tsan.sh runs the threaded ones)
# The two test kinds refuse compiler warnings. CMAKE_BUILD_PARALLEL_LEVEL sets the jobs (default:
# the processors this process may use). ZOLVANE_UNITY=ON (continuous integration sets it) compiles
# each target's sources in batches of ZOLVANE_UNITY_BATCH (8): faster from scratch, but blind to a
# file missing an include. ZOLVANE_LINE_TABLES=ON (continuous integration) keeps only line tables.
# ZOLVANE_BENCH=ON (continuous integration) builds the benchmarks in the test kind as well.
set -euo pipefail
kind="${1:-release}"
shift || true
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/install-deps.sh"

case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DZOLVANE_SANITIZE=OFF -DZOLVANE_TSAN=OFF
                  -DZOLVANE_TESTS=OFF -DZOLVANE_BENCH=ON -DZOLVANE_WERROR=OFF) ;;
  test)    flags=(-DCMAKE_BUILD_TYPE=Debug -DZOLVANE_SANITIZE=ON -DZOLVANE_TSAN=OFF
                  -DZOLVANE_TESTS=ON -DZOLVANE_BENCH="${ZOLVANE_BENCH:-OFF}" -DZOLVANE_WERROR=ON) ;;
  tsan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DZOLVANE_SANITIZE=OFF -DZOLVANE_TSAN=ON
                  -DZOLVANE_TESTS=ON -DZOLVANE_BENCH=OFF -DZOLVANE_WERROR=ON) ;;
  *) echo "usage: scripts/build.sh [release|test|tsan] [TARGET...]" >&2; exit 2 ;;
esac

out="$top/build/$kind"
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
# ccache keeps its cache in its own default place, shared by every clone on the machine.
cmake -S "$top" -B "$out" -G Ninja "${flags[@]}" -DZOLVANE_UNITY="${ZOLVANE_UNITY:-OFF}" \
    -DZOLVANE_UNITY_BATCH="${ZOLVANE_UNITY_BATCH:-8}" -DZOLVANE_LINE_TABLES="${ZOLVANE_LINE_TABLES:-OFF}" >/dev/null
cmake --build "$out" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
