#!/usr/bin/env bash
# Whole-process B-B signing with a PKCS#12 file, printed as ratios to the floor of any signer
# (copying the file and hashing it: cp + sha256sum of the same file), to poppler's pdfsig and,
# where it is installed, to a peer Python signing library; qpdf's own opening of the file is
# timed beside them, as the part of the cost that comes with reading through qpdf. Median of RUNS,
# all in one run.
# Inputs are made here: a manual-shaped file (1,500 text pages, 60,000+ small objects in object
# streams, 60,000 link annotations) and a 10 MB image-heavy file; with --big also a 1 GB file,
# whose signing's peak memory is printed. With --before BIN, another velmora-sign (built from an
# earlier commit) is timed in the same run, for before-and-after figures side by side.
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

# median_ms CMD...: the median wall time of RUNS runs of CMD, in milliseconds. The median
# processor time (user + system) goes to $work/cpu, read by `cpu`: on a machine shared with
# other work it is the steadier figure.
median_ms() {
  python3 - "$runs" "$work/cpu" "$@" <<'EOF'
import os, statistics, subprocess, sys, time
runs, cpu_file, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
wall, cpu = [], []
for _ in range(runs):
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall.append((time.perf_counter() - start) * 1000)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(cmd))
    cpu.append((usage.ru_utime + usage.ru_stime) * 1000)
open(cpu_file, "w").write("%.0f" % statistics.median(cpu))
print("%.0f" % statistics.median(wall))
EOF
}
cpu() { cat "$work/cpu"; }

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

bench_file() {
  local name=$1 pdf=$2
  local objects pages size
  objects=$(qpdf --show-xref "$pdf" | wc -l)
  pages=$(qpdf --show-npages "$pdf")
  size=$(stat -c %s "$pdf")
  echo "== $name: $((size / 1024 / 1024)) MB, $pages pages, $objects objects (median of $runs)"
  local floor floor_cpu ours ours_cpu pdfsig_ms pdfsig_cpu
  floor=$(median_ms sh -c "cp '$pdf' '$work/copy.pdf' && sha256sum '$work/copy.pdf'")
  floor_cpu=$(cpu)
  # What qpdf's own reading of the file costs, before any signing: opening it and counting
  # its pages (the cross-reference, the catalogue, the page tree's root).
  local qpdf_ms qpdf_cpu
  qpdf_ms=$(median_ms qpdf --show-npages "$pdf")
  qpdf_cpu=$(cpu)
  ours=$(median_ms env VELMORA_P12_PASS=bench "$sign" sign "$pdf" "$work/ours.pdf" --p12 "$work/key.p12")
  ours_cpu=$(cpu)
  pdfsig_ms=$(median_ms sh -c "rm -f '$work/pdfsig.pdf'; pdfsig -nssdir 'sql:$work/nss' \
    -nick 'Velmora Bench' -add-signature '$pdf' '$work/pdfsig.pdf'")
  pdfsig_cpu=$(cpu)
  echo "                                 wall                processor time"
  printf '  cp + sha256sum (floor) %6s ms          %6s ms\n' "$floor" "$floor_cpu"
  printf '  qpdf --show-npages     %6s ms = %5sx   %6s ms = %5sx the floor\n' "$qpdf_ms" \
    "$(ratio "$qpdf_ms" "$floor")" "$qpdf_cpu" "$(ratio "$qpdf_cpu" "$floor_cpu")"
  printf '  velmora-sign B-B       %6s ms = %5sx   %6s ms = %5sx the floor\n' "$ours" \
    "$(ratio "$ours" "$floor")" "$ours_cpu" "$(ratio "$ours_cpu" "$floor_cpu")"
  if [ -n "$before" ]; then
    local before_ms
    before_ms=$(median_ms env VELMORA_P12_PASS=bench "$before" sign "$pdf" "$work/before.pdf" \
      --p12 "$work/key.p12")
    printf '  velmora-sign (before)  %6s ms = %5sx   %6s ms = %5sx the floor\n' "$before_ms" \
      "$(ratio "$before_ms" "$floor")" "$(cpu)" "$(ratio "$(cpu)" "$floor_cpu")"
  fi
  printf '  pdfsig -add-signature  %6s ms = %5sx   %6s ms = %5sx ours\n' "$pdfsig_ms" \
    "$(ratio "$pdfsig_ms" "$ours")" "$pdfsig_cpu" "$(ratio "$pdfsig_cpu" "$ours_cpu")"
  if [ -n "$peer" ]; then
    local peer_ms
    peer_ms=$(median_ms sh -c "rm -f '$work/peer.pdf'; pyhanko sign addsig --field Peer1 pemder \
      --no-pass --key '$work/key.pem' --cert '$work/cert.pem' '$pdf' '$work/peer.pdf'")
    printf '  pyhanko (peer)         %6s ms = %5sx   %6s ms = %5sx ours\n' "$peer_ms" \
      "$(ratio "$peer_ms" "$ours")" "$(cpu)" "$(ratio "$(cpu)" "$ours_cpu")"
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
  peak=$( { VELMORA_P12_PASS=bench /usr/bin/time -f '%M' "$sign" sign "$work/big.pdf" \
    "$work/big-signed.pdf" --p12 "$work/key.p12" >/dev/null; } 2>&1 | tail -1)
  echo "== 1 GB file: B-B signing peak memory $((peak / 1024)) MB"
fi
