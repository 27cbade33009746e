#!/usr/bin/env bash
# Builds the test kind and runs every test with CTest.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/build.sh" test
export LC_ALL=C TZ=UTC
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
# The browser tests' driver, at the version their lock file pins; the browser is the system's.
if command -v npm >/dev/null; then
    (cd "$top/tests/webui" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
fi
cd "$top/build/test"
# CTest starts the tests it knows to take long first, so that the run does not end with one of
# them going on alone. It learns their times from its own runs; a fresh build starts from the
# times in tests/test_costs.txt, in CTest's own format.
costs="Testing/Temporary/CTestCostData.txt"
if [[ ! -e "$costs" ]]; then
    mkdir -p "$(dirname "$costs")"
    grep -v '^#' "$top/tests/test_costs.txt" >"$costs"
fi
# Many tests spend much of their time waiting on the programs they start (installs and their pauses,
# terminals, servers, the browser): two more tests than processors keep the processors busy.
ctest --output-on-failure --parallel "$(( $(nproc) + 2 ))" --timeout 300 "$@"
