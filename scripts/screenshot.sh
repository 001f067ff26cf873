#!/usr/bin/env bash
# Makes docs/velmora.png, the README's picture: the window with a signed document open and its
# visible stamp on the page. Signs tests/data/classic.pdf with a throw-away PKCS#12 key (made
# here with OpenSSL), starts the built program on an Xvfb display of its own with the signed
# file, waits until its log says the file is open, and grabs the display.
#   bash scripts/screenshot.sh [BUILD_DIR]     (default: build; needs xvfb and a finished build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bin=$build/bin
for exe in velmora velmora-sign; do
  [ -x "$bin/$exe" ] || { echo "screenshot: $bin/$exe is missing: build first" >&2; exit 1; }
done
grab=$(find "$build" -name velmora_grab_screen -type f -perm -u+x | head -1)
[ -n "$grab" ] || { echo "screenshot: velmora_grab_screen is missing: build it first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "screenshot: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

work=$(mktemp -d)
xpid=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A signer of our own; its name is what the stamp shows.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 30 \
  -subj "/CN=Milica Petrović/O=Primjer d.o.o./C=ME" -utf8 \
  -addext "keyUsage=critical,digitalSignature,nonRepudiation" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.p12" \
  -passout pass:primjer 2>/dev/null
cp "$root/tests/data/classic.pdf" "$work/Ugovor.pdf"
VELMORA_P12_PASS=primjer "$bin/velmora-sign" sign "$work/Ugovor.pdf" "$work/Ugovor_potpisan.pdf" \
  --level B-B --p12 "$work/signer.p12" --reason "Saglasan sa sadržajem" --location "Podgorica" \
  --page 1 --box 70,540,330,630 --stamp-fields signer,date,reason,location >/dev/null

# A display of our own (the first free number from 90 up), and the program on it.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.txt" 2>&1 &
xpid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
mkdir -p "$work/home"
log=$work/home/Velmora/velmora.log
HOME=$work/home LOCALAPPDATA= DISPLAY=":$display" "$bin/velmora" "$work/Ugovor_potpisan.pdf" \
  >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -q "] Otvoren: Ugovor_potpisan.pdf (" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/out.txt" >&2; exit 1; }
  sleep 0.1
done
grep -q "] Otvoren: Ugovor_potpisan.pdf (" "$log" || { echo "screenshot: the document did not open" >&2; exit 1; }
mkdir -p "$root/docs"
DISPLAY=":$display" "$grab" "$root/docs/velmora.png"
echo "screenshot: $root/docs/velmora.png"
