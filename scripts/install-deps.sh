#!/usr/bin/env bash
# Installs every Debian 12 package that Velmora needs to build, run, test, fuzz and benchmark,
# and fetches the stamp font (npm package source-sans) into .deps/. Idempotent: a second run
# changes nothing. Every step that fails says what failed and what to do.
set -euo pipefail
cd "$(dirname "$0")/.."

# Packages are installed without recommendations, so anything the build or the tests need that a
# package only recommends is named here: libqt6opengl6-dev (the CMake files of Qt6OpenGLWidgets,
# which Qt6UiTools needs), xauth (xvfb-run), python3 (the test services).
PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  qt6-base-dev libqt6opengl6-dev qt6-tools-dev qt6-pdf-dev qt6-image-formats-plugins
  libqpdf-dev libssl-dev libcurl4-openssl-dev libharfbuzz-dev libutf8proc-dev libp11-kit-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  # validation reports (XML) and their schema check in the tests
  libxml2-dev libxml2-utils
  # the command-line driver: argument parsing and JSON output
  libcli11-dev nlohmann-json3-dev
  softhsm2 opensc qpdf poppler-utils openssl python3 xvfb xauth
  libnss3-tools fonts-dejavu-core ca-certificates
  # Montenegrin texts of Qt's dialogs: lrelease at build time, Qt's Croatian catalogue as fallback
  qt6-l10n-tools qt6-translations-l10n
)

fail() {
  printf 'install-deps: %s\n' "$@" >&2
  exit 1
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
# npm may come with the machine's own Node.js; Debian's npm only where there is none.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 ||
      fail "Nedostaju paketi (${missing[*]}), a sudo nije instaliran." \
        "Pokrenite ovu skriptu kao root ili instalirajte sudo."
    SUDO=(sudo)
  fi
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  echo "Instaliram pakete: ${missing[*]}"
  if ! "${SUDO[@]}" apt-get update -q >"$log" 2>&1; then
    tail -n 5 "$log" >&2
    fail "apt-get update nije uspio (posljednji redovi iznad)." \
      "Provjerite mrežu i izvore paketa u /etc/apt/ pa pokrenite skriptu ponovo."
  fi
  if ! "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
    tail -n 8 "$log" >&2
    unavailable=()
    for p in "${missing[@]}"; do
      apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [^(]' || unavailable+=("$p")
    done
    if [ ${#unavailable[@]} -gt 0 ]; then
      fail "apt ne može da nađe pakete: ${unavailable[*]} (posljednji redovi apt-a iznad)." \
        "Ova skripta je za Debian 12; provjerite da su izvori paketa bookworm i main."
    fi
    fail "apt-get install nije uspio za: ${missing[*]} (posljednji redovi apt-a iznad)." \
      "Popravite uzrok koji apt navodi pa pokrenite skriptu ponovo."
  fi
  still=()
  for p in "${missing[@]}"; do [ "$p" = npm ] || installed "$p" || still+=("$p"); done
  [ ${#still[@]} -eq 0 ] || fail "Paketi nisu instalirani iako je apt završio: ${still[*]}."
fi

for tool in cmake ninja clang-16 clang-format npm tar; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "Alat '$tool' nije na PATH-u ni poslije instalacije." \
      "Instalirajte ga ručno (apt-get install) ili dodajte njegovu fasciklu u PATH."
done

# The stamp font and its licence; never committed.
FONT_DIR=.deps/fonts
if [ ! -s "$FONT_DIR/SourceSans3-Regular.ttf" ] || [ ! -s "$FONT_DIR/SourceSans3-OFL.txt" ]; then
  mkdir -p "$FONT_DIR"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  echo "Preuzimam font pečata (npm paket source-sans@3.52.0)"
  if ! (cd "$tmp" && npm pack --loglevel=error source-sans@3.52.0 >npm.log 2>&1); then
    # npm's own error, without its stack trace
    grep -v -E '^npm error +(at |[a-z]+: |\}|$)' "$tmp/npm.log" | head -n 8 >&2
    fail "Preuzimanje fonta pečata nije uspjelo: npm pack source-sans@3.52.0 (greška npm-a iznad)." \
      "Provjerite mrežu i npm registar ('npm config get registry') pa pokrenite skriptu ponovo."
  fi
  tar -xzf "$tmp"/source-sans-3.52.0.tgz -C "$tmp" package/TTF/SourceSans3-Regular.ttf \
    package/LICENSE.md ||
    fail "Preuzeti paket source-sans-3.52.0.tgz nema očekivani font ili licencu." \
      "Obrišite npm keš ('npm cache clean --force') pa pokrenite skriptu ponovo."
  cp "$tmp/package/TTF/SourceSans3-Regular.ttf" "$FONT_DIR/SourceSans3-Regular.ttf"
  cp "$tmp/package/LICENSE.md" "$FONT_DIR/SourceSans3-OFL.txt"
fi
