#!/usr/bin/env bash
# Remakes cmake/cmd_hot_code.ld, the code the machine's cmd.exe runs at its typical starts, which
# the release kind links before the rest of its code: a program started, answered by itself,
# handed to the shell. Runs the optimised cmd.exe under callgrind, each run traced up to the
# program it starts in its place, on a throw-away machine root. Run it after a change to what
# cmd.exe runs or links; a stale list costs a few page faults at its start, never a fault of it.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$top/scripts/install-deps.sh" valgrind

list="$top/cmake/cmd_hot_code.ld"
work="$(mktemp -d /tmp/zolvane-cmd-hot-code.XXXXXX)"
cp "$list" "$work/cmd_hot_code.ld.before"
trap 'cp "$work/cmd_hot_code.ld.before" "$list"; rm -rf "$work"' EXIT
# The map names the sections where the link placed them without a list.
printf 'SECTIONS\n{\n  .text.hot_run : { }\n}\nINSERT BEFORE .text;\n' >"$list"
"$top/scripts/build.sh" release zolvane-cmd zolvane-machine
bin="$top/build/release/bin"
export ZOLVANE_MACHINE_ROOT="$work/machine"
"$bin/zolvane-machine" init >/dev/null

runs=0
traced() {
    runs=$((runs + 1))
    # callgrind writes what ran when the process is replaced by the program it starts.
    valgrind --tool=callgrind --demangle=no --dump-before=execve --dump-before=execl \
        --callgrind-out-file="$work/run-$runs.out" "$bin/cmd.exe" "$@" >/dev/null 2>&1 || true
}

traced /c true
traced /c exit 3
traced /c echo hi
traced /c net

python3 "$top/scripts/static_hot_code_sections.py" "$bin/cmd.exe" "$top/build/release/cmd.exe.map" \
    "$work"/run-*.out* >"$work/cmd_hot_code.ld"
cp "$work/cmd_hot_code.ld" "$list"
trap 'rm -rf "$work"' EXIT
"$top/scripts/build.sh" release zolvane-cmd >/dev/null
echo "cmake/cmd_hot_code.ld: $(grep -c '^    \*' "$list") sections from $runs runs"
