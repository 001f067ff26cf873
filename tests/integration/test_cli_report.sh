#!/usr/bin/env bash
# velmora-sign verify --report-xml end to end: the validation report of a B-LTA file (with its
# root trusted, then without it), of a tampered copy and of a document time-stamp validates
# against the ETSI schema in tests/data/etsi-xsd offline (xmllint --nonet with the schema's
# catalogue), and its indications equal the command's own verdicts (--json); an unsigned file
# and a report that cannot be written give status 2 and no report.
set -euo pipefail

for tool in xmllint qpdf pdfsig python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done
: "${VELMORA_SOURCE_DIR:?run under ctest}" "${VELMORA_BIN_DIR:?}" "${VELMORA_TEST_DATA:?}"
: "${VELMORA_ETSI_SCHEMA_DIR:?}"
# fail, finish, $work and the fixture's values.
# shellcheck disable=SC1091
. "$VELMORA_SOURCE_DIR/tests/fixtures/testlib.sh"
SIGN="$VELMORA_BIN_DIR/velmora-sign"

# valid FILE: the report is valid under the schema, with nothing fetched.
valid() {
  local out
  out=$(XML_CATALOG_FILES="$VELMORA_ETSI_SCHEMA_DIR/catalog.xml" xmllint --noout --nonet \
    --schema "$VELMORA_ETSI_SCHEMA_DIR/1910202xmlSchema.xsd" "$1" 2>&1) ||
    fail "$1 does not validate: $out"
}

# report NAME WANT FILE ARGS...: verify FILE with --json and --report-xml (status WANT), check
# the report against the schema, and compare each signature's indications with the JSON's.
report() {
  local name=$1 want=$2 file=$3 status=0
  shift 3
  "$SIGN" verify "$file" --json --report-xml "$work/$name.xml" "$@" >"$work/$name.json" \
    2>"$work/$name.err" || status=$?
  [[ $status == "$want" ]] || fail "$name: status $status, want $want ($(cat "$work/$name.err"))"
  [[ -s $work/$name.xml ]] || { fail "$name: no report written"; return; }
  valid "$work/$name.xml"
  python3 - "$work/$name.json" "$work/$name.xml" <<'PY' 2>"$work/check.err" || fail "$name: $(tail -n 3 "$work/check.err")"
import json, sys
import xml.etree.ElementTree as ET
records = json.load(open(sys.argv[1]))
ns = {"vr": "http://uri.etsi.org/19102/v1.4.1#"}
reports = ET.parse(sys.argv[2]).getroot().findall("vr:SignatureValidationReport", ns)
assert len(reports) == len(records), f"{len(reports)} reports for {len(records)} signatures"
for record, report in zip(records, reports):
    status = report.find("vr:SignatureValidationStatus", ns)
    main = status.find("vr:MainIndication", ns).text
    assert main == "urn:etsi:019102:mainindication:" + record["indication"].lower(), main
    subs = [s.text for s in status.findall("vr:SubIndication", ns)]
    want = ["urn:etsi:019102:subindication:" + record["sub_indication"]] if record["sub_indication"] else []
    assert subs == want, (subs, want)
    assert report.find("vr:SignatureIdentifier/vr:DigestAlgAndValue", ns) is not None
    assert report.find("vr:ValidationTimeInfo/vr:BestSignatureTime/vr:POETime", ns) is not None
PY
}

VELMORA_P12_PASS="$P12_ASCII_PASS" "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/blta.pdf" \
  --p12 "$P12_ASCII" --level B-LTA --tsa "$TSA_URL" || fail "B-LTA signing failed"
out=$(qpdf --check "$work/blta.pdf" 2>&1) || fail "qpdf --check: $out"
pdfsig "$work/blta.pdf" | grep -q "Signature is Valid." || fail "pdfsig finds no valid signature"

# 1. Trusted: both the signature and the document time-stamp pass; the signature's best
# proof of existence is its time-stamp, and its revocation data came from the document.
report trusted 0 "$work/blta.pdf" --trust "$ROOT_CERT"
python3 - "$work/trusted.xml" <<'PY' || fail "trusted report: wrong content"
import sys
import xml.etree.ElementTree as ET
ns = {"vr": "http://uri.etsi.org/19102/v1.4.1#"}
root = ET.parse(sys.argv[1]).getroot()
first = root.findall("vr:SignatureValidationReport", ns)[0]
poe = first.find("vr:ValidationTimeInfo/vr:BestSignatureTime/vr:POEObject", ns)
assert poe is not None, "no time-stamp as proof of existence"
objects = {o.get("id"): o for o in root.findall("vr:SignatureValidationObjects/vr:ValidationObject", ns)}
kind = objects[poe.get("VOReference")].find("vr:ObjectType", ns).text
assert kind == "urn:etsi:019102:validationObject:timestamp", kind
assert first.find("vr:SignatureAttributes/vr:SignatureTimeStamp/vr:TimeStampValue", ns) is not None
sources = {(o.find("vr:ObjectType", ns).text.rsplit(":", 1)[1],
            o.find("vr:ValidationObjectRepresentation/vr:URI", ns).text.rsplit(":", 1)[1])
           for o in objects.values()}
assert ("certificate", "trust-store") in sources, sources
assert any(k in ("OCSPResponse", "CRL") and s == "dss" for k, s in sources), sources
chain = first.find("vr:SignatureValidationStatus/vr:AssociatedValidationReportData/vr:CertificateChain", ns)
assert chain is not None and chain.find("vr:TrustAnchor", ns) is not None
PY

# 2. The root not trusted: INDETERMINATE for both, in the report as in the verdict.
report untrusted 3 "$work/blta.pdf" --no-system-trust --offline

# 3. A byte changed inside the signed range: TOTAL-FAILED HASH_FAILURE.
python3 - "$work/blta.pdf" "$work/edited.pdf" <<'PY' || fail "cannot edit the signed file"
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"/Type")
assert 0 < at < 1000, at
data[at:at + 6] = b"/Tipe "[:6]
open(sys.argv[2], "wb").write(bytes(data))
PY
report edited 1 "$work/edited.pdf" --trust "$ROOT_CERT" --offline
grep -q "urn:etsi:019102:subindication:HASH_FAILURE" "$work/edited.xml" ||
  fail "edited: no HASH_FAILURE in the report"

# 4. No report without signatures, none where it cannot be written.
status=0
"$SIGN" verify "$VELMORA_TEST_DATA/classic.pdf" --report-xml "$work/unsigned.xml" \
  >"$work/unsigned.out" 2>&1 || status=$?
[[ $status == 2 ]] || fail "unsigned: status $status"
[[ ! -e $work/unsigned.xml ]] || fail "unsigned: a report was written"
grep -q "nije elektronski potpisan" "$work/unsigned.out" || fail "unsigned: $(cat "$work/unsigned.out")"
status=0
"$SIGN" verify "$work/blta.pdf" --offline --report-xml "$work/no/such/folder.xml" \
  >"$work/nofolder.out" 2>&1 || status=$?
[[ $status == 2 ]] || fail "unwritable report: status $status"
grep -q "Ne mogu upisati izvještaj" "$work/nofolder.out" || fail "unwritable: $(cat "$work/nofolder.out")"
status=0
"$SIGN" verify "$work/blta.pdf" --report-xml >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || fail "--report-xml without a file: status $status"

finish
