#!/usr/bin/env bash
# Installs the dependencies, builds Velmora and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec "${VELMORA_BUILD_DIR:-build}/bin/velmora" "$@"
