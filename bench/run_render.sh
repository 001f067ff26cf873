#!/usr/bin/env bash
# Builds the render benchmark (release) and compares the viewer's page rendering with pdftoppm
# at the same resolution, on a text page and an image page.   bash bench/run_render.sh [RUNS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BENCH_BUILD_DIR:-$src/build-bench-render}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON \
  -DVELMORA_BUILD_TESTS=OFF >/dev/null
ninja --quiet -C "$build" bench_render velmora_resources
QT_QPA_PLATFORM=offscreen "$build/bin/bench_render" "${1:-15}"
