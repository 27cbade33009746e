# zolvane-machine reg: values of every type, listing, views, deletion, exit codes and
# several writers at once.
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
tool="$bin/zolvane-machine"

new_machine
key='HKLM\SOFTWARE\Vondrelis\Installer'

# set stores every type, each checked in its plain form by the listing below; get prints a value
# back in its plain form (a number given in hex, a multi-string one string a line, wide text).
# Fewer program starts than a get per value: each start costs much in the sanitized build.
set_value() {  # name type data...
    "$tool" reg set "$key" "$@" || fail "set $1 $2 exited $?"
}
set_value HOMEDIR REG_SZ 'C:\Vondrelis Installer'
set_value Path REG_EXPAND_SZ '%TEMP%\zolvane'
set_value Count REG_DWORD 0x2a
set_value Max REG_DWORD 4294967295
set_value Big REG_QWORD 18446744073709551615
set_value Separated REG_MULTI_SZ 'one\0two\0three'
set_value Repeated REG_MULTI_SZ one two three
set_value Blob REG_BINARY '00FF10ab'
set_value Unicode REG_SZ 'Grüße 中'
for check in "Count:42" $'Separated:one\ntwo\nthree' "Unicode:Grüße 中"; do
    got=$("$tool" reg get "$key" "${check%%:*}") || fail "get ${check%%:*} exited $?"
    [ "$got" = "${check#*:}" ] || fail "${check%%:*} gave '$got', expected '${check#*:}'"
done
"$tool" reg set "$key" '' REG_SZ 'the default' || fail "set default value"
[ "$("$tool" reg get "$key")" = 'the default' ] || fail "get without a value name reads the default value"

# Names are case-insensitive; list gives subkeys (name\) then values in creation order.
"$tool" reg set 'hklm\software\VONDRELIS\installer\Sub' x REG_SZ y || fail "set in a subkey"
[ "$("$tool" reg get 'HKEY_LOCAL_MACHINE\Software\Vondrelis\Installer' homedir)" = 'C:\Vondrelis Installer' ] \
    || fail "names are case-insensitive"
listing=$("$tool" reg list "$key") || fail "list exited $?"
expected=$(printf '%s\n' 'Sub\' \
    $'HOMEDIR\tREG_SZ\tC:\\Vondrelis Installer' \
    $'Path\tREG_EXPAND_SZ\t%TEMP%\\zolvane' \
    $'Count\tREG_DWORD\t42' $'Max\tREG_DWORD\t4294967295' $'Big\tREG_QWORD\t18446744073709551615' \
    $'Separated\tREG_MULTI_SZ\tone\\0two\\0three' $'Repeated\tREG_MULTI_SZ\tone\\0two\\0three' \
    $'Blob\tREG_BINARY\t00ff10ab' $'Unicode\tREG_SZ\tGrüße 中' $'@\tREG_SZ\tthe default')
[ "$listing" = "$expected" ] || fail "list gave:"$'\n'"$listing"

# The 32-bit view is HKLM\SOFTWARE\Wow6432Node in the 64-bit one.
"$tool" reg set --32 "$key" Bits REG_DWORD 32 || fail "set --32"
[ "$("$tool" reg get --32 "$key" Bits)" = 32 ] || fail "get --32"
[ "$("$tool" reg get --64 'HKLM\SOFTWARE\Wow6432Node\Vondrelis\Installer' Bits)" = 32 ] || fail "32-bit value under Wow6432Node"
"$tool" reg get --64 "$key" Bits >/dev/null 2>&1
[ $? -eq 1 ] || fail "the 32-bit value must not appear in the 64-bit view"

# Absent keys and values fail with 1 and a message; bad command lines exit 2. None of them changes
# the machine, so they run all at once: the test waits for one program start, not eighteen.
refused() {  # expected-code command-line...
    local expected="$1" at=0 args rc
    shift
    for args in "$@"; do
        at=$((at + 1))
        ("$tool" reg $args >/dev/null 2>"$work/err$at"; echo $? >"$work/rc$at") &
    done
    wait
    at=0
    for args in "$@"; do
        at=$((at + 1))
        rc=$(cat "$work/rc$at")
        [ "$rc" -eq "$expected" ] || fail "'reg $args' exited $rc, expected $expected"
        [ -s "$work/err$at" ] || fail "'reg $args' printed no message"
    done
}
refused 1 "get $key Absent" "get HKLM\\SOFTWARE\\Absent" "list HKLM\\SOFTWARE\\Absent" "delete $key Absent" \
    "delete HKLM\\SOFTWARE\\Absent"
refused 2 "" "frobnicate $key" "get" "get HKXX\\SOFTWARE" "set $key v REG_WORD 1" "set $key v REG_DWORD" \
    "set $key v REG_DWORD -1" "set $key v REG_DWORD 4294967296" "set $key v REG_BINARY abc" \
    "set $key v REG_SZ a b" "get --32 --64 $key" "list $key extra" "delete HKLM"

# Keys beyond Windows' limits give Windows' codes: 206 for a key 65000 levels deep, 87 for a
# name of 256 characters.
deep='HKCU\Software'$(printf '\\k%.0s' $(seq 1 65000))
long='HKCU\Software\'$(printf 'k%.0s' $(seq 1 256))
for limit in "$deep:206" "$long:87"; do
    "$tool" reg set "${limit%:*}" v REG_SZ x >/dev/null 2>"$work/err"
    rc=$?
    [ $rc -eq 1 ] || fail "a key beyond the limits exited $rc, expected 1"
    grep -q "(error ${limit##*:})" "$work/err" || fail "a key beyond the limits: $(tail -c 200 "$work/err")"
done

# delete removes a value, or a key with everything below it.
"$tool" reg delete "$key" Count || fail "delete a value"
"$tool" reg get "$key" Count >/dev/null 2>&1 && fail "deleted value still there"
"$tool" reg delete 'HKLM\SOFTWARE\Vondrelis' || fail "delete a tree"
"$tool" reg list 'HKLM\SOFTWARE\Vondrelis' >/dev/null 2>&1 && fail "deleted key still there"
"$tool" reg get --32 "$key" Bits >/dev/null || fail "deleting the 64-bit key left the 32-bit one"

# Writers in several processes at once lose nothing.
for writer in 1 2 3 4; do
    (for n in $(seq 1 5); do
        "$tool" reg set 'HKCU\Software\Vondrelis\Parallel' "w${writer}_$n" REG_DWORD "$n" || exit 1
    done) &
done
wait
count=$("$tool" reg list 'HKCU\Software\Vondrelis\Parallel' | wc -l)
[ "$count" -eq 20 ] || fail "parallel writers left $count values, expected 20"
exit 0
