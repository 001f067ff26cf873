#!/usr/bin/env bash
# Installs the dependencies, checks the formatting and the rooms' includes, builds Velmora, runs short fuzz runs of the
# readers, the signing path, the server replies and the key files, then every test (the test
# services start and stop inside the run), and then the core and command-line tests again in an
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-layout.sh
bash scripts/build.sh
bash scripts/fuzz-smoke.sh
ctest --test-dir "${VELMORA_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 900
bash scripts/sanitize-tests.sh
