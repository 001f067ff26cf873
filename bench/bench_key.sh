# Sourced by the benchmark scripts: make_bench_key DIR SUBJECT writes DIR/key.p12, a throw-away
# RSA key with a self-signed certificate for SUBJECT (UTF-8), password "bench".
make_bench_key() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/key.pem" -out "$1/cert.pem" -days 2 \
    -utf8 -subj "$2" 2>/dev/null
  openssl pkcs12 -export -inkey "$1/key.pem" -in "$1/cert.pem" -out "$1/key.p12" \
    -passout pass:bench
}
