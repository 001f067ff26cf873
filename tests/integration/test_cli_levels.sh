#!/usr/bin/env bash
# velmora-sign sign at B-T, B-LT and B-LTA with a PKCS#12 file and with a SoftHSM2 token,
# against the local TSA, OCSP responder and CRL server: qpdf --check, pdfsig, the /DSS of the
# long-term levels, the document time-stamp of B-LTA as velmora-sign verify reports it, the
# error text and exit status when the TSA cannot be reached, and the warning on stderr for a
# time-stamp minutes away from the clock.
set -euo pipefail

for tool in qpdf pdfsig; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done
: "${VELMORA_SOURCE_DIR:?run under ctest}" "${VELMORA_BIN_DIR:?}" "${VELMORA_TEST_DATA:?}"
# fail, finish, $work and the fixture's values.
# shellcheck disable=SC1091
. "$VELMORA_SOURCE_DIR/tests/fixtures/testlib.sh"
SIGN="$VELMORA_BIN_DIR/velmora-sign"

# Counts /DSS streams of each kind with qpdf's JSON view of the document.
dss_counts() {
  python3 - "$1" <<'PY'
import json, subprocess, sys
doc = json.loads(subprocess.run(["qpdf", "--json=2", sys.argv[1]], capture_output=True,
                                check=True).stdout)["qpdf"][1]
def value(ref):
    return doc["obj:" + ref]["value"]
root = value(doc["trailer"]["value"]["/Root"])
dss = root.get("/DSS")
if isinstance(dss, str):
    dss = value(dss)
dss = dss or {}
print(" ".join(str(len(dss.get(k, []))) for k in ("/Certs", "/OCSPs", "/CRLs")))
PY
}

for source in p12 token; do
  if [[ $source == p12 ]]; then
    key=(--p12 "$P12_ASCII")
    export VELMORA_P12_PASS=$P12_ASCII_PASS
  else
    key=(--pkcs11 "$SOFTHSM_MODULE" --token "$TOKEN_MAIN_LABEL" --cert-id 01)
    export VELMORA_PIN=$TOKEN_MAIN_PIN
  fi
  for level in B-T B-LT B-LTA; do
    out="$work/$source-$level.pdf"
    if ! msg=$("$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$out" --level "$level" \
        --tsa "$TSA_URL" "${key[@]}" 2>&1 </dev/null); then
      fail "$source $level: $msg"
      continue
    fi
    qpdf --check "$out" >/dev/null 2>&1 || fail "$source $level: qpdf --check"
    grep -q "Signature is Valid." <(pdfsig "$out" 2>&1 || true) ||
      fail "$source $level: pdfsig does not call the signature valid"
    read -r certs ocsps crls <<<"$(dss_counts "$out")"
    if [[ $level == B-T ]]; then
      [[ "$certs $ocsps $crls" == "0 0 0" ]] || fail "$source B-T carries a /DSS"
    else
      ((certs >= 4 && ocsps + crls >= 3)) ||
        fail "$source $level: /DSS holds $certs certs, $ocsps OCSP, $crls CRL"
    fi
    json=$("$SIGN" verify "$out" --json --trust "$ROOT_CERT")
    python3 - "$level" "$json" <<'PY' || fail "$source $level: verify --json: $json"
import json, sys
level, sigs = sys.argv[1], json.loads(sys.argv[2])
assert sigs[0]["has_timestamp"] is True and sigs[0]["ts_time"], sigs
assert all(s["indication"] == "TOTAL-PASSED" for s in sigs), sigs
if level == "B-LTA":
    assert len(sigs) == 2, sigs
    assert sigs[1]["subfilter"] == "ETSI.RFC3161" and sigs[1]["covers_whole_doc"] is True, sigs
else:
    assert len(sigs) == 1, sigs
PY
  done
done

# An unreachable TSA: exit status 1, the error text on stderr, no output file.
export VELMORA_P12_PASS=$P12_ASCII_PASS
set +e
msg=$("$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/none.pdf" --level B-LTA \
  --tsa "$CLOSED_URL" --p12 "$P12_ASCII" 2>&1 </dev/null)
rc=$?
set -e
[[ $rc == 1 ]] || fail "unreachable TSA: exit status $rc"
[[ $msg == TimestampError:* && $msg == *connection* ]] || fail "unreachable TSA: '$msg'"
[[ ! -e "$work/none.pdf" ]] || fail "unreachable TSA left an output file"

# A time-stamp ten minutes away from this computer's clock (the hostile server's): signed, exit
# status 0, and the warning on stderr, not on stdout.
hostile_dir=$work/hostile
trap 'bash "$fixtures_dir/hostile.sh" stop "$hostile_dir" >/dev/null 2>&1 || true; rm -rf "$work"' \
  EXIT
bash "$fixtures_dir/hostile.sh" start "$hostile_dir" "$VELMORA_FIXTURE_DIR" >/dev/null ||
  die "the hostile server did not start"
hostile_url=$(sed -n 's/^HOSTILE_URL=//p' "$hostile_dir/hostile.env")
if "$SIGN" sign "$VELMORA_TEST_DATA/classic.pdf" "$work/skewed.pdf" --level B-T \
    --tsa "$hostile_url/tsa/skewed" --p12 "$P12_ASCII" >"$work/skewed.out" \
    2>"$work/skewed.err" </dev/null; then
  grep -q "^Upozorenje: Vrijeme vremenskog žiga (genTime) .* za 10 min" "$work/skewed.err" ||
    fail "skewed TSA: no warning on stderr: $(cat "$work/skewed.err")"
  ! grep -q "Upozorenje" "$work/skewed.out" || fail "skewed TSA: the warning went to stdout"
  qpdf --check "$work/skewed.pdf" >/dev/null 2>&1 || fail "skewed TSA: qpdf --check"
  grep -q "Signature is Valid." <(pdfsig "$work/skewed.pdf" 2>&1 || true) ||
    fail "skewed TSA: pdfsig does not call the signature valid"
else
  fail "skewed TSA: $(cat "$work/skewed.err")"
fi

finish
