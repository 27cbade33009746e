#!/usr/bin/env bash
# Builds the test kind and runs every test with CTest.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/build.sh" test
export LC_ALL=C TZ=UTC
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
cd "$top/build/test"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
