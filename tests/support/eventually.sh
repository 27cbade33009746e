# Waiting in command-line tests for something another process brings about on its own: the
# shell side of eventually.h. Source it with
#   . "$(dirname "${BASH_SOURCE[0]}")/../support/eventually.sh"

# eventually COMMAND...: runs COMMAND every 0.05 s until it succeeds; returns 1 when it still
# fails after about 60 s. Not a timing check: the limit only keeps a broken run from hanging.
eventually() {
    local deadline=$((SECONDS + 60))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
