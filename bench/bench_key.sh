# Sourced by the benchmark scripts: make_bench_key DIR SUBJECT writes DIR/key.p12, a throw-away
# RSA key with a self-signed certificate for SUBJECT (UTF-8), password "bench"; bench_velmora_sign
# SRC sets VELMORA_SIGN.
make_bench_key() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/key.pem" -out "$1/cert.pem" -days 2 \
    -utf8 -subj "$2" 2>/dev/null
  openssl pkcs12 -export -inkey "$1/key.pem" -in "$1/cert.pem" -out "$1/key.p12" \
    -passout pass:bench
}

# bench_velmora_sign SRC: VELMORA_SIGN as given, or velmora-sign built from SRC as a Release
# build in build-bench (VELMORA_BENCH_BUILD_DIR), without the window and the tests.
bench_velmora_sign() {
  if [ -n "${VELMORA_SIGN:-}" ]; then return; fi
  local build=${VELMORA_BENCH_BUILD_DIR:-$1/build-bench}
  cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON \
    -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
  ninja -C "$build" velmora-sign >/dev/null
  VELMORA_SIGN=$build/bin/velmora-sign
}
