#!/usr/bin/env bash
# Builds the Windows side of the conformance suite with the MinGW-w64 cross compiler.
# Usage: cross-build-conformance.sh BUILD_DIR [TARGET...]
#   TARGET: conformance_suite (the test program, the default) or system_windows_check
#   (system/ compiled against <windows.h>, not linked). ZOLVANE_UNITY=ON compiles in batches.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/.." && pwd)"
build_dir="${1:?usage: $0 BUILD_DIR [TARGET...]}"
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(conformance_suite)

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null && ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
  echo "the MinGW-w64 cross compiler is missing: run scripts/install-deps.sh" >&2
  exit 1
fi

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$source_dir/tests/conformance/cross" -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
    -DZOLVANE_UNITY="${ZOLVANE_UNITY:-OFF}" >/dev/null
fi
cmake --build "$build_dir" --target "${targets[@]}" -j "${ZOLVANE_CROSS_JOBS:-4}"
