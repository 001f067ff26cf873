#!/usr/bin/env bash
# B-B, B-T and B-LTA on a 1,000-page ~100 MB PDF against a private test environment (local TSA,
# OCSP responder and CRL server on 127.0.0.1), with the copy+SHA-256 floor of the same run.
#   bash bench/run_sign_levels.sh [RUNS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BENCH_BUILD_DIR:-$src/build-bench}
work=$(mktemp -d)
trap 'bash "$src/tests/fixtures/stop.sh" "$work/env" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_sign_bb >/dev/null
bash "$src/tests/fixtures/start.sh" "$work/env" >/dev/null
tsa=$(grep '^TSA_URL=' "$work/env/fixture.env" | cut -d= -f2-)
p12=$(grep '^P12_ASCII=' "$work/env/fixture.env" | cut -d= -f2-)
pass=$(grep '^P12_ASCII_PASS=' "$work/env/fixture.env" | cut -d= -f2-)
python3 "$src/tools/make_test_pdfs/make_test_pdfs.py" --large "$work/large.pdf" --pages 1000 --page-kb 100
VELMORA_P12_PASS=$pass "$build/bin/bench_sign_bb" "$work/large.pdf" "$p12" "${1:-5}" "$tsa"
