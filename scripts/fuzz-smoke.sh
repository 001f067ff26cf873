#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16, ASan + UBSan) in build-fuzz/: the signature reader, the
# viewer's form field reader and the signing path on the test PDFs, the time-stamp, OCSP and CRL
# reply checks and PKCS#12 loading on seeds made by make_fuzz_seeds; then runs each for 20
# seconds (the signature reader 30), two at a time: the short fuzz runs of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELMORA_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang-16 CXX=clang++-16 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target verify_pdf_fuzzer form_field_layer_fuzzer \
  sign_path_fuzzer timestamp_reply_fuzzer ocsp_response_fuzzer crl_fuzzer pkcs12_fuzzer \
  make_fuzz_seeds
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" -R '^fuzz\.'
