#!/usr/bin/env bash
# velmora-sign sign end to end: PKCS#12 and PKCS#11 keys, visible and invisible, the lenient
# retry of a hybrid file, and the exit status and error text of failures. Every signed file is
# checked with qpdf --check, pdfsig and openssl cms -verify.
set -euo pipefail

for tool in qpdf pdfsig openssl python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done
: "${VELMORA_FIXTURE_DIR:?run under ctest}" "${VELMORA_BIN_DIR:?}" "${VELMORA_TEST_DATA:?}"
while IFS='=' read -r key value; do
  [[ -z "$key" || "$key" == \#* ]] && continue
  declare "F_$key=$value"
done < "$VELMORA_FIXTURE_DIR/fixture.env"

SIGN="$VELMORA_BIN_DIR/velmora-sign"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# qpdf, pdfsig (N valid signatures, whole document) and openssl cms over every byte range.
check_signed() {
  local file=$1 count=$2
  local out
  out=$(qpdf --check "$file" 2>&1) || fail "qpdf --check $file: $out"
  [[ "$out" == *WARNING* ]] && fail "qpdf warns on $file: $out"
  out=$(pdfsig "$file" 2>&1 || true)
  local valid
  valid=$(grep -c "Signature is Valid." <<<"$out" || true)
  [[ "$valid" == "$count" ]] || fail "$file: $valid valid signatures, want $count: $out"
  grep -q "Total document signed" <<<"$out" || fail "$file: not wholly signed: $out"
  python3 - "$file" "$work" <<'PY' || fail "$file: cannot split byte ranges"
import re, sys
data = open(sys.argv[1], "rb").read()
for i, m in enumerate(re.finditer(rb"/ByteRange \[(\d+) (\d+) (\d+) (\d+)\]", data)):
    a, b, c, d = map(int, m.groups())
    open(f"{sys.argv[2]}/content{i}", "wb").write(data[a:a + b] + data[c:c + d])
    der = bytes.fromhex(data[b + 1:c - 1].decode())
    open(f"{sys.argv[2]}/sig{i}", "wb").write(der)
PY
  local i=0
  while [[ -f "$work/sig$i" ]]; do
    openssl cms -verify -binary -inform DER -in "$work/sig$i" -content "$work/content$i" \
      -CAfile "$F_CA_BUNDLE" -out /dev/null 2>"$work/cms.err" ||
      fail "$file: openssl cms -verify of signature $i: $(cat "$work/cms.err")"
    rm -f "$work/sig$i" "$work/content$i"
    i=$((i + 1))
  done
}

# 1. PKCS#12, invisible, reason with Montenegrin letters.
VELMORA_P12_PASS="$F_P12_ASCII_PASS" "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/p12.pdf" \
  --p12 "$F_P12_ASCII" --reason "Saglasan — čćžšđ" --location Podgorica ||
  fail "p12 signing failed"
check_signed "$work/p12.pdf" 1

# 2. PKCS#11 token, visible on page 1, on top of the first signature: Potpis2.
VELMORA_PIN="$F_TOKEN_MAIN_PIN" "$SIGN" sign "$work/p12.pdf" "$work/two.pdf" \
  --pkcs11 "$F_SOFTHSM_MODULE" --token "$F_TOKEN_MAIN_LABEL" --cert-id 01 \
  --page 1 --box 50,50,250,110 || fail "pkcs11 signing failed (status $?)"
check_signed "$work/two.pdf" 2
pdfsig "$work/two.pdf" 2>&1 | grep -q "Field Name: Potpis2" || fail "second field is not Potpis2"
pdftotext "$work/two.pdf" - | grep -q "Digitally signed by" || fail "the stamp's default labels are not English"

# 2b. The stamp's labels in Montenegrin, on request.
VELMORA_P12_PASS="$F_P12_ASCII_PASS" "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/mne.pdf" \
  --p12 "$F_P12_ASCII" --page 1 --box 50,50,250,110 --stamp-montenegrin ||
  fail "signing with Montenegrin stamp labels failed"
check_signed "$work/mne.pdf" 1
pdftotext "$work/mne.pdf" - >"$work/mne.txt"
grep -q "Digitalno potpisao" "$work/mne.txt" || fail "no Montenegrin label: $(cat "$work/mne.txt")"
! grep -q "Digitally signed" "$work/mne.txt" || fail "English label beside the Montenegrin one"

# 3. A hybrid-reference file fails strict reading and is signed leniently.
VELMORA_P12_PASS="$F_P12_EC_PASS" "$SIGN" sign "$VELMORA_TEST_DATA/hybrid.pdf" "$work/hybrid.pdf" \
  --p12 "$F_P12_EC" || fail "hybrid signing failed"
check_signed "$work/hybrid.pdf" 1

# 4. Failures: exit status 1 and "Kind: message"; unusable arguments: 2. No file is left.
expect_failure() {
  local want_status=$1 want_text=$2
  shift 2
  local status=0
  "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [[ $status == "$want_status" ]] || fail "status $status, want $want_status: $* ($(cat "$work/err.txt"))"
  grep -qF "$want_text" "$work/err.txt" || fail "stderr lacks '$want_text': $(cat "$work/err.txt")"
}
mkdir "$work/fail"
VELMORA_P12_PASS="$F_P12_ASCII_PASS" expect_failure 1 "PdfSigningError: Ne mogu otvoriti ulazni fajl" \
  "$SIGN" sign "$work/nema.pdf" "$work/fail/out.pdf" --p12 "$F_P12_ASCII"
VELMORA_P12_PASS="$F_P12_ASCII_PASS" expect_failure 1 \
  "ConfigError: PAdES nivo B-T zahtijeva TSA URL (kvalifikovani vremenski žig)." \
  "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/fail/out.pdf" --p12 "$F_P12_ASCII" --level b-t
VELMORA_P12_PASS=pogresna expect_failure 1 "PKCS#12" \
  "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/fail/out.pdf" --p12 "$F_P12_ASCII"
expect_failure 2 "Upotreba" "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/fail/out.pdf"
expect_failure 2 "Upotreba" "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/fail/out.pdf" \
  --p12 x --page 1
[[ -z "$(ls -A "$work/fail")" ]] || fail "files left behind: $(ls -A "$work/fail")"

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all velmora-sign sign checks passed"
