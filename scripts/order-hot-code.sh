#!/usr/bin/env bash
# Remakes cmake/hot_code.ld, the list of the installer's functions that its typical runs
# execute, which the release kind links before the rest of its code. Runs the optimised installer
# under callgrind for what an administrator runs most: the version and the usage, the listings
# and the whole road of scripts/demo.sh (install, patch, upgrade, removal) on the bundled sample,
# in a throw-away machine root, and the upgrade of a machine with many packages detected on a
# generated catalogue. Run it after a change that adds or renames much of what those runs
# execute; a stale list costs a few page faults at the start, never a fault of the program.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/install-deps.sh" valgrind

list="$top/cmake/hot_code.ld"
work="$(mktemp -d /tmp/zolvane-hot-code.XXXXXX)"
cp "$list" "$work/hot_code.ld.before"
# Until a new list is written, the old one is put back on any failure.
trap 'cp "$work/hot_code.ld.before" "$list"; rm -rf "$work"' EXIT
# callgrind names only the functions that lie in the program's .text section: the runs are traced
# in a build linked without the list.
printf 'SECTIONS\n{\n  .text.hot_run : { }\n}\nINSERT BEFORE .text;\n' >"$list"
"$top/scripts/build.sh" release
bin="$top/build/release/bin"
sample="$top/build/release/samples/update-source/"
export ZOLVANE_MACHINE_ROOT="$work/machine" ZOLVANE_BIN_DIR="$bin"
"$bin/zolvane-machine" init >/dev/null

runs=0
traced() {
    runs=$((runs + 1))
    # A run that fails still ran its code; it is named, so that a broken road does not go unseen.
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/run-$runs.out" \
        "$bin/vondrelis_installer" "$@" >/dev/null 2>&1 || echo "ended with $?: vondrelis_installer $*" >&2
}

traced --version
traced --help
traced --source "$sample" --show-releases
traced --source "$sample" --select-release-id quorl-17.5 --show-components
traced --source "$sample" --select-release-id quorl-17.5 --install-everything --show-packages
traced --source "$sample" --select-release-id quorl-17.5 --install-everything --set-option admin_password=demo-Pa55word
traced --source "$sample" --show-releases --enable-xml-output
traced --source "$sample" --select-release-id quorl-17.6 --check-updates
traced --source "$sample" --select-release-id quorl-17.6 --upgrade-installed-components
traced --source "$sample" --remove-everything
# The upgrade of a machine whose many packages the installer detects through the registry, on a
# generated catalogue (the resolver benchmark's problem of 3,000 packages with packages installed,
# kept): the detection, the repository's indexes and the resolver's trials run there, and hardly
# on the sample's road; left out of the list, their code was faulted in all over the program.
mkdir "$work/bench"
TMPDIR="$work/bench" ZOLVANE_BENCH_KEEP=1 "$bin/resolver_bench" \
    --benchmark_filter='^InstallerUniverse/packages:3000/installed:1' >/dev/null
problem="$(echo "$work"/bench/zolvane-resolver-bench-*/universe-0)"
ZOLVANE_MACHINE_ROOT="$problem/machine" traced --source "$problem/source/" --select-product-id big \
    --select-release-id big-1 --install-everything --show-packages

python3 "$top/scripts/hot_code_sections.py" vondrelis_installer "$work"/run-*.out >"$work/hot_code.ld"
cp "$work/hot_code.ld" "$list"
trap 'rm -rf "$work"' EXIT
"$top/scripts/build.sh" release vondrelis_installer >/dev/null
echo "cmake/hot_code.ld: $(grep -c '^    \*(' "$list") sections from $runs runs"
