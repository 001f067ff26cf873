#!/usr/bin/env bash
# velmora-sign extend: a PDF signed at B-T is extended to B-LTA against the local OCSP
# responder, CRL server and TSA; qpdf --check and pdfsig read it, velmora-sign verify --offline
# finds everything it needs in the document, and a second run adds only a new document
# time-stamp. A level that is not a long-term one and a tampered signature are refused with
# nothing written.
set -euo pipefail

for tool in qpdf pdfsig; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done
: "${VELMORA_SOURCE_DIR:?run under ctest}" "${VELMORA_BIN_DIR:?}" "${VELMORA_TEST_DATA:?}"
# shellcheck disable=SC1091
. "$VELMORA_SOURCE_DIR/tests/fixtures/testlib.sh"
SIGN="$VELMORA_BIN_DIR/velmora-sign"
export VELMORA_P12_PASS=$P12_ASCII_PASS

"$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/bt.pdf" --level B-T --tsa "$TSA_URL" \
  --p12 "$P12_ASCII" </dev/null || die "signing at B-T failed"
cp "$work/bt.pdf" "$work/bt-before.pdf"

# All records of a file TOTAL-PASSED offline with the test root, their revocation "good".
offline_ok() {
  local json
  json=$("$SIGN" verify "$1" --json --offline --no-system-trust --trust "$ROOT_CERT") || true
  python3 - "$2" "$json" <<'PY'
import json, sys
count, sigs = int(sys.argv[1]), json.loads(sys.argv[2])
assert len(sigs) == count, sigs
assert all(s["indication"] == "TOTAL-PASSED" and s["revocation"] == "good" for s in sigs), sigs
assert sigs[-1]["subfilter"] == "ETSI.RFC3161" and sigs[-1]["covers_whole_doc"] is True, sigs
PY
}

# tamper SRC DST: a copy of SRC with one hex digit of the first signature's /Contents changed.
tamper() {
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at = data.index(b"/Contents <") + len(b"/Contents <")
digit = b"1" if data[at + 40:at + 41] != b"1" else b"2"
open(sys.argv[2], "wb").write(data[:at + 40] + digit + data[at + 41:])
PY
}

out=$("$SIGN" extend "$work/bt.pdf" "$work/lta.pdf" --level B-LTA --tsa "$TSA_URL" \
  --trust "$ROOT_CERT" --no-system-trust 2>&1) || fail "extend to B-LTA: $out"
contains "extend reports the archive time-stamp" "$out" "arhivski vremenski žig dokumenta"
contains "extend shows the new verdicts" "$out" "TOTAL-PASSED"
cmp -s "$work/bt.pdf" "$work/bt-before.pdf" || fail "the input changed"
check "qpdf --check reads the extended file" qpdf --check "$work/lta.pdf"
grep -q "Signature is Valid." <(pdfsig "$work/lta.pdf" 2>&1 || true) ||
  fail "pdfsig does not call the signature valid"
check "verify --offline finds everything in the document" offline_ok "$work/lta.pdf" 2

out=$("$SIGN" extend "$work/lta.pdf" "$work/lta2.pdf" --level B-LTA --tsa "$TSA_URL" \
  --trust "$ROOT_CERT" 2>&1) || fail "renewal: $out"
contains "renewal adds no validation data" "$out" "certifikata: 0, OCSP odgovora: 0, CRL-ova: 0"
check "the renewed archive verifies offline" offline_ok "$work/lta2.pdf" 3

# A series: several inputs into one folder, each its own extension; a tampered one is reported
# and leaves no file while the others are extended (exit status 1).
mkdir -p "$work/series-in"
cp "$work/bt.pdf" "$work/series-in/a.pdf"
cp "$work/bt.pdf" "$work/series-in/b.pdf"
tamper "$work/bt.pdf" "$work/series-in/c.pdf"
set +e
out=$("$SIGN" extend "$work/series-in/a.pdf" "$work/series-in/c.pdf" "$work/series-in/b.pdf" \
  --out-dir "$work/series-out" --level B-LT --trust "$ROOT_CERT" 2>&1)
rc=$?
set -e
[[ $rc == 1 ]] || fail "series with a tampered file: exit status $rc ($out)"
contains "the series names the refused file" "$out" "c.pdf: ExtensionRefused:"
[[ ! -e $work/series-out/c.pdf ]] || fail "the refused file of a series left a copy"
for name in a b; do
  check "qpdf --check reads the series' $name.pdf" qpdf --check "$work/series-out/$name.pdf"
  grep -q "Signature is Valid." <(pdfsig "$work/series-out/$name.pdf" 2>&1 || true) ||
    fail "pdfsig does not call the series' $name.pdf valid"
done
cmp -s "$work/series-in/a.pdf" "$work/bt.pdf" || fail "the series changed an input"

# Refusals: exit status 1 with the error's kind, nothing written.
set +e
msg=$("$SIGN" extend "$work/bt.pdf" "$work/none.pdf" --level B-T 2>&1)
rc=$?
set -e
[[ $rc == 1 ]] || fail "level B-T: exit status $rc"
contains "level B-T is refused" "$msg" "ConfigError:"
tamper "$work/bt.pdf" "$work/tampered.pdf"
set +e
msg=$("$SIGN" extend "$work/tampered.pdf" "$work/none.pdf" --level B-LT 2>&1)
rc=$?
set -e
[[ $rc == 1 ]] || fail "tampered signature: exit status $rc"
contains "a failed signature is refused" "$msg" "ExtensionRefused:"
[[ ! -e $work/none.pdf ]] || fail "a refused extension left a file"
set +e
"$SIGN" extend "$work/bt.pdf" >/dev/null 2>&1
rc=$?
set -e
[[ $rc == 2 ]] || fail "missing arguments: exit status $rc"
finish
