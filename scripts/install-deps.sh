#!/usr/bin/env bash
# Installs every Debian 12 package that Velmora needs to build, run and test, and fetches the
# stamp font (npm package source-sans) into .deps/. Idempotent: a second run changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  qt6-base-dev qt6-tools-dev qt6-pdf-dev qt6-image-formats-plugins
  libqpdf-dev libssl-dev libcurl4-openssl-dev libharfbuzz-dev libutf8proc-dev libp11-kit-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  softhsm2 opensc qpdf poppler-utils openssl python3 xvfb xauth
  libnss3-tools fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come with the machine's own Node.js; Debian's npm only where there is none.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  log=$(mktemp)
  echo "Instaliram pakete: ${missing[*]}"
  if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq \
      --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  rm -f "$log"
fi

# The stamp font and its licence; never committed.
FONT_DIR=.deps/fonts
if [ ! -s "$FONT_DIR/SourceSans3-Regular.ttf" ] || [ ! -s "$FONT_DIR/SourceSans3-OFL.txt" ]; then
  mkdir -p "$FONT_DIR"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent source-sans@3.52.0 >/dev/null)
  tar -xzf "$tmp"/source-sans-3.52.0.tgz -C "$tmp" package/TTF/SourceSans3-Regular.ttf \
    package/LICENSE.md
  cp "$tmp/package/TTF/SourceSans3-Regular.ttf" "$FONT_DIR/SourceSans3-Regular.ttf"
  cp "$tmp/package/LICENSE.md" "$FONT_DIR/SourceSans3-OFL.txt"
fi
