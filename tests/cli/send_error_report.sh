# send-error-report: the request it builds from the machine's registry and the control panel's
# files, its command line, and what it reports for each answer of the feedback service (a
# loopback stand-in with certificates made here, which only the test build of the sender can be
# pointed at).
. "$(dirname "${BASH_SOURCE[0]}")/../support/cli_test.sh"
sender="$bin/send-error-report"
test_sender="$bin/send-error-report-for-tests"
tool="$bin/zolvane-machine"
receiver="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support/servers" && pwd)/feedback_receiver.py"
receiver_pid=""
cleanup() {
    [ -n "$receiver_pid" ] && kill "$receiver_pid" 2>/dev/null && wait "$receiver_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/eventually.sh"
unset ZOLVANE_FEEDBACK_URL_FOR_TESTS ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS

# The programs users run do not know the test build's variables, not even by name.
for variable in ZOLVANE_FEEDBACK_URL_FOR_TESTS ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS; do
    grep -qaF "$variable" "$test_sender" || fail "the test sender lacks $variable"
    for program in "$sender" "$bin/vondrelis_installer"; do
        ! grep -qaF "$variable" "$program" || fail "$program holds $variable"
    done
done

export ZOLVANE_MACHINE_ROOT="$work/m"
"$tool" init --os-version 10.0 --arch x64 >/dev/null || fail "init"
key='HKLM\SOFTWARE\Quorl\KRV Config\Config'
setting() { "$tool" reg set "$key" "$1" "$2" "$3" || fail "reg set $1"; }
unsetting() { "$tool" reg delete "$key" "$1" >/dev/null 2>&1; }
drive_c="$("$tool" path 'C:\')"

# The body of a dry run: standard output without the announcement.
body_of() {  # stdin-text arguments...
    local input="$1" out
    shift
    out=$(printf '%s' "$input" | "$sender" --dry-run "$@") || fail "dry run $* exited $?"
    case "$out" in "Will send request: "*) ;; *) fail "dry run printed: $out" ;; esac
    printf '%s' "${out#Will send request: }"
}
expect_field() {  # body name expected-value
    case "&$1&" in *"&$2=$3&"*) ;; *) fail "expected $2=$3 in: $1" ;; esac
}
expect_no_field() {  # body name
    case "&$1" in *"&$2="*) fail "unexpected $2 in: $1" ;; esac
}

# A machine that knows nothing of the panel: the whole line, exactly.
line=$(printf '' | "$sender" --dry-run install error)
[ "$line" = 'Will send request: protocol_version=1&product_id=1&product_version=unknown&product_build=unknown&product_revision=&microupdate_version=&platform_id=2&os_version=Windows%2010.0&platform_arch_id=2&content_type_id=2&level_id=1&content=' ] \
    || fail "dry run of an unknown panel printed: $line"

# Words: the last of each kind wins, others are ignored; options may follow them.
body=$(body_of '' gqd nonsense install warning)
expect_field "$body" content_type_id 2
expect_field "$body" level_id 2
body=$(body_of '')
expect_field "$body" content_type_id 1
expect_no_field "$body" level_id
err=$(printf '' | "$sender" --bogus -n 2>&1 >/dev/null)
[ "$err" = "Unknown option" ] || fail "an unknown option printed: $err"

# The content arrives percent-encoded, every byte but letters, digits and -._~ .
body=$(body_of $'a&b=c d\nx~y.z_-' install)
case "$body" in *"&content=a%26b%3Dc%20d%0Ax~y.z_-") ;; *) fail "content encoded as: $body" ;; esac

# Product codes are trimmed and compared exactly.
for pair in 'hyk-sn:6' ' hyk-sn :6' 'HYK-SN:1' 'qzt-mn:2' 'qzt-sn:3' 'hyk-mn:5' 'panel:1'; do
    setting SendFeedbackProduct REG_SZ "${pair%%:*}"
    expect_field "$(body_of '')" product_id "${pair##*:}"
done
setting SendFeedbackGroupId REG_SZ ' team 7 '
setting InstalledPatches REG_SZ '17.8.11-p3 '
body=$(body_of '')
expect_field "$body" group_id 'team%207'
expect_field "$body" microupdate_version '17.8.11-p3%20'

# Version, build, revision and branch from the product root's files.
mkdir -p "$drive_c/Quorl" || fail "product root"
printf ' 17.8.10 \n' >"$drive_c/Quorl/.version"
printf '17.8.11 Debian 9.0 170811.14\n' >"$drive_c/Quorl/version"
printf 'r5\n' >"$drive_c/Quorl/.revision"
printf ' stable\n' >"$drive_c/Quorl/.branch"
setting PRODUCT_ROOT_D REG_SZ 'C:\Quorl'
body=$(body_of '')
expect_field "$body" product_version 17.8.11
expect_field "$body" product_build 170811.14
expect_field "$body" product_revision r5
expect_field "$body" product_branch stable
# A registry version that the "version" file does not describe wins over both files, build unknown.
setting PANEL_VERSION REG_SZ 17.9.0
body=$(body_of '')
expect_field "$body" product_version 17.9.0
expect_field "$body" product_build unknown
# --version replaces whatever was found.
expect_field "$(body_of '' --version 9.9)" product_version 9.9
expect_field "$(body_of '' -v 9.8)" product_version 9.8
# A value stored without a terminating NUL keeps its last character.
setting PANEL_VERSION REG_BINARY 31372e38  # "17.8"
expect_field "$(body_of '')" product_version 17.8
unsetting PANEL_VERSION
# ".version" alone decides when neither the registry nor "version" names a version.
rm "$drive_c/Quorl/version"
expect_field "$(body_of '')" product_version 17.8.10
# Without a product root no file is read, not even from the root of the drive.
unsetting PRODUCT_ROOT_D
printf '6.6.6\n' >"$drive_c/.version"
body=$(body_of '')
expect_field "$body" product_version unknown
expect_field "$body" product_revision ''
expect_no_field "$body" product_branch

# A 32-bit machine reports platform_arch_id 1.
export ZOLVANE_MACHINE_ROOT="$work/m32"
"$tool" init --os-version 6.1 --arch x86 --bitness 32 >/dev/null || fail "init x86"
body=$(body_of '')
expect_field "$body" os_version 'Windows%206.1'
expect_field "$body" platform_arch_id 1
export ZOLVANE_MACHINE_ROOT="$work/m"

# --- Sending ---------------------------------------------------------------------------------
make_ca() {  # name
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/$1.key" \
        -out "$work/$1.pem" -days 2 -subj "/CN=Zolvane $1" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1 || fail "openssl: CA $1"
}
make_server() {  # name ca
    printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n' >"$work/$1.ext"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/$1.key" \
        -out "$work/$1.csr" -subj "/CN=feedback-receiver" >/dev/null 2>&1 || fail "openssl: request $1"
    openssl x509 -req -in "$work/$1.csr" -CA "$work/$2.pem" -CAkey "$work/$2.key" -CAcreateserial \
        -out "$work/$1.pem" -days 2 -extfile "$work/$1.ext" >/dev/null 2>&1 || fail "openssl: sign $1"
}
make_ca trusted-ca
make_ca other-ca
make_server server trusted-ca
make_server stranger other-ca

# The receiver wrote its port, or ended without.
receiver_answered() { [ -s "$work/port" ] || ! kill -0 "$receiver_pid" 2>/dev/null; }
start_receiver() {  # certificate-name status
    stop_receiver
    rm -rf "$work/records" "$work/port"
    mkdir -p "$work/records"
    /usr/bin/python3 "$receiver" --cert "$work/$1.pem" --key "$work/$1.key" --status "$2" \
        --port-file "$work/port" --record-dir "$work/records" >"$work/receiver.log" 2>&1 &
    receiver_pid=$!
    eventually receiver_answered
    [ -s "$work/port" ] || fail "receiver did not start: $(cat "$work/receiver.log")"
    export ZOLVANE_FEEDBACK_URL_FOR_TESTS="https://127.0.0.1:$(cat "$work/port")/"
}
stop_receiver() {
    [ -n "$receiver_pid" ] && kill "$receiver_pid" 2>/dev/null && wait "$receiver_pid" 2>/dev/null
    receiver_pid=""
}
export ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS="$work/trusted-ca.pem"
send() {  # stdin-text arguments...; sets out, err, code
    local input="$1"
    shift
    printf '%s' "$input" | "$test_sender" "$@" >"$work/out" 2>"$work/err"
    code=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

start_receiver server 200
send $'it failed\n& how' install error
[ "$code" = 0 ] && [ "$out" = "Error report was sent successfully" ] && [ -z "$err" ] \
    || fail "answer 200: exit $code, out '$out', err '$err'"
[ "$(cat "$work/records/body-1.txt")" = "$(body_of $'it failed\n& how' install error)" ] \
    || fail "the service received: $(cat "$work/records/body-1.txt")"

start_receiver server 500
send 'x' install
[ "$code" = 0 ] && [ -z "$out" ] && [ "$err" = "Error occured while sending feedback. HTTP code returned: 500" ] \
    || fail "answer 500: exit $code, out '$out', err '$err'"

start_receiver stranger 200
send 'x' install
[ "$code" = 1 ] && [ -z "$out" ] && [ "${err#Curl failed: }" != "$err" ] \
    || fail "certificate of another CA: exit $code, out '$out', err '$err'"
[ ! -e "$work/records/body-1.txt" ] || fail "a report reached a server the sender must not trust"

# A port nobody listens on (the receiver just stopped).
stop_receiver
send 'x' install
[ "$code" = 1 ] && [ "${err#Curl failed: }" != "$err" ] || fail "closed port: exit $code, err '$err'"

# A certificate authority that cannot be read fails the transfer.
start_receiver server 200
printf 'not a certificate\n' >"$work/broken-ca.pem"
ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS="$work/broken-ca.pem" send 'x' install
[ "$code" = 1 ] && [ "$err" = $'PEM_read_bio_X509 failed\nCurl failed: Failed initialization' ] \
    || fail "unreadable CA: exit $code, err '$err'"
exit 0
