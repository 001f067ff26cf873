#!/usr/bin/env bash
# Builds the render benchmark (release) and compares the viewer's page rendering with pdftoppm
# at the same resolution, on a text page, an image page, and a small and a 1,000-page ~100 MB
# PDF before and after a visible signature on their first page (a throw-away key signs them).
#   bash bench/run_render.sh [RUNS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/bench_key.sh"
build=${VELMORA_BENCH_BUILD_DIR:-$src/build-bench-render}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON \
  -DVELMORA_BUILD_TESTS=OFF >/dev/null
ninja --quiet -C "$build" bench_render velmora-sign velmora_resources
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_bench_key "$work" "/O=Velmora Bench/CN=Đorđe Šćepanović"
cp "$src/tests/data/classic.pdf" "$work/unsigned.pdf"
python3 "$src/tools/make_test_pdfs/make_test_pdfs.py" --large "$work/large.pdf" --pages 1000 \
  --page-kb 100
for name in unsigned large; do
  VELMORA_P12_PASS=bench "$build/bin/velmora-sign" sign "$work/$name.pdf" \
    "$work/${name}_stamped.pdf" --level B-B --p12 "$work/key.p12" --page 1 \
    --box 300,60,560,160 --stamp-fields signer,date,org,issuer,valid_to >/dev/null
done
QT_QPA_PLATFORM=offscreen "$build/bin/bench_render" "${1:-15}" "$work/unsigned.pdf" \
  "$work/unsigned_stamped.pdf" "$work/large.pdf" "$work/large_stamped.pdf"
