#!/usr/bin/env bash
# Builds the stamp benchmark, makes a throw-away PKCS#12 key whose name has č, ć, š and đ, and
# compares visible with invisible B-B signing of a small PDF.   bash bench/run_stamp.sh [RUNS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/bench_key.sh"
build=${VELMORA_BENCH_BUILD_DIR:-$src/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_stamp velmora_resources >/dev/null
make_bench_key "$work" "/O=Velmora Bench/CN=Đorđe Šćepanović"
VELMORA_P12_PASS=bench "$build/bin/bench_stamp" "$src/tests/data/classic.pdf" "$work/key.p12" \
  "${1:-20}"
