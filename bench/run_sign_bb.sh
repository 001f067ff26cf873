#!/usr/bin/env bash
# Builds the benchmark, makes a 1,000-page ~100 MB PDF and a throw-away PKCS#12 key, and runs
# the B-B signing benchmark.   bash bench/run_sign_bb.sh [RUNS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/bench_key.sh"
build=${VELMORA_BENCH_BUILD_DIR:-$src/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_sign_bb >/dev/null
python3 "$src/tools/make_test_pdfs/make_test_pdfs.py" --large "$work/large.pdf" --pages 1000 --page-kb 100
make_bench_key "$work" "/CN=Velmora Bench"
VELMORA_P12_PASS=bench "$build/bin/bench_sign_bb" "$work/large.pdf" "$work/key.p12" "${1:-5}"
