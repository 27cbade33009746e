#!/usr/bin/env bash
# Builds the tsan kind and runs the tests that exercise threads under ThreadSanitizer:
#   scripts/tsan.sh [CTEST_ARGUMENT...]
# A data race, a lock-order inversion or a thread leak fails its test. Known reports that wait for
# a fix in the product are suppressed, each with its reason, in tests/tsan.supp.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Whole suites of the facilities that run threads, and the concurrency cases of the others.
suites=(
  NamedMutexTest CriticalSection ThreadIdentity VMutexTest InstallerLock  # mutexes
  ProcessTest CommandInterpreterTest ProcessRunnerTest                    # processes and their pipes
  BackgroundMd5 FileMd5Test Md5Stream                                     # digests on a second thread
  BackgroundJobTest ProgressTest StatusReporterTest                       # the background job
  DownloaderTest ProxyDownloadTest TlsDownloadTest DownloadProxyTest FileFetcherTest  # downloads
)
pattern="^($(IFS='|'; echo "${suites[*]}"))\\.|\\.[A-Za-z]*(Thread|Writers)"

# Only the test programs that hold these tests, and the programs they start.
"$top/scripts/build.sh" tsan platform_tests system_tests messages_tests common_tests installer_tests \
  zolvane-cmd zolvane-machine

export LC_ALL=C TZ=UTC
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
export TSAN_OPTIONS="suppressions=$top/tests/tsan.supp second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$top/build/tsan"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 -R "$pattern" "$@"
