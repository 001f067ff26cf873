#!/usr/bin/env bash
# Starts the program as a file manager does ("open with", the desktop entry's `velmora %f`):
# with a PDF as its argument. The file opens after start-up through the normal open path, so
# its "Otvoren" line follows the log file's line; a file that cannot be read gets no such line.
set -euo pipefail
BIN=${VELMORA_BIN_DIR:?VELMORA_BIN_DIR is not set}
DATA=${VELMORA_TEST_DATA:?VELMORA_TEST_DATA is not set}
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the program with its own home and the given arguments until `pattern` is in the log
# file, then ends it.
run_until_logged() {
  local home=$1 pattern=$2
  shift 2
  mkdir -p "$home/home" "$home/lad" "$home/config"
  local log=$home/lad/Velmora/velmora.log
  HOME=$home/home LOCALAPPDATA=$home/lad XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen \
    "$BIN/velmora" "$@" >"$home/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    grep -qF "$pattern" "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { cat "$home/out.txt"; fail "velmora ended early"; }
    sleep 0.1
  done
  grep -qF "$pattern" "$log" || fail "no \"$pattern\" in the log: $(cat "$log")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

# A name with a blank and letters beyond ASCII, as desktop files often have.
cp "$DATA/classic.pdf" "$work/Ugovor o djelu č.pdf"
run_until_logged "$work/a" "] Otvoren: Ugovor o djelu č.pdf (" -style fusion "$work/Ugovor o djelu č.pdf"
log=$work/a/lad/Velmora/velmora.log
# After start-up: the log file's line comes first.
grep -n "] Log fajl: \|] Otvoren: " "$log" | head -1 | grep -q "Log fajl" ||
  fail "the file was opened before start-up had finished"
[ "$(grep -c '] Otvoren: ' "$log")" = 1 ] || fail "opened more than once"

# A file URL, as some desktops pass it.
run_until_logged "$work/b" "] Otvoren: classic.pdf (" "file://$DATA/classic.pdf"
echo "ok"
