#!/usr/bin/env bash
# Starts the program as a user would, from the build tree and from an install made by
# `cmake --install`, and checks what its start-up leaves in the log file: the byte order mark,
# the environment report (development run or packaged, resource folder) and the last line
# naming the log file.
set -euo pipefail
BIN=${VELMORA_BIN_DIR:?VELMORA_BIN_DIR is not set}
BUILD=$(dirname "$BIN")
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

logged_starts() {
  local n
  n=$(grep -c "] Log fajl: " "$1" 2>/dev/null || true)
  echo "${n:-0}"
}

# Runs the program with its own home until the log file names itself, then ends it.
start_and_wait() {
  local exe=$1 home=$2
  mkdir -p "$home/home" "$home/lad" "$home/config"
  local log=$home/lad/Velmora/velmora.log
  local before
  before=$(logged_starts "$log")
  HOME=$home/home LOCALAPPDATA=$home/lad XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen \
    "$exe" -style windows >"$home/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    [ "$(logged_starts "$log")" -gt "$before" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$home/out.txt"; fail "$exe ended before start-up was done"; }
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null || fail "$exe is not running after start-up"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

check_log() {
  local log=$1 frozen=$2 here=$3
  [ -f "$log" ] || fail "no log file $log"
  [ "$(od -An -tx1 -N3 "$log" | tr -d ' ')" = "efbbbf" ] || fail "$log does not start with EF BB BF"
  [ "$(grep -c $'\xEF\xBB\xBF' "$log")" = 1 ] || fail "more than one byte order mark"
  grep -q "] Velmora! start | frozen=$frozen\$" "$log" || fail "report lacks frozen=$frozen"
  grep -qx "  resursi:     $here" "$log" || fail "report lacks the resource folder $here"
  grep -q "^  exe/skripta: $here/velmora\$" "$log" || fail "report lacks the executable"
  for name in "Qt" "Qt PDF (PDFium)" "Potpisni engine" "PKCS#11 sloj" "HarfBuzz"; do
    grep -qF "  $name: " "$log" || fail "report lacks the line of $name"
  done
  grep -q "NEDOSTUPAN" "$log" && fail "a component is reported missing"
  tail -n 1 "$log" | grep -q "^\[[0-9-]* [0-9:]*\] Log fajl: $log\$" ||
    fail "the last entry is not the log file's line: $(tail -n 1 "$log")"
  return 0
}

# Development run: the build tree.
start_and_wait "$BIN/velmora" "$work/dev"
check_log "$work/dev/lad/Velmora/velmora.log" False "$BIN"

# A second start appends without a second byte order mark.
start_and_wait "$BIN/velmora" "$work/dev"
[ "$(grep -c '] Velmora! start' "$work/dev/lad/Velmora/velmora.log")" = 2 ] || fail "no second run"
check_log "$work/dev/lad/Velmora/velmora.log" False "$BIN"

# Packaged: an install with the resources beside the executable and without the build's marker;
# bin/ links to the executables and share/ holds the desktop entry and the theme icon.
cmake --install "$BUILD" --prefix "$work/inst" >/dev/null
app=$work/inst/lib/velmora
for f in velmora velmora-sign main.ui about.ui icon_velmora.ico logo_velmora.png LICENSES.txt \
  LICENSE_LGPL_v3.txt SourceSans3-OFL.txt SourceSans3-Regular.ttf; do
  [ -s "$app/$f" ] || fail "the install lacks $f"
done
[ ! -e "$app/velmora-build-tree.txt" ] || fail "the install carries the build's marker"
for exe in velmora velmora-sign; do
  [ -L "$work/inst/bin/$exe" ] || fail "bin/$exe is not a link"
  [ "$(readlink "$work/inst/bin/$exe")" = "../lib/velmora/$exe" ] || fail "bin/$exe points elsewhere"
done
desktop=$work/inst/share/applications/velmora.desktop
[ -f "$desktop" ] || fail "the install lacks the desktop entry"
for line in "Type=Application" "Name=Velmora" "Exec=velmora %f" "Icon=velmora" \
  "MimeType=application/pdf;"; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done
grep -q "^Comment=.*potpis" "$desktop" || fail "the desktop entry has no Montenegrin comment"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
icon=$work/inst/share/icons/hicolor/256x256/apps/velmora.png
[ "$(od -An -tx1 -N8 "$icon" | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "the theme icon is no PNG"
[ "$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ')" = " 0 0 1 0 0 0 1 0" ] || fail "the theme icon is not 256 x 256"
# Started through its link in bin/, as the desktop entry starts it.
start_and_wait "$work/inst/bin/velmora" "$work/pkg"
check_log "$work/pkg/lad/Velmora/velmora.log" True "$app"
echo "ok"
