#!/usr/bin/env bash
# Builds the libFuzzer targets of the signature reader and of the viewer's form field reader
# (clang 16, ASan + UBSan) in build-fuzz/ and runs them on the test PDFs for 30 and 20 seconds:
# the short fuzz runs of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELMORA_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang-16 CXX=clang++-16 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target verify_pdf_fuzzer form_field_layer_fuzzer
ctest --test-dir "$BUILD_DIR" --output-on-failure -R '^fuzz\.'
