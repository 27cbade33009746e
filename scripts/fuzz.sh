#!/usr/bin/env bash
# Fuzzes one input reader (options, package descriptions) for a while, by hand:
#   scripts/fuzz.sh NAME SECONDS      NAME: command_line, rc_file, package_cache_file, package_xml, catalogue,
#                                   product_description or build_description
# Builds the work tree with clang's libFuzzer and the targets of tests/fuzz into build/fuzz and runs the target on a copy of its
# committed corpus (tests/fuzz/corpus/NAME), so the committed seeds stay as they are. New inputs
# and crash reproducers are left in build/fuzz/runs/NAME.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
    echo "usage: $0 NAME SECONDS   (NAME: command_line, rc_file, package_cache_file, package_xml, catalogue, product_description or build_description)" >&2
    exit 2
}
[[ $# -eq 2 ]] || usage
name="$1"
seconds="$2"
case "$name" in command_line | rc_file | package_cache_file | package_xml | catalogue | product_description | build_description) ;; *) usage ;; esac
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

# The fuzzer is not needed by the normal build, so it is installed only when fuzzing.
if ! command -v clang++ >/dev/null || ! dpkg -s libfuzzer-14-dev >/dev/null 2>&1; then
    sudo_cmd=()
    [[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y clang libfuzzer-14-dev
fi

build="$top/build/fuzz"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZOLVANE_TESTS=OFF -DZOLVANE_BENCH=OFF -DZOLVANE_SANITIZE=OFF \
    -DCMAKE_PROJECT_Zolvane_INCLUDE="$top/tests/fuzz/fuzz_targets.cmake" >/dev/null
cmake --build "$build" --target "${name}_fuzz" -j4

run="$build/runs/$name"
mkdir -p "$run/corpus" "$run/artifacts"
cp -n "$top/tests/fuzz/corpus/$name/"* "$run/corpus/" 2>/dev/null || true

export LC_ALL=C TZ=UTC
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# The options keep process-wide values (the singleton, log buffers) on purpose: no leak check.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
"$build/bin/${name}_fuzz" -max_total_time="$seconds" -artifact_prefix="$run/artifacts/" \
    -print_final_stats=1 "$run/corpus"
