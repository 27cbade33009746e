#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the sources of a build's compile database:
#   scripts/tidy.sh [-p BUILD_DIR] [FILE...]
# BUILD_DIR defaults to build/test (scripts/build.sh test makes it). With no FILE, every source
# file of the tree in the database is checked. Prints each finding once (a header's finding shows
# up in every file that includes it) and exits 1 if there is any.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

build="$top/build/test"
while getopts p: option; do
  case "$option" in
    p) build="$(cd "$OPTARG" && pwd)" ;;
    *) echo "usage: scripts/tidy.sh [-p BUILD_DIR] [FILE...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# clang-tidy is needed here only, so it is installed only when checking.
"$top/scripts/install-deps.sh" clang-tidy

database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
  echo "no compile database in $build: build it first (scripts/build.sh test)" >&2
  exit 2
fi

files=()
if [ $# -gt 0 ]; then
  for file in "$@"; do files+=("$(realpath "$file")"); done
else
  # The tree's own sources; generated files and other build directories' files are not ours.
  mapfile -t files < <(python3 - "$database" "$top" <<'EOF'
import json, os, sys
database, top = sys.argv[1], sys.argv[2]
build_dirs = os.path.join(top, "build") + os.sep
files = {os.path.realpath(entry["file"]) for entry in json.load(open(database))}
for name in sorted(files):
    if name.startswith(top + os.sep) and not name.startswith(build_dirs):
        print(name)
EOF
  )
fi

# The build's compiler is GCC: its own warnings and options are not clang-tidy's business.
findings="$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 4 -P "${TIDY_JOBS:-$(nproc)}" clang-tidy -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error 2>/dev/null |
  awk '/^[^ ].*:[0-9]+:[0-9]+: (warning|error):/ { keep = !seen[$0]++ } keep')" || true

if [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  count="$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' <<<"$findings")"
  echo "clang-tidy: $count finding(s) in ${#files[@]} file(s)" >&2
  exit 1
fi
echo "clang-tidy: no findings in ${#files[@]} file(s)" >&2
