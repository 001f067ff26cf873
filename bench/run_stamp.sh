#!/usr/bin/env bash
# Builds the stamp benchmark, makes a throw-away PKCS#12 key whose name has č, ć, š and đ, and
# compares visible with invisible B-B signing of a small PDF.   bash bench/run_stamp.sh [RUNS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BENCH_BUILD_DIR:-$src/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_stamp velmora_resources >/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -utf8 -subj "/O=Velmora Bench/CN=Đorđe Šćepanović" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/key.p12" \
  -passout pass:bench
VELMORA_P12_PASS=bench "$build/bin/bench_stamp" "$src/tests/data/classic.pdf" "$work/key.p12" \
  "${1:-20}"
