#!/usr/bin/env bash
# Builds the benchmark, makes a 1,000-page ~100 MB PDF and a throw-away PKCS#12 key, and runs
# the B-B signing benchmark.   bash bench/run_sign_bb.sh [RUNS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BENCH_BUILD_DIR:-$src/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_sign_bb >/dev/null
python3 "$src/tools/make_test_pdfs/make_test_pdfs.py" --large "$work/large.pdf" --pages 1000 --page-kb 100
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Velmora Bench" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/key.p12" \
  -passout pass:bench
VELMORA_P12_PASS=bench "$build/bin/bench_sign_bb" "$work/large.pdf" "$work/key.p12" "${1:-5}"
