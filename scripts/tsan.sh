#!/usr/bin/env bash
# Builds the tsan kind and runs the tests that exercise threads under ThreadSanitizer:
#   scripts/tsan.sh [CTEST_ARGUMENT...]
# A data race, a lock-order inversion or a thread leak fails its test. Known reports that wait for
# a fix in the product are suppressed, each with its reason, in tests/tsan.supp.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The tests to run are listed in tests/tsan_tests.txt: whole suites ("suites FILE SUITE...") and
# the cases whose names hold a word of its "cases" lines. The build compiles only their files.
list="$top/tests/tsan_tests.txt"
mapfile -t suites < <(awk '$1 == "suites" { for (i = 3; i <= NF; ++i) print $i }' "$list")
mapfile -t words < <(awk '$1 == "cases" { for (i = 2; i <= NF; ++i) print $i }' "$list")
pattern="^($(IFS='|'; echo "${suites[*]}"))\\.|\\.[A-Za-z]*($(IFS='|'; echo "${words[*]}"))"

# Only the test programs that hold these tests, and the programs they start.
"$top/scripts/build.sh" tsan zolvane_tsan_tests

export LC_ALL=C TZ=UTC
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
export TSAN_OPTIONS="suppressions=$top/tests/tsan.supp second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$top/build/tsan"
# Its tests wait on threads, servers and the programs they start, as the suite's do.
ctest --output-on-failure --parallel "$(( $(nproc) + 2 ))" --timeout 300 -R "$pattern" "$@"
