#!/usr/bin/env bash
# velmora-sign sign with what real cards do, on the fixture's SoftHSM2 tokens reached through
# the forwarding module that counts C_Login calls and adds the flags SoftHSM2 never sets: a key
# demanding its own PIN for every signature, a blocked PIN, the final try, a PIN-pad reader, a
# wrong PIN, a key that is not the certificate's. Each signed file passes qpdf and pdfsig; each
# failure leaves no file.
. "$VELMORA_SOURCE_DIR/tests/fixtures/testlib.sh"

sign=$VELMORA_BIN_DIR/velmora-sign
[ -x "$sign" ] || die "velmora-sign is not built in $VELMORA_BIN_DIR"
fwd=${VELMORA_FORWARDING_MODULE:?run under ctest}
[ -f "$fwd" ] || die "the forwarding PKCS#11 module is not built: $fwd"
for tool in qpdf pdfsig; do command -v "$tool" >/dev/null || die "$tool is missing"; done
unset VELMORA_PIN VELMORA_SIGN_PIN
export VELMORA_FORWARD_MODULE=$SOFTHSM_MODULE VELMORA_FORWARD_LOG=$work/logins
input=$VELMORA_TEST_DATA/classic.pdf

# row NAME WANT_RC STDERR_PART "LOGIN LINES" TOKEN_LABEL [VAR=VALUE...] [-- EXTRA ARGS...]
# Signs through the forwarding module with the environment given; checks the exit status, a
# part of standard error, the C_Login calls ("USER_TYPE PIN_LENGTH" each, space-joined), and
# the output: signed and valid on success, absent on failure.
row() {
  local name=$1 want_rc=$2 want_err=$3 want_logins=$4 token=$5
  shift 5
  local envs=() extra=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; extra=("$@"); }
  local out=$work/$name.pdf
  : > "$VELMORA_FORWARD_LOG"
  set +e
  env "${envs[@]}" "$sign" sign "$input" "$out" --pkcs11 "$fwd" --token "$token" --cert-id 01 \
    "${extra[@]}" </dev/null >"$work/$name.out" 2>"$work/$name.err"
  local rc=$?
  set -e
  local err logins
  err=$(cat "$work/$name.err")
  logins=$(sed 's/^login //' "$VELMORA_FORWARD_LOG" | paste -sd' ' -)
  check "$name: exit status $want_rc" [ "$rc" = "$want_rc" ]
  [ -n "$want_err" ] && contains "$name: standard error" "$err" "$want_err"
  check "$name: C_Login calls '$want_logins' (got '$logins')" [ "$logins" = "$want_logins" ]
  if [ "$want_rc" = 0 ]; then
    check "$name: qpdf --check" qpdf --check "$out"
    local sigs
    sigs=$(pdfsig "$out" 2>&1 || true)
    contains "$name: pdfsig finds the signature valid" "$sigs" "Signature is Valid."
    contains "$name: pdfsig, whole document" "$sigs" "Total document signed"
  else
    check "$name: no output file" [ ! -e "$out" ]
  fi
  case $err in *"$TOKEN_ALWAYS_PIN"* | *"$TOKEN_PIN_PIN"* | *"$TOKEN_MISMATCH_PIN"*)
    fail "$name: a PIN is in standard error: $err" ;;
  esac
}

A=$TOKEN_ALWAYS_PIN
P=$TOKEN_PIN_PIN
row always_auth 0 "" "1 6 2 6" "$TOKEN_ALWAYS_LABEL" VELMORA_PIN="$A"
row always_auth_sign_pin 0 "" "1 6 2 6" "$TOKEN_ALWAYS_LABEL" VELMORA_PIN="$A" VELMORA_SIGN_PIN="$A"
row always_auth_wrong_sign_pin 1 "C_Login (CKU_CONTEXT_SPECIFIC): CKR_PIN_INCORRECT" "1 6 2 6" \
  "$TOKEN_ALWAYS_LABEL" VELMORA_PIN="$A" VELMORA_SIGN_PIN=000000
row ordinary_key 0 "" "1 6" "$TOKEN_PIN_LABEL" VELMORA_PIN="$P"
row wrong_pin_sent_once 1 "CKR_PIN_INCORRECT" "1 8" "$TOKEN_PIN_LABEL" VELMORA_PIN=00000000
contains "wrong PIN: the tries left, as the token tells" "$(cat "$work/wrong_pin_sent_once.err")" \
  "malo pokušaja"
row count_low_warned 0 "Upozorenje: token javlja da je PIN već pogrešno unošen" "1 6" \
  "$TOKEN_PIN_LABEL" VELMORA_PIN="$P"
row blocked_pin_never_tried 1 "CKR_PIN_LOCKED" "" "$TOKEN_PIN_LABEL" VELMORA_PIN="$P" \
  VELMORA_FORWARD_FLAGS=$((0x40000))
row final_try_refused 1 "CKF_USER_PIN_FINAL_TRY" "" "$TOKEN_PIN_LABEL" VELMORA_PIN="$P" \
  VELMORA_FORWARD_FLAGS=$((0x20000))
row final_try_allowed 0 "JEDAN pokušaj" "1 6" "$TOKEN_PIN_LABEL" VELMORA_PIN="$P" \
  VELMORA_FORWARD_FLAGS=$((0x20000)) -- --final-pin-try
row pin_pad_reader 0 "Unesite PIN na čitaču kartica" "1 0" "$TOKEN_PIN_LABEL" \
  VELMORA_FORWARD_FLAGS=$((0x100)) VELMORA_FORWARD_PINPAD="$P"
row key_not_the_certificates 1 "ne odgovara izabranom certifikatu" "1 6" \
  "$TOKEN_MISMATCH_LABEL" VELMORA_PIN="$TOKEN_MISMATCH_PIN"

# Ctrl-C at the PIN prompt gives the terminal its echo back. The prompt runs on a pseudo
# terminal; Ctrl-C is sent once echo is seen off, and echo must be on after the program ends.
echo_state=$("$python" - "$sign" "$input" "$work/ctrl_c.pdf" "$fwd" "$TOKEN_PIN_LABEL" <<'PY'
import os, pty, sys, termios
sign, src, out, module, token = sys.argv[1:]
pid, master = pty.fork()
if pid == 0:
    os.execv(sign, [sign, "sign", src, out, "--pkcs11", module, "--token", token, "--cert-id", "01"])
seen = b""
while b"PIN tokena: " not in seen:
    seen += os.read(master, 1024)
while termios.tcgetattr(master)[3] & termios.ECHO:
    pass
os.write(master, b"\x03")
_, status = os.waitpid(pid, 0)
signalled = os.WIFSIGNALED(status) and os.WTERMSIG(status) == 2
print("echo-on" if termios.tcgetattr(master)[3] & termios.ECHO else "echo-off",
      "sigint" if signalled else "status %d" % status)
PY
)
check "Ctrl-C at the PIN prompt: ended by the signal, echo back on ($echo_state)" \
  [ "$echo_state" = "echo-on sigint" ]
check "Ctrl-C at the PIN prompt: no output file" [ ! -e "$work/ctrl_c.pdf" ]

finish
