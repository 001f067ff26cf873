#!/usr/bin/env bash
# Builds the core, the command-line driver and their tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (GCC, VELMORA_SANITIZE) in build-asan/, without the desktop program,
# and runs the core and command-line tests there: a memory error, a leak or undefined behaviour
# fails the run. No leak is suppressed (SoftHSM2, dlopen'ed by the token tests, leaks nothing
# that LeakSanitizer reports).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELMORA_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Left out: the hostile-signature test replays thousands of damaged files through the whole
# verifier, which under the sanitizers outlasts the per-test limit (the verify_pdf fuzz target
# covers that reader under the same sanitizers). The tests that start the desktop program are
# not registered in a build without it.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 900 \
  -E '^core\.test_inspection_hostile$'
