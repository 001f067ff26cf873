#!/usr/bin/env bash
# velmora-sign sign with several inputs: --out-dir and --suffix, one line per file (--json: one
# JSON object per line), exit 0 when all are signed and 1 when any failed, one C_Login for the
# whole series on the token (through the forwarding module that counts them), and each signed
# copy valid for qpdf --check and pdfsig. Also the parser: --help in Montenegrin, unusable
# arguments exit 2 with the usage text.
. "$VELMORA_SOURCE_DIR/tests/fixtures/testlib.sh"

sign=$VELMORA_BIN_DIR/velmora-sign
[ -x "$sign" ] || die "velmora-sign is not built in $VELMORA_BIN_DIR"
fwd=${VELMORA_FORWARDING_MODULE:?run under ctest}
for tool in qpdf pdfsig; do command -v "$tool" >/dev/null || die "$tool is missing"; done
unset VELMORA_PIN VELMORA_SIGN_PIN

valid() {
  local file=$1 out
  out=$(qpdf --check "$file" 2>&1) && [[ $out != *WARNING* ]] || { echo "qpdf: $out" >&2; return 1; }
  out=$(pdfsig "$file" 2>&1 || true)
  [[ $(grep -c "Signature is Valid." <<<"$out") == 1 ]] || { echo "pdfsig: $out" >&2; return 1; }
}

mkdir -p "$work/in"
for name in a b c; do cp "$VELMORA_TEST_DATA/classic.pdf" "$work/in/$name.pdf"; done
printf '%%PDF-1.7\nnije dokument\n' >"$work/in/damaged.pdf"

# --- the token: one PIN, one C_Login, three signed copies in --out-dir
export VELMORA_FORWARD_MODULE=$SOFTHSM_MODULE VELMORA_FORWARD_LOG=$work/logins
: >"$VELMORA_FORWARD_LOG"
rc=0
VELMORA_PIN=$TOKEN_MAIN_PIN "$sign" sign "$work/in/a.pdf" "$work/in/b.pdf" "$work/in/c.pdf" \
  --out-dir "$work/out" --pkcs11 "$fwd" --token "$TOKEN_MAIN_LABEL" --cert-id 01 --jobs 2 \
  >"$work/token.out" 2>"$work/token.err" || rc=$?
check "token series exits 0 ($(cat "$work/token.err"))" [ "$rc" = 0 ]
check "one C_Login for three documents" [ "$(cat "$VELMORA_FORWARD_LOG")" = "login 1 6" ]
check "one line per document" [ "$(wc -l <"$work/token.out")" = 3 ]
for name in a b c; do
  check "$name.pdf signed into --out-dir" valid "$work/out/$name.pdf"
  contains "$name.pdf reported" "$(cat "$work/token.out")" "potpisan: $work/in/$name.pdf → $work/out/$name.pdf"
done
contains "summary on stderr" "$(cat "$work/token.err")" "Potpisano 3 od 3 dokumenata."

# --- PKCS#12 with --suffix and --json, one damaged document: exit 1, its line says why
rc=0
VELMORA_P12_PASS=$P12_ASCII_PASS "$sign" sign "$work/in/a.pdf" "$work/in/damaged.pdf" \
  "$work/in/b.pdf" --suffix _potpisan --json --p12 "$P12_ASCII" >"$work/json.out" \
  2>"$work/json.err" || rc=$?
check "a failed document makes exit 1" [ "$rc" = 1 ]
check "a.pdf signed beside the original" valid "$work/in/a_potpisan.pdf"
check "b.pdf signed beside the original" valid "$work/in/b_potpisan.pdf"
check "no file for the damaged document" [ ! -e "$work/in/damaged_potpisan.pdf" ]
python3 - "$work/json.out" "$work/in" <<'PY' 2>"$work/check.err" || fail "JSON lines: $(cat "$work/check.err")"
import json, sys
lines = open(sys.argv[1]).read().splitlines()
folder = sys.argv[2]
assert len(lines) == 3, lines
rows = {json.loads(line)["input"]: json.loads(line) for line in lines}
for name in ("a", "b"):
    row = rows[f"{folder}/{name}.pdf"]
    assert row["ok"] is True and row["error"] is None, row
    assert row["output"] == f"{folder}/{name}_potpisan.pdf", row
bad = rows[f"{folder}/damaged.pdf"]
assert bad["ok"] is False and bad["error"].startswith(bad["error_kind"] + ": "), bad
assert list(bad) == ["input", "output", "ok", "error_kind", "error", "warnings"], list(bad)
PY
pass "JSON lines checked"

# --- the parser: help in Montenegrin; unknown, repeated or missing options exit 2
out=$("$sign" sign --help 2>&1) && rc=0 || rc=$?
check "sign --help exits 0" [ "$rc" = 0 ]
contains "sign --help speaks Montenegrin" "$out" "Upotreba"
contains "sign --help names --out-dir" "$out" "--out-dir"
for args in "sign $work/in/a.pdf $work/in/b.pdf $work/in/c.pdf --p12 x" \
  "sign $work/in/a.pdf --out-dir $work/o --p12 x --nepoznata 1" \
  "sign $work/in/a.pdf $work/x.pdf --p12 x --level B-B --level B-T" \
  "sign $work/in/a.pdf $work/x.pdf --p12 x --final-pin-try --final-pin-try" \
  "sign $work/in/a.pdf --out-dir $work/o --p12 x --jobs 0" \
  "sign $work/in/a.pdf $work/x.pdf --p12 x --json" \
  "verify $work/in/a.pdf --json --json"; do
  rc=0
  # shellcheck disable=SC2086
  "$sign" $args >/dev/null 2>"$work/usage.err" || rc=$?
  check "'$args' exits 2" [ "$rc" = 2 ]
  contains "'$args' prints the usage" "$(cat "$work/usage.err")" "Upotreba"
done
# An unknown command is named before the usage, whose placeholders speak Montenegrin.
rc=0
"$sign" potpisi "$work/in/a.pdf" >/dev/null 2>"$work/usage.err" || rc=$?
check "an unknown command exits 2" [ "$rc" = 2 ]
contains "an unknown command is named" "$(cat "$work/usage.err")" "Nepoznata komanda: „potpisi“"
for word in MODULE INPUT OUTPUT FILE NAME PATH DIR LABEL; do
  check "the usage has no $word" sh -c "! grep -qw '$word' '$work/usage.err'"
done
check "no folder made for unusable arguments" [ ! -e "$work/o" ]
check "no file written for unusable arguments" [ ! -e "$work/x.pdf" ]

finish
