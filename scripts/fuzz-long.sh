#!/usr/bin/env bash
# The long fuzz runs (not part of the test command): each target of build-fuzz/ (built by
# scripts/fuzz-smoke.sh) for SECONDS (default 600) at low priority, two at a time, on the
# corpora of the short runs plus their seeds. Each run's log is build-fuzz/long-NAME.log, its
# last lines (executions, coverage) are printed; a crash leaves its input as
# build-fuzz/crash-NAME-*.
#   fuzz-long.sh [SECONDS] [NAME...]    NAME: verify_pdf, sign_path, crl, ... (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath "${VELMORA_FUZZ_BUILD_DIR:-build-fuzz}")
seconds=${1:-600}
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(verify_pdf form_field_layer sign_path timestamp_reply
                                 ocsp_response crl pkcs12)
# The corpora and seeds of the short runs (fuzz/CMakeLists.txt).
work=$BUILD_DIR/fuzz
"$BUILD_DIR/bin/make_fuzz_seeds" "$work/seeds"
pdf_seeds=("$PWD/tests/data" "$PWD/tests/data/signed" "$PWD/tests/data/fuzz")

run() {
  local name=$1 seeds
  case $name in
    verify_pdf | form_field_layer | sign_path) seeds=("${pdf_seeds[@]}") ;;
    *) seeds=("$work/seeds/$name") ;;
  esac
  mkdir -p "$work/corpus-$name"
  nice -n 10 "$BUILD_DIR/bin/${name}_fuzzer" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$BUILD_DIR/crash-$name-" \
    "$work/corpus-$name" "${seeds[@]}" >"$BUILD_DIR/long-$name.log" 2>&1
}

status=0
for ((i = 0; i < ${#names[@]}; i += 2)); do
  pids=()
  for name in "${names[@]:i:2}"; do
    run "$name" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
done
for name in "${names[@]}"; do
  echo "== $name"
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY' \
    "$BUILD_DIR/long-$name.log" || true
done
exit $status
