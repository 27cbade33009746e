# vondrelis_installer: a log file that cannot be opened is said once on the console, and the run
# still answers.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
installer="$bin/vondrelis_installer"

new_machine
home="$work/m/drives/c/VondrelisInstaller"
said="Unable to open the log file C:\\VondrelisInstaller\\zolvane3.log: this run writes no log."

# block HOW: makes the log file impossible to open, the way HOW names.
block() {
    rm -rf "$home"
    case "$1" in
        "log path is a directory") mkdir -p "$home/zolvane3.log" ;;
        "home directory is a file") touch "$home" ;;
    esac
}

for how in "log path is a directory" "home directory is a file"; do
    # A lock-free answer, and a mode under the lock, which opens the log file twice.
    for args in "--query-status" "--console-interface"; do
        block "$how"
        "$installer" $args >"$work/out" 2>"$work/err"
        [ "$(grep -cxF "$said" "$work/err")" -eq 1 ] || fail "$how, $args: said $(cat "$work/err")"
        grep -qF "$said" "$work/out" && fail "$how, $args: the notice reached standard output"
        [ -s "$work/out" ] || fail "$how, $args: no answer"
    done
done

# An openable log file is not mentioned.
rm -rf "$home"
"$installer" --query-status >/dev/null 2>"$work/err" || fail "plain run exited $?"
grep -q "Unable to open the log file" "$work/err" && fail "a working log file was reported"
exit 0
