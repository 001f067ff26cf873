#!/usr/bin/env bash
# Installs the dependencies, builds Velmora and runs every test (the test services start and
# stop inside the run), then a short fuzz run of the signature reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bash scripts/fuzz-smoke.sh
cd "${VELMORA_BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" --timeout 900
