#!/usr/bin/env bash
# Whole-process offline verification printed as ratios to the floor of any verifier (sha256sum
# of the same file: reading it once and hashing it), on a manual-shaped file (1,500 text pages,
# 60,000+ small objects in object streams, link annotations) signed once and signed twice (the
# second signature an incremental update over the first), and on a 10 MB image-heavy file
# signed once. Best of RUNS wall and processor times (user + system), the commands of one file
# in interleaved rounds, so that a load that comes and goes on a shared machine falls on all of
# them alike. With --before BIN, another velmora-sign (built from an earlier commit) is timed in
# the same rounds, for before-and-after figures side by side.
#   bash bench/run_verify_ratio.sh [RUNS] [--before BIN]
# VELMORA_SIGN=path/to/velmora-sign uses that program instead of building build-bench.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/bench_key.sh"
runs=5
before=""
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$(realpath "$2"); shift ;;
    *) runs=$1 ;;
  esac
  shift
done
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-verify-ratio.XXXXXX")
trap 'rm -rf "$work"' EXIT
bench_velmora_sign "$src"
sign=$VELMORA_SIGN

make_pdfs="$src/tools/make_test_pdfs/make_test_pdfs.py"
make_bench_key "$work" "/CN=Velmora Bench"
sign_into() {  # IN OUT: one B-B signature more, as an incremental update
  VELMORA_P12_PASS=bench "$sign" sign "$1" "$2" --level B-B --p12 "$work/key.p12" >/dev/null
}
python3 "$make_pdfs" --manual "$work/manual.pdf" --pages 1500 --links 40
python3 "$make_pdfs" --large "$work/images.pdf" --pages 100 --page-kb 100
sign_into "$work/manual.pdf" "$work/manual-1.pdf"
sign_into "$work/manual-1.pdf" "$work/manual-2.pdf"
sign_into "$work/images.pdf" "$work/images-1.pdf"

# best NAME=CMD...: RUNS interleaved rounds (bench/interleaved.py); per command "NAME WALL_MS
# CPU_MS", the best of each.
best() { python3 "$src/bench/interleaved.py" "$runs" best 0,3 "$@"; }

ratio() { python3 -c "print('%.2f' % ($1 / max($2, 1)))"; }

bench_file() {
  local title=$1 pdf=$2
  local verdicts
  verdicts=$("$sign" verify "$pdf" --offline --trust "$work/cert.pem" --json |
    grep -o '"\(sub_\)\?indication": *"[A-Z_-]*"' | sed 's/.*: *//' | tr -d '"' | paste -sd' ' ||
    true)
  echo "== $title: $(($(stat -c %s "$pdf") / 1000000)) MB ($verdicts; best of $runs, interleaved)"
  local commands=(
    "floor=sha256sum '$pdf'"
    "ours='$sign' verify '$pdf' --offline --trust '$work/cert.pem'")
  if [ -n "$before" ]; then
    commands+=("before='$before' verify '$pdf' --offline --trust '$work/cert.pem'")
  fi
  local -A wall cpu
  local label w c
  while read -r label w c; do
    wall[$label]=$w
    cpu[$label]=$c
  done < <(best "${commands[@]}")
  echo "                                    wall                processor time"
  printf '  sha256sum (floor)         %6s ms          %6s ms\n' "${wall[floor]}" "${cpu[floor]}"
  for label in ours before; do
    [ -n "${wall[$label]:-}" ] || continue
    local name="verify --offline        "
    [ "$label" = before ] && name="verify --offline (before)"
    printf '  %s %6s ms = %5sx   %6s ms = %5sx the floor\n' "$name" "${wall[$label]}" \
      "$(ratio "${wall[$label]}" "${wall[floor]}")" "${cpu[$label]}" \
      "$(ratio "${cpu[$label]}" "${cpu[floor]}")"
  done
}

echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
bench_file "manual-shaped, one signature" "$work/manual-1.pdf"
bench_file "manual-shaped, two signatures" "$work/manual-2.pdf"
bench_file "image-heavy 10 MB, one signature" "$work/images-1.pdf"
echo "target: each within 2x the floor"
