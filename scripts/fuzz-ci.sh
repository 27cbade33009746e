#!/usr/bin/env bash
# Continuous integration of the fuzz targets: builds every target of tests/fuzz with clang's
# libFuzzer and runs each for a short while from its committed corpus, so that a target that
# no longer builds, or an input reader that starts crashing, fails the run. (The test suite
# replays the corpora themselves.) Usage: scripts/fuzz-ci.sh [SECONDS per target, default 20]
# The targets run FUZZ_JOBS (default 2) at a time.
# The runs are reproducible: a fixed seed (FUZZ_SEED, default 1) and a fixed number of inputs per
# target (FUZZ_RUNS, default 20000, cut short after SECONDS), so CI fails or passes the same way
# on every machine and a new finding comes with a change, not by chance; scripts/fuzz.sh is the
# open-ended search.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
seed="${FUZZ_SEED:-1}"
inputs="${FUZZ_RUNS:-20000}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }

"$top/scripts/fuzz-build.sh"

export LC_ALL=C TZ=UTC
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

runs="$top/build/fuzz/ci"
rm -rf "$runs"

# Runs one target into $runs/NAME; a failed run leaves the file "failed" there.
fuzz_target() {
    local name="$1" run="$runs/$1"
    mkdir -p "$run/corpus" "$run/artifacts"
    # An input that takes seconds is a fault as well: -timeout makes it one. The seeds of deep
    # nesting are larger than -max_len: the fuzzer takes their start, the test suite all of them.
    "$top/build/fuzz/bin/${name}_fuzz" -seed="$seed" -runs="$inputs" -max_total_time="$seconds" \
        -timeout=10 -max_len=16384 \
        -artifact_prefix="$run/artifacts/" -print_final_stats=1 \
        "$run/corpus" "$top/tests/fuzz/corpus/$name" >"$run/log.txt" 2>&1 || touch "$run/failed"
}

# The targets run side by side, FUZZ_JOBS (default 2) at a time: each is one process on one core,
# and its seed and count keep its run the same whatever runs beside it.
jobs_at_once="${FUZZ_JOBS:-2}"
[[ "$jobs_at_once" =~ ^[1-9][0-9]*$ ]] || { echo "FUZZ_JOBS must be a positive number" >&2; exit 2; }
names=()
for source in "$top"/tests/fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    names+=("$name")
    while [[ $(jobs -rp | wc -l) -ge $jobs_at_once ]]; do wait -n || true; done
    echo "== fuzzing $name for at most $seconds s"
    fuzz_target "$name" &
done
wait

failed=()
for name in "${names[@]}"; do
    run="$runs/$name"
    if [[ -e "$run/failed" ]]; then
        echo "== $name failed:"
        tail -n 60 "$run/log.txt"
        failed+=("$name")
    fi
    echo "$name: $(grep -E '^Done [0-9]+ runs' "$run/log.txt" || echo 'no summary')"
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzz targets that failed: ${failed[*]} (reproducers in $runs/NAME/artifacts)" >&2
    exit 1
fi
echo "every fuzz target ran $seconds s without a fault"
