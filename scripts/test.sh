#!/usr/bin/env bash
# Installs the dependencies, checks the formatting, builds Velmora, runs short fuzz runs of the
# readers and then every test (the test services start and stop inside the run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh
bash scripts/fuzz-smoke.sh
cd "${VELMORA_BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" --timeout 900
