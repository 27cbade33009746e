#!/usr/bin/env bash
# Fuzzes one input reader for a while, by hand: scripts/fuzz.sh NAME SECONDS, where NAME is a
# target of tests/fuzz (the file tests/fuzz/NAME_fuzz.cpp; run without arguments for the list).
# Builds the target (scripts/fuzz-build.sh) and runs it on its committed corpus
# (tests/fuzz/corpus/NAME), which it only reads; new inputs and crash reproducers are left in
# build/fuzz/runs/NAME.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
    echo "usage: $0 NAME SECONDS   (NAME: $(cd "$top/tests/fuzz" && ls -- *_fuzz.cpp | sed 's/_fuzz\.cpp$//' | xargs))" >&2
    exit 2
}
[[ $# -eq 2 ]] || usage
name="$1"
seconds="$2"
[[ "$name" =~ ^[a-z0-9_]+$ && -f "$top/tests/fuzz/${name}_fuzz.cpp" ]] || usage
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

"$top/scripts/fuzz-build.sh" "${name}_fuzz"

run="$top/build/fuzz/runs/$name"
mkdir -p "$run/corpus" "$run/artifacts"

export LC_ALL=C TZ=UTC
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# The options keep process-wide values (the singleton, log buffers) on purpose: no leak check.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
# libFuzzer writes new inputs into the first directory only: the committed seeds stay as they are.
# The seeds of deep nesting are larger than -max_len: the fuzzer takes their start.
"$top/build/fuzz/bin/${name}_fuzz" -max_total_time="$seconds" -max_len=16384 -artifact_prefix="$run/artifacts/" \
    -print_final_stats=1 "$run/corpus" "$top/tests/fuzz/corpus/$name"
