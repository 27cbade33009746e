# The start every command-line test shares. Source it first, with the test's arguments:
#   . "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
# It gives `bin` (the directory of the programs, the test's first argument), `work` (a scratch
# directory removed at exit; a test with more to clean sets its own EXIT trap and removes it
# there), `fail MESSAGE` and `new_machine`.
set -u
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fail MESSAGE: ends the test as failed, saying why.
fail() { echo "FAIL: $*" >&2; exit 1; }

# new_machine: makes a fresh emulated machine in "$work/m" for this test and every program it starts.
new_machine() {
    export ZOLVANE_MACHINE_ROOT="$work/m"
    "$bin/zolvane-machine" init >/dev/null || fail "machine init"
}
