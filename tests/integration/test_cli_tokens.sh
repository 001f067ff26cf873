#!/usr/bin/env bash
# velmora-sign slots and certs against the fixture's SoftHSM2 tokens, called as a user would:
# PIN from VELMORA_PIN or typed at a prompt without echo, never on the command line.
. "$VELMORA_SOURCE_DIR/tests/fixtures/testlib.sh"

sign=$VELMORA_BIN_DIR/velmora-sign
[ -x "$sign" ] || die "velmora-sign is not built in $VELMORA_BIN_DIR"
command -v python3 >/dev/null || die "python3 is missing: run scripts/install-deps.sh"
M=$SOFTHSM_MODULE
unset VELMORA_PIN

# run NAME ARGS...: exit status in $rc, standard output in $out, standard error in $err.
run() {
  local name=$1
  shift
  set +e
  "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  rc=$?
  set -e
  out=$(cat "$work/$name.out")
  err=$(cat "$work/$name.err")
}

# --- slots: one tab-separated line per slot, in pkcs11-tool's order ---
run slots "$sign" slots "$M"
check "slots exits 0" [ "$rc" = 0 ]
want_count=$(pkcs11-tool --module "$M" -L | grep -c '^Slot ')
check "slots lists every slot ($want_count)" [ "$(grep -c . <<<"$out")" = "$want_count" ]
check "slot indexes run from 0" [ "$(cut -f1 <<<"$out" | tr '\n' ' ')" = "$(seq -s ' ' 0 $((want_count - 1))) " ]
check "every slot line has three fields" bash -c "awk -F'\t' 'NF != 3 { exit 1 }' <<<\"\$0\"" "$out"
for label in "$TOKEN_MAIN_LABEL" "$TOKEN_SPLIT_LABEL" "$TOKEN_EC_LABEL" "$TOKEN_NOCERT_LABEL"; do
  check "slot of $label is present, label trimmed" grep -qP "^[0-9]+\t\Q$label\E\ttrue$" <<<"$out"
done
check "the token with an empty label is listed" grep -qP '^[0-9]+\t\ttrue$' <<<"$out"
main_index=$(grep -P "\t\Q$TOKEN_MAIN_LABEL\E\t" <<<"$out" | cut -f1)

# --- certs ---
expected_main=$(printf '%s\n' $'01\tpotpis\tĐorđe Šćepanović' | sort)
run certs_nopin "$sign" certs "$M" --token "$TOKEN_MAIN_LABEL"
check "certs without PIN exits 0" [ "$rc" = 0 ]
check "certs without PIN lists two certificates" [ "$(grep -c . <<<"$out")" = 2 ]
contains "certs lists the signer" "$out" "$expected_main"
contains "certs lists the identity certificate" "$out" $'02\tidentitet\t'
nopin_out=$out

run certs_pin env VELMORA_PIN="$TOKEN_MAIN_PIN" "$sign" certs "$M" --token "$TOKEN_MAIN_LABEL"
check "certs with PIN exits 0" [ "$rc" = 0 ]
check "certs with PIN lists the same" [ "$out" = "$nopin_out" ]

run certs_slot env VELMORA_PIN="$TOKEN_MAIN_PIN" "$sign" certs "$M" --slot "$main_index"
check "certs by slot index lists the same" [ "$out" = "$nopin_out" ]

run certs_split "$sign" certs "$M" --token "$TOKEN_SPLIT_LABEL"
check "split token: certificate id 0a" [ "$out" = $'0a\t'"$TOKEN_SPLIT_CERT_LABEL"$'\tĐorđe Šćepanović' ]

run certs_nocert env VELMORA_PIN="$TOKEN_NOCERT_PIN" "$sign" certs "$M" --token "$TOKEN_NOCERT_LABEL"
check "token without certificates: exit 0, no output" [ "$rc" = 0 -a -z "$out" ]

run certs_wrong env VELMORA_PIN=00000000 "$sign" certs "$M" --token "$TOKEN_MAIN_LABEL"
check "wrong PIN exits 1" [ "$rc" = 1 ]
check "wrong PIN lists nothing" [ -z "$out" ]
check "wrong PIN error text" [ "$err" = "Pkcs11Error: C_Login: CKR_PIN_INCORRECT" ]

run certs_ambiguous "$sign" certs "$M"
check "no token chosen exits 1" [ "$rc" = 1 ]
contains "no token chosen: slot" "$err" "slot"
contains "no token chosen: more than one" "$err" "more than one"

run certs_badmodule "$sign" certs "$work/nema.so" --token x
check "missing module exits 1" [ "$rc" = 1 ]
contains "missing module: cannot load" "$err" "cannot load PKCS#11 module '$work/nema.so'"

# --- unusable arguments: exit 2 with the usage text ---
for args in "slots" "slots $M extra" "certs" "certs $M --slot" "certs $M --slot abc" \
  "certs $M --slot -1" "certs $M --pin 1234" "certs --token x"; do
  # shellcheck disable=SC2086
  run usage "$sign" $args
  check "'$args' exits 2" [ "$rc" = 2 ]
  contains "'$args' prints the usage" "$err" "velmora-sign certs"
done

# --- the PIN typed at a terminal prompt, without echo ---
prompt_out=$(python3 - "$sign" "$M" "$TOKEN_MAIN_LABEL" "$TOKEN_MAIN_PIN" <<'PY'
import os, pty, sys, time
sign, module, label, pin = sys.argv[1:]
env = dict(os.environ)
env.pop("VELMORA_PIN", None)
pid, fd = pty.fork()
if pid == 0:
    os.execve(sign, [sign, "certs", module, "--token", label], env)
out = b""
sent = False
deadline = time.time() + 30
while time.time() < deadline:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
    if not sent and b"PIN" in out:
        time.sleep(0.2)  # let the program switch echo off before typing
        os.write(fd, pin.encode() + b"\n")
        sent = True
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode("utf-8", "replace"))
sys.stdout.write("\nEXIT=%d\n" % os.waitstatus_to_exitcode(status))
PY
)
contains "prompted run exits 0" "$prompt_out" "EXIT=0"
contains "prompted run asks for the PIN" "$prompt_out" "PIN"
contains "prompted run lists the signer" "$prompt_out" "Đorđe Šćepanović"
check "the typed PIN is not echoed" bash -c "! grep -qF -- \"\$1\" <<<\"\$0\"" "$prompt_out" "$TOKEN_MAIN_PIN"

finish
