#!/usr/bin/env bash
# velmora-sign verify end to end: signatures made by our engine (every level, two in a row) and
# by poppler's pdfsig, read back as JSON and as a summary and compared with what openssl says
# about the certificates; unsigned, missing, empty and text files; argument errors.
set -euo pipefail

for tool in qpdf pdfsig certutil pk12util; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done
: "${VELMORA_SOURCE_DIR:?run under ctest}" "${VELMORA_BIN_DIR:?}" "${VELMORA_TEST_DATA:?}"
# fail, finish, $work and the fixture's values.
# shellcheck disable=SC1091
. "$VELMORA_SOURCE_DIR/tests/fixtures/testlib.sh"
SIGN="$VELMORA_BIN_DIR/velmora-sign"

# Every signed file: qpdf finds no fault, pdfsig lists COUNT signatures and finds VALID of them
# valid (default COUNT; pdfsig cannot check document time-stamps).
check_outside() {
  local file=$1 count=$2 valid=${3:-$2} out
  out=$(qpdf --check "$file" 2>&1) || fail "qpdf --check $file: $out"
  out=$(pdfsig "$file" 2>&1 || true)
  [[ $(grep -c "^Signature #" <<<"$out" || true) == "$count" ]] ||
    fail "$file: pdfsig does not list $count signatures: $out"
  [[ $(grep -c "Signature is Valid." <<<"$out" || true) == "$valid" ]] ||
    fail "$file: pdfsig does not find $valid valid signatures: $out"
}

# verify --json FILE [ARGS...] into $work/NAME.json; the exit status must be WANT. Signatures of
# the test environment pass only with its root as trust anchor (--trust).
verify_json() {
  local file=$1 name=$2 want=$3 status=0
  shift 3
  "$SIGN" verify "$file" --json "$@" >"$work/$name.json" 2>"$work/$name.err" || status=$?
  [[ $status == "$want" ]] || fail "verify --json $file: status $status, want $want ($(cat "$work/$name.err"))"
}

# expect NAME INDEX KEY=VALUE...: record INDEX of $work/NAME.json has these values. VALUE is
# a JSON literal (true, false, null, a number) or else text; "~now-utc" and "~now-local" mean a
# formatted time within ten minutes of now; "~cert:PEM" for signer, serial, issuer, valid_from
# and valid_to means what openssl reads from that certificate.
expect() {
  python3 - "$work/$1.json" "$@" <<'PY' 2>"$work/check.err" || fail "$1 record $2: $(tail -n 3 "$work/check.err")"
import datetime, json, re, subprocess, sys
path, name, index, *pairs = sys.argv[1:]
data = json.load(open(path))
if index == "count":
    assert len(data) == int(pairs[0]), f"{len(data)} records, want {pairs[0]}"
    sys.exit(0)
record = data[int(index)]

def from_cert(pem, key):
    def x509(*args):
        return subprocess.run(["openssl", "x509", "-in", pem, "-noout", *args],
                              capture_output=True, text=True, check=True).stdout.strip()
    def cn(dn):
        parts = dict(p.split("=", 1) for p in re.split(r"(?<!\\),", dn) if "=" in p)
        return parts.get("CN") or parts.get("O", "")
    def date(text):
        t = datetime.datetime.strptime(text.split("=", 1)[1], "%b %d %H:%M:%S %Y GMT")
        return t.strftime("%d.%m.%Y. %H:%M:%S")
    if key == "signer":
        return cn(x509("-subject", "-nameopt", "RFC2253,-esc_msb").split("=", 1)[1])
    if key == "issuer":
        return cn(x509("-issuer", "-nameopt", "RFC2253,-esc_msb").split("=", 1)[1])
    if key == "serial":
        return x509("-serial").split("=", 1)[1].lstrip("0").upper() or "0"
    if key == "valid_from":
        return date(x509("-startdate"))
    if key == "valid_to":
        return date(x509("-enddate"))
    raise AssertionError(f"no certificate value for {key}")

for pair in pairs:
    key, want = pair.split("=", 1)
    got = record[key]
    if want.startswith("~now"):
        now = datetime.datetime.now(datetime.timezone.utc if want == "~now-utc" else None)
        now = now.replace(tzinfo=None)
        t = datetime.datetime.strptime(got, "%d.%m.%Y. %H:%M:%S")
        assert abs((now - t).total_seconds()) < 600, f"{key}={got!r} is not now ({now})"
        continue
    if want.startswith("~cert:"):
        want = from_cert(want[6:], key)
    else:
        try:
            want = json.loads(want)
        except ValueError:
            pass
    assert got == want, f"{key}={got!r}, want {want!r}"
PY
}

# 1. Our engine, B-B, with reason and location: every field, checked against openssl.
VELMORA_P12_PASS="$P12_ASCII_PASS" "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/bb.pdf" \
  --p12 "$P12_ASCII" --reason "Saglasan — čćžšđ" --location Podgorica --contact "a@b.me" ||
  fail "B-B signing failed"
check_outside "$work/bb.pdf" 1
verify_json "$work/bb.pdf" bb 0 --trust "$ROOT_CERT"
expect bb count 1
expect bb 0 field=Potpis1 "signer=~cert:$SIGNER_RSA_CERT" "issuer=~cert:$SIGNER_RSA_CERT" \
  "serial=~cert:$SIGNER_RSA_CERT" "valid_from=~cert:$SIGNER_RSA_CERT" \
  "valid_to=~cert:$SIGNER_RSA_CERT" algo=RSA subfilter=ETSI.CAdES.detached \
  has_timestamp=false ts_time= "reason=Saglasan — čćžšđ" location=Podgorica contact=a@b.me \
  covers_whole_doc=true when=~now-local
python3 - "$work/bb.json" <<'PY' 2>"$work/check.err" || fail "signer_full: $(cat "$work/check.err")"
import json, sys
full = json.load(open(sys.argv[1]))[0]["signer_full"]
assert full["organizational_unit_name"] == "Kvalifikovani sertifikati, Potpis", full
assert full["country_name"] == "ME" and len(full["serial_number"]) == 13, full
assert full["common_name"] == "Đorđe Šćepanović", full
PY

# 2. B-T: the signature time-stamp and its time (UTC).
VELMORA_P12_PASS="$P12_ASCII_PASS" "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/bt.pdf" \
  --p12 "$P12_ASCII" --level B-T --tsa "$TSA_URL" || fail "B-T signing failed"
check_outside "$work/bt.pdf" 1
verify_json "$work/bt.pdf" bt 0 --trust "$ROOT_CERT"
expect bt 0 has_timestamp=true ts_time=~now-utc covers_whole_doc=true subfilter=ETSI.CAdES.detached

# 2b. B-LT (validation data in a later update) and B-LTA (then a document time-stamp): the
# signature still covers its revision; the document time-stamp is listed after it.
for level in B-LT B-LTA; do
  VELMORA_P12_PASS="$P12_ASCII_PASS" "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" \
    "$work/$level.pdf" --p12 "$P12_ASCII" --level "$level" --tsa "$TSA_URL" ||
    fail "$level signing failed"
done
check_outside "$work/B-LT.pdf" 1
verify_json "$work/B-LT.pdf" blt 0 --trust "$ROOT_CERT"
expect blt count 1
expect blt 0 field=Potpis1 has_timestamp=true ts_time=~now-utc covers_whole_doc=true
check_outside "$work/B-LTA.pdf" 2 1
verify_json "$work/B-LTA.pdf" blta 0 --trust "$ROOT_CERT"
expect blta count 2
expect blta 0 field=Potpis1 "signer=~cert:$SIGNER_RSA_CERT" has_timestamp=true \
  ts_time=~now-utc covers_whole_doc=true subfilter=ETSI.CAdES.detached
expect blta 1 "signer=~cert:$TSA_CERT" "serial=~cert:$TSA_CERT" "issuer=~cert:$TSA_CERT" \
  subfilter=ETSI.RFC3161 has_timestamp=true ts_time=~now-utc covers_whole_doc=true when=
# The summary counts and names the document time-stamp as what it is, and gives each time its
# zone (a time-stamp's is UTC).
"$SIGN" verify "$work/B-LTA.pdf" --trust "$ROOT_CERT" >"$work/blta.txt" ||
  fail "verify B-LTA summary failed"
for line in "B-LTA.pdf: Sadrži: 1 potpis i 1 vremenski žig dokumenta" "Potpis 1" \
  "Vremenski žig dokumenta 1" "  Izdavač vremenskog žiga: " " (UTC)"; do
  grep -qF -- "$line" "$work/blta.txt" || fail "B-LTA summary lacks '$line': $(cat "$work/blta.txt")"
done
! grep -qF "Potpis 2" "$work/blta.txt" || fail "B-LTA summary counts its time-stamp as a signature"

# 3. A second signature (EC key, on top of the B-B file): both cover their revision, in order.
VELMORA_P12_PASS="$P12_EC_PASS" "$SIGN" sign "$work/bb.pdf" "$work/two.pdf" --p12 "$P12_EC" ||
  fail "second signing failed"
check_outside "$work/two.pdf" 2
verify_json "$work/two.pdf" two 0 --trust "$ROOT_CERT"
expect two count 2
expect two 0 field=Potpis1 "signer=~cert:$SIGNER_RSA_CERT" covers_whole_doc=true
expect two 1 field=Potpis2 "signer=~cert:$SIGNER_EC_CERT" algo=EC covers_whole_doc=true
"$SIGN" verify "$work/two.pdf" --trust "$ROOT_CERT" >"$work/two.txt" || fail "verify summary failed"
for line in "two.pdf: Sadrži: 2 potpisa" "Potpis 1" "Potpis 2" "  Polje potpisa: Potpis2" \
  "  Ključ: EC" "  Vremenski žig (TSA): nema (nivo B-B)" "  Lokacija: Podgorica" \
  "  Obuhvat: potpis pokriva cijeli dokument (te revizije)" "  Ocjena: Potpis je ispravan" \
  "  Rezultat: TOTAL-PASSED" "  Opoziv certifikata: nije opozvan"; do
  grep -qF -- "$line" "$work/two.txt" || fail "summary lacks '$line': $(cat "$work/two.txt")"
done

# 3b. A bogus /Prev in the last trailer (as other signing software writes it): 0, or an offset
# in the middle of an object, same length. Every signature is listed, as many as pdfsig lists,
# in order, and the reading from a rebuilt cross-reference is said (on stderr with --json).
VELMORA_P12_PASS="$P12_ASCII_PASS" "$SIGN" sign "$work/two.pdf" "$work/three.pdf" \
  --p12 "$P12_ASCII" || fail "third signing failed"
notice="Dokument ima oštećenu tabelu objekata; pročitan rekonstrukcijom"
"$SIGN" verify "$work/three.pdf" --trust "$ROOT_CERT" >"$work/three.txt" ||
  fail "verify three.pdf failed"
! grep -qF "$notice" "$work/three.txt" || fail "sound file read as repaired: $(cat "$work/three.txt")"
for prev in zero garbage; do
  python3 - "$work/three.pdf" "$work/prev_$prev.pdf" "$prev" <<'PY' || fail "cannot rewrite /Prev"
import re, sys
data = open(sys.argv[1], "rb").read()
last = list(re.finditer(rb"/Prev (\d+)", data))[-1]
old = last.group(1)
new = b"0" if sys.argv[3] == "zero" else str(int(old) // 2 + 3).encode()
open(sys.argv[2], "wb").write(data[:last.start(1)] + new.ljust(len(old)) + data[last.end(1):])
PY
  listed=$(pdfsig "$work/prev_$prev.pdf" 2>/dev/null | grep -c "^Signature #" || true)
  [[ $listed == 3 ]] || fail "/Prev $prev: pdfsig lists $listed signatures, want 3"
  # The rewritten /Prev lies inside the third signature's byte range: that one is not intact.
  status=0
  "$SIGN" verify "$work/prev_$prev.pdf" --trust "$ROOT_CERT" >"$work/prev.txt" || status=$?
  [[ $status == 1 ]] || fail "verify /Prev $prev: status $status, want 1"
  for line in "$notice" "prev_$prev.pdf: Sadrži: 3 potpisa" "Potpis 3" "  Polje potpisa: Potpis3"; do
    grep -qF -- "$line" "$work/prev.txt" || fail "/Prev $prev: summary lacks '$line': $(cat "$work/prev.txt")"
  done
  verify_json "$work/prev_$prev.pdf" "prev_$prev" 1 --trust "$ROOT_CERT"
  grep -qxF "$notice" "$work/prev_$prev.err" || fail "/Prev $prev: no notice on stderr"
  expect "prev_$prev" count 3
  expect "prev_$prev" 0 field=Potpis1 "signer=~cert:$SIGNER_RSA_CERT" covers_whole_doc=true \
    indication=TOTAL-PASSED
  expect "prev_$prev" 1 field=Potpis2 "signer=~cert:$SIGNER_EC_CERT" covers_whole_doc=true \
    indication=TOTAL-PASSED
  expect "prev_$prev" 2 field=Potpis3 "signer=~cert:$SIGNER_RSA_CERT" covers_whole_doc=false \
    intact=false indication=TOTAL-FAILED sub_indication=HASH_FAILURE
done

# 4. A signature made by poppler's pdfsig (NSS), from the fixture's legacy PKCS#12.
mkdir "$work/nss"
certutil -N -d "sql:$work/nss" --empty-password
pk12util -i "$P12_LEGACY" -d "sql:$work/nss" -W "$P12_LEGACY_PASS" >/dev/null ||
  fail "pk12util cannot import the PKCS#12"
nick=$(certutil -L -d "sql:$work/nss" | awk -F'  +' '$2 ~ /u,u,u/ {print $1}')
pdfsig -add-signature -nssdir "sql:$work/nss" -nick "$nick" -reason "Odobreno" \
  "$VELMORA_TEST_DATA/classic.pdf" "$work/pdfsig.pdf" >/dev/null 2>&1 ||
  fail "pdfsig cannot sign"
check_outside "$work/pdfsig.pdf" 1
verify_json "$work/pdfsig.pdf" pdfsig 0 --trust "$ROOT_CERT"
expect pdfsig 0 "signer=~cert:$SIGNER_RSA_CERT" "serial=~cert:$SIGNER_RSA_CERT" \
  "issuer=~cert:$SIGNER_RSA_CERT" subfilter=adbe.pkcs7.detached reason=Odobreno \
  has_timestamp=false covers_whole_doc=true when=~now-local
field=$(pdfsig "$work/pdfsig.pdf" 2>/dev/null | sed -n 's/.*Signature Field Name: //p')
expect pdfsig 0 "field=$field"
# ... and our signature on top of it.
VELMORA_P12_PASS="$P12_EC_PASS" "$SIGN" sign "$work/pdfsig.pdf" "$work/mixed.pdf" \
  --p12 "$P12_EC" || fail "signing on top of pdfsig's signature failed"
check_outside "$work/mixed.pdf" 2
verify_json "$work/mixed.pdf" mixed 0 --trust "$ROOT_CERT"
expect mixed 0 subfilter=adbe.pkcs7.detached covers_whole_doc=true
expect mixed 1 subfilter=ETSI.CAdES.detached covers_whole_doc=true

# 4b. Verdicts: every signature above passes with the root trusted; without it the B-LTA file
# is INDETERMINATE (status 3); six letters changed inside the signed bytes fail it (status 1).
for name in bb bt blt two pdfsig mixed; do
  expect "$name" 0 indication=TOTAL-PASSED sub_indication= intact=true signature_valid=true \
    trusted=true revocation=good
done
expect bt 0 timestamp_valid=true modification=none
expect blta 0 indication=TOTAL-PASSED modification=allowed timestamp_valid=true
expect blta 1 indication=TOTAL-PASSED modification=none timestamp_valid=true
expect two 0 modification=allowed
expect two 1 indication=TOTAL-PASSED
verify_json "$work/B-LTA.pdf" untrusted 3 --no-system-trust --offline
expect untrusted 0 indication=INDETERMINATE sub_indication=NO_CERTIFICATE_CHAIN_FOUND trusted=false
python3 - "$work/bb.pdf" "$work/edited.pdf" <<'PY' || fail "cannot edit the signed file"
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"/Type")  # six letters inside the first signed range, same length
assert 0 < at < 1000, at
data[at:at + 6] = b"/Tipe "[:6]
open(sys.argv[2], "wb").write(bytes(data))
PY
verify_json "$work/edited.pdf" edited 1 --trust "$ROOT_CERT"
expect edited 0 indication=TOTAL-FAILED sub_indication=HASH_FAILURE intact=false \
  covers_whole_doc=false coverage=entire_file modification_detail= \
  timestamp_detail=
expect bb 0 coverage=entire_file modification_detail= timestamp_detail=
expect two 0 coverage=entire_revision
# The byte ranges still span the whole file: coverage and integrity are two lines.
"$SIGN" verify "$work/edited.pdf" --trust "$ROOT_CERT" >"$work/edited.txt" && fail "edited: status 0"
for line in "  Ocjena: Potpis nije ispravan" \
  "  Obuhvat: potpis pokriva cijeli dokument (te revizije)" \
  "  Integritet: PAŽNJA: potpisani sadržaj je izmijenjen"; do
  grep -qxF -- "$line" "$work/edited.txt" || fail "edited summary lacks '$line': $(cat "$work/edited.txt")"
done
! grep -qF "ne pokriva" "$work/edited.txt" || fail "edited: coverage mixed with integrity"

# 4c. The page content replaced in an unsigned update after the signature: the first
# disallowed change is named in the summary and in the JSON.
python3 - "$work/bb.pdf" "$work/replaced.pdf" <<'PY' || fail "cannot append the update"
import re, sys
data = open(sys.argv[1], "rb").read()
page = re.search(rb"/Type\s*/Page\b", data)
assert page, "no page"
start = data.rfind(b" obj", 0, page.start())
contents = re.search(rb"/Contents\s+(\d+)\s+0\s+R", data[start:]).group(1)
prev = re.findall(rb"startxref\s+(\d+)", data)[-1]
size = re.findall(rb"/Size\s+(\d+)", data)[-1]
root = re.findall(rb"/Root\s+(\d+ \d+ R)", data)[-1]
body = b"BT /F1 12 Tf 72 720 Td (Otkaz) Tj ET"
obj = contents + b" 0 obj\n<</Length %d>>\nstream\n" % len(body) + body + b"\nendstream\nendobj\n"
at = len(data)
xref = at + len(obj)
tail = (b"xref\n" + contents + b" 1\n%010d 00000 n \ntrailer\n<</Size " % at + size +
        b"/Root " + root + b"/Prev " + prev + b">>\nstartxref\n%d\n%%%%EOF\n" % xref)
open(sys.argv[2], "wb").write(data + obj + tail)
PY
verify_json "$work/replaced.pdf" replaced 1 --trust "$ROOT_CERT"
expect replaced 0 indication=TOTAL-FAILED sub_indication=FORMAT_FAILURE modification=disallowed \
  intact=true coverage=entire_revision
python3 - "$work/replaced.json" <<'PY' || fail "replaced: $(cat "$work/replaced.json")"
import json, sys
record = json.load(open(sys.argv[1]))[0]
assert "sadržaj stranice" in record["modification_detail"], record["modification_detail"]
PY
"$SIGN" verify "$work/replaced.pdf" --trust "$ROOT_CERT" >"$work/replaced.txt" && fail "replaced: status 0"
grep -qF "  Nedozvoljena izmjena: izmijenjen je sadržaj stranice" "$work/replaced.txt" ||
  fail "replaced summary: $(cat "$work/replaced.txt")"

# 5. Unsigned: an empty list; unreadable: null, status 2 and the error text.
verify_json "$VELMORA_TEST_DATA/classic.pdf" unsigned 0
[[ $(cat "$work/unsigned.json") == "[]" ]] || fail "unsigned: $(cat "$work/unsigned.json")"
"$SIGN" verify "$VELMORA_TEST_DATA/classic.pdf" | grep -qF "Dokument nije elektronski potpisan." ||
  fail "unsigned summary"
: >"$work/empty.pdf"
echo "obican tekst" >"$work/text.pdf"
for file in "$work/missing.pdf" "$work/empty.pdf" "$work/text.pdf"; do
  verify_json "$file" unreadable 2
  [[ $(cat "$work/unreadable.json") == "null" ]] || fail "$file: $(cat "$work/unreadable.json")"
  grep -qF "PdfReadError: Ne mogu pročitati podatke o potpisima iz ovog dokumenta" \
    "$work/unreadable.err" || fail "$file: error text $(cat "$work/unreadable.err")"
done

# A document that needs a password to open: without it (or with a wrong one) the error says
# so and names the variable that gives it; with it, the document is read (no signatures).
qpdf --encrypt korisnik vlasnik 256 -- "$VELMORA_TEST_DATA/classic.pdf" "$work/locked.pdf"
for pass in "" "kriva"; do
  status=0
  VELMORA_PDF_PASS=$pass "$SIGN" verify "$work/locked.pdf" >/dev/null 2>"$work/locked.err" ||
    status=$?
  [[ $status == 2 ]] || fail "locked.pdf with '$pass': status $status, want 2"
  grep -qF "PdfPasswordError: Dokument je zaštićen lozinkom" "$work/locked.err" &&
    grep -qF "VELMORA_PDF_PASS" "$work/locked.err" ||
    fail "locked.pdf with '$pass': error text $(cat "$work/locked.err")"
done
VELMORA_PDF_PASS=korisnik verify_json "$work/locked.pdf" locked 0
expect locked count 0

# 6. Unusable arguments.
for args in "" "--json" "$work/bb.pdf --xml" "$work/bb.pdf $work/two.pdf" "$work/bb.pdf --trust" \
  "$work/bb.pdf --trust $work/missing.pem"; do
  status=0
  # shellcheck disable=SC2086
  "$SIGN" verify $args >/dev/null 2>&1 || status=$?
  [[ $status == 2 ]] || fail "verify $args: status $status, want 2"
done

finish
