#!/usr/bin/env bash
# Whole-process B-B signing with a PKCS#12 file, printed as ratios to the floor of any signer
# (copying the file and hashing it: cp + sha256sum of the same file), to poppler's pdfsig and,
# where it is installed, to a peer Python signing library; qpdf's own opening of the file is
# timed beside them, as the part of the cost that comes with reading through qpdf. Median of RUNS,
# all in one run.
# Inputs are made here: a manual-shaped file (1,500 text pages, 60,000+ small objects in object
# streams, 60,000 link annotations) and a 10 MB image-heavy file; with --big also a 1 GB file,
# whose signing's peak memory is printed. With --before BIN, another velmora-sign (built from an
# earlier commit) is timed in the same run, for before-and-after figures side by side. The
# commands compared run in interleaved rounds.
#   bash bench/run_sign_ratio.sh [RUNS] [--big] [--before BIN]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/bench_key.sh"
runs=5
big=false
before=""
while [ $# -gt 0 ]; do
  case $1 in
    --big) big=true ;;
    --before) before=$(realpath "$2"); shift ;;
    *) runs=$1 ;;
  esac
  shift
done
build=${VELMORA_BENCH_BUILD_DIR:-$src/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" velmora-sign >/dev/null
sign="$build/bin/velmora-sign"

make_pdfs="$src/tools/make_test_pdfs/make_test_pdfs.py"
python3 "$make_pdfs" --manual "$work/manual.pdf" --pages 1500 --links 40
python3 "$make_pdfs" --large "$work/images.pdf" --pages 100 --page-kb 100
make_bench_key "$work" "/CN=Velmora Bench"
mkdir "$work/nss"
certutil -N -d "sql:$work/nss" --empty-password
pk12util -i "$work/key.p12" -d "sql:$work/nss" -W bench >/dev/null
peer=""
if command -v pyhanko >/dev/null; then peer=pyhanko; fi

# interleaved NAME=CMD...: RUNS interleaved rounds (bench/interleaved.py); per command "NAME WALL_MS
# CPU_MS", the median of each.
interleaved() { python3 "$src/bench/interleaved.py" "$runs" median 0 "$@"; }

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

bench_file() {
  local name=$1 pdf=$2
  local objects pages size
  objects=$(qpdf --show-xref "$pdf" | wc -l)
  pages=$(qpdf --show-npages "$pdf")
  size=$(stat -c %s "$pdf")
  echo "== $name: $((size / 1024 / 1024)) MB, $pages pages, $objects objects (median of $runs, interleaved)"
  local commands=(
    "floor=cp '$pdf' '$work/copy.pdf' && sha256sum '$work/copy.pdf'"
    # What qpdf's own reading of the file costs, before any signing: opening it and counting
    # its pages (the cross-reference, the catalogue, the page tree's root).
    "qpdf=qpdf --show-npages '$pdf'"
    "ours=VELMORA_P12_PASS=bench '$sign' sign '$pdf' '$work/ours.pdf' --p12 '$work/key.p12'"
    "pdfsig=rm -f '$work/pdfsig.pdf'; pdfsig -nssdir 'sql:$work/nss' -nick 'Velmora Bench' \
      -add-signature '$pdf' '$work/pdfsig.pdf'")
  if [ -n "$before" ]; then
    commands+=("before=VELMORA_P12_PASS=bench '$before' sign '$pdf' '$work/before.pdf' \
      --p12 '$work/key.p12'")
  fi
  if [ -n "$peer" ]; then
    commands+=("peer=rm -f '$work/peer.pdf'; pyhanko sign addsig --field Peer1 pemder --no-pass \
      --key '$work/key.pem' --cert '$work/cert.pem' '$pdf' '$work/peer.pdf'")
  fi
  local -A wall cpu
  local label w c
  while read -r label w c; do
    wall[$label]=$w
    cpu[$label]=$c
  done < <(interleaved "${commands[@]}")
  echo "                                 wall                processor time"
  printf '  cp + sha256sum (floor) %6s ms          %6s ms\n' "${wall[floor]}" "${cpu[floor]}"
  for label in qpdf ours before; do
    [ -n "${wall[$label]:-}" ] || continue
    local title
    case $label in
      qpdf) title="qpdf --show-npages   " ;;
      ours) title="velmora-sign B-B     " ;;
      before) title="velmora-sign (before)" ;;
    esac
    printf '  %s  %6s ms = %5sx   %6s ms = %5sx the floor\n' "$title" "${wall[$label]}" \
      "$(ratio "${wall[$label]}" "${wall[floor]}")" "${cpu[$label]}" \
      "$(ratio "${cpu[$label]}" "${cpu[floor]}")"
  done
  printf '  pdfsig -add-signature  %6s ms = %5sx   %6s ms = %5sx ours\n' "${wall[pdfsig]}" \
    "$(ratio "${wall[pdfsig]}" "${wall[ours]}")" "${cpu[pdfsig]}" \
    "$(ratio "${cpu[pdfsig]}" "${cpu[ours]}")"
  if [ -n "$peer" ]; then
    printf '  pyhanko (peer)         %6s ms = %5sx   %6s ms = %5sx ours\n' "${wall[peer]}" \
      "$(ratio "${wall[peer]}" "${wall[ours]}")" "${cpu[peer]}" \
      "$(ratio "${cpu[peer]}" "${cpu[ours]}")"
  else
    echo "  peer Python library: not installed, skipped"
  fi
  pdfsig "$work/ours.pdf" | grep -q "Signature is Valid" || { echo "  our output is not valid"; exit 1; }
}

bench_file "manual-shaped" "$work/manual.pdf"
bench_file "image-heavy" "$work/images.pdf"

if $big; then
  python3 "$make_pdfs" --large "$work/big.pdf" --pages 10000 --page-kb 100
  rm -f "$work/manual.pdf" "$work/images.pdf" "$work"/ours.pdf "$work"/copy.pdf "$work"/pdfsig.pdf
  peak_mb() {
    local peak
    peak=$( { VELMORA_P12_PASS=bench /usr/bin/time -f '%M' "$1" sign "$work/big.pdf" \
      "$work/big-signed.pdf" --p12 "$work/key.p12" >/dev/null; } 2>&1 | tail -1)
    rm -f "$work/big-signed.pdf"
    echo $((peak / 1024))
  }
  echo "== 1 GB file: B-B signing peak memory $(peak_mb "$sign") MB"
  if [ -n "$before" ]; then echo "   (before: $(peak_mb "$before") MB)"; fi
fi
