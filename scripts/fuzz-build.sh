#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz into build/fuzz with clang's libFuzzer (and
# AddressSanitizer): scripts/fuzz-build.sh [TARGET...], every target when none is named.
# Prints nothing but the build's own output; the executables land in build/fuzz/bin/.
# ZOLVANE_UNITY=ON compiles in batches, as scripts/build.sh does.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The fuzzer is not needed by the normal build, so it is installed only when fuzzing.
"$top/scripts/install-deps.sh" clang libfuzzer-14-dev

targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(fuzz_targets)

build="$top/build/fuzz"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZOLVANE_TESTS=OFF -DZOLVANE_BENCH=OFF -DZOLVANE_SANITIZE=OFF -DZOLVANE_UNITY="${ZOLVANE_UNITY:-OFF}" \
    -DZOLVANE_UNITY_BATCH="${ZOLVANE_UNITY_BATCH:-8}" -DZOLVANE_LINE_TABLES="${ZOLVANE_LINE_TABLES:-OFF}" \
    -DCMAKE_PROJECT_Zolvane_INCLUDE="$top/tests/fuzz/fuzz_targets.cmake" >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "${ZOLVANE_FUZZ_JOBS:-$(nproc)}"
