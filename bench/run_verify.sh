#!/usr/bin/env bash
# Full offline verification, whole process: makes a 10 MB and a 1 GB PDF, signs both (B-B, a
# throw-away self-signed key that is then trusted with --trust), and prints for each the time
# of `velmora-sign verify --offline` next to poppler's pdfsig on the same file in the same run
# (as a ratio), next to a peer Python signing/validation library when one is importable, and
# the peak memory of the 1 GB verification.
#   bash bench/run_verify.sh [RUNS]
# VELMORA_SIGN=path/to/velmora-sign uses that program instead of building build-bench.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/bench_key.sh"
runs=${1:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-verify-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
bench_velmora_sign "$src"
command -v pdfsig >/dev/null || { echo "pdfsig (poppler-utils) is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (GNU time) is missing" >&2; exit 1; }

make_bench_key "$work" "/CN=Velmora Bench"
make_signed() {  # NAME PAGES: NAME.pdf of PAGES pages of 100 kB, signed into NAME-signed.pdf
  python3 "$src/tools/make_test_pdfs/make_test_pdfs.py" --large "$work/$1.pdf" --pages "$2" \
    --page-kb 100
  VELMORA_P12_PASS=bench "$VELMORA_SIGN" sign "$work/$1.pdf" "$work/$1-signed.pdf" \
    --level B-B --p12 "$work/key.p12" >/dev/null
  rm -f "$work/$1.pdf"
}

# The best of `runs` whole-process wall times of a command, in seconds; its exit code is
# ignored (verify exits 3 for INDETERMINATE), its output dropped. The peak RSS (kB) of the
# fastest run goes to $work/peak_kb.
best_of() {
  local best="" t kb peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    # GNU time puts "Command exited with non-zero status N" before the figures.
    read -r t kb < <(tail -n 1 "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; peak=$kb; fi
  done
  echo "$peak" >"$work/peak_kb"
  echo "$best"
}

# A peer Python library that validates PDF signatures, when installed.
peer=""
for module in pyhanko; do
  if python3 -c "import $module" 2>/dev/null; then peer=$module; break; fi
done

report() {  # NAME
  local file="$work/$1-signed.pdf" ours theirs ours_kb verdict
  verdict=$("$VELMORA_SIGN" verify "$file" --offline --trust "$work/cert.pem" --json |
    grep -o '"\(sub_\)\?indication": *"[A-Z_-]*"' | head -2 | tr '\n' ' ' || true)
  ours=$(best_of "$VELMORA_SIGN" verify "$file" --offline --trust "$work/cert.pem")
  ours_kb=$(cat "$work/peak_kb")
  theirs=$(best_of pdfsig "$file")
  printf '%s (%s MB, %s)\n' "$1" "$(($(stat -c %s "$file") / 1000000))" "$verdict"
  printf '  velmora-sign verify --offline: %6.2f s, peak %d MB\n' "$ours" "$((ours_kb / 1024))"
  printf '  pdfsig:                        %6.2f s   (pdfsig / velmora = %.1fx)\n' "$theirs" \
    "$(awk "BEGIN{print $theirs / ($ours > 0.005 ? $ours : 0.005)}")"
  if [ -n "$peer" ]; then
    local p
    p=$(best_of python3 -c "
import sys
from pyhanko.pdf_utils.reader import PdfFileReader
from pyhanko.sign.validation import validate_pdf_signature
with open(sys.argv[1], 'rb') as f:
    r = PdfFileReader(f)
    for s in r.embedded_signatures:
        validate_pdf_signature(s)
" "$file")
    printf '  %s:  %6.2f s   (%s / velmora = %.1fx, target >= 10x)\n' "$peer" "$p" "$peer" \
      "$(awk "BEGIN{print $p / ($ours > 0.005 ? $ours : 0.005)}")"
  else
    printf '  peer Python library: skipped (none importable here)\n'
  fi
}

make_signed verify-10mb 100
report verify-10mb
make_signed verify-1gb 10240
report verify-1gb
echo "target: peak memory of the 1 GB verification < 100 MB"
