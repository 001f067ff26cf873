#!/usr/bin/env bash
# A series of documents signed by one velmora-sign run, printed as ratios, all in one run:
# 100 one-megabyte PDFs at B-B with a PKCS#12 key against the floor of copying and hashing the
# same 100 files (cp + sha256sum) and against 100 separate velmora-sign runs. Median of RUNS.
# Uses the velmora-sign of VELMORA_BENCH_BUILD_DIR (default build-bench, a Release build made
# here). The machine should be otherwise idle; on a shared one the processor time is printed
# beside the wall time. With --fixtures (after a build with tests, in VELMORA_BENCH_BUILD_DIR),
# a private test environment is started as well: a series of 20 at B-LT, with the requests its
# OCSP responder and CRL server saw, and a series of 20 on the SoftHSM2 token through the
# forwarding module, with the C_Login calls it saw.
#   bash bench/run_sign_batch.sh [RUNS] [COUNT] [--fixtures]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/bench_key.sh"
fixtures=false
args=()
for arg in "$@"; do
  if [ "$arg" = --fixtures ]; then fixtures=true; else args+=("$arg"); fi
done
runs=${args[0]:-3}
count=${args[1]:-100}
build=${VELMORA_BENCH_BUILD_DIR:-$src/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -x "$build/bin/velmora-sign" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_APP=OFF \
    -DVELMORA_BUILD_TESTS=OFF >/dev/null
  ninja -C "$build" velmora-sign >/dev/null
fi
sign="$build/bin/velmora-sign"
make_bench_key "$work" "/CN=Velmora Bench"
export VELMORA_P12_PASS=bench

python3 "$src/tools/make_test_pdfs/make_test_pdfs.py" --large "$work/one.pdf" --pages 10 \
  --page-kb 100
mkdir "$work/in"
inputs=()
for i in $(seq 1 "$count"); do
  cp "$work/one.pdf" "$work/in/doc$i.pdf"
  inputs+=("$work/in/doc$i.pdf")
done
printf '%s\n' "${inputs[@]}" >"$work/list"

# median_ms CMD...: the median wall time of RUNS runs, in ms; the processor time to $work/cpu.
median_ms() {
  python3 - "$runs" "$work/cpu" "$@" <<'PY'
import os, shutil, statistics, subprocess, sys, time
runs, cpu_file, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
wall, cpu = [], []
for _ in range(runs):
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall.append((time.perf_counter() - start) * 1000)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(cmd))
    cpu.append((usage.ru_utime + usage.ru_stime) * 1000)
open(cpu_file, "w").write("%.0f" % statistics.median(cpu))
print("%.0f" % statistics.median(wall))
PY
}
cpu() { cat "$work/cpu"; }
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

size=$(stat -c %s "$work/one.pdf")
echo "== $count PDFs of $((size / 1024)) KB at B-B, PKCS#12 key (median of $runs, $(nproc) cores)"
# Each run writes into a folder of its own, so that no run pays for removing the last one's files.
floor=$(median_ms sh -c "d=\$(mktemp -d -p '$work') && xargs -a '$work/list' cp -t \"\$d\" && sha256sum \"\$d\"/*.pdf")
floor_cpu=$(cpu)
series=$(median_ms sh -c "'$sign' sign ${inputs[*]} --out-dir \"\$(mktemp -d -p '$work')\" --p12 '$work/key.p12'")
series_cpu=$(cpu)
single=$(median_ms sh -c "for f in ${inputs[*]}; do '$sign' sign \"\$f\" '$work/single.pdf' --p12 '$work/key.p12' || exit 1; done")
single_cpu=$(cpu)
printf '%-34s %8s ms  (cpu %6s ms)\n' "cp + sha256sum of the files" "$floor" "$floor_cpu"
printf '%-34s %8s ms  (cpu %6s ms)  %sx the floor\n' "one velmora-sign run, --out-dir" \
  "$series" "$series_cpu" "$(ratio "$series" "$floor")"
printf '%-34s %8s ms  (cpu %6s ms)  %sx the series\n' "$count separate velmora-sign runs" \
  "$single" "$single_cpu" "$(ratio "$single" "$series")"

$fixtures || exit 0
env_dir="$work/env"
bash "$src/tests/fixtures/start.sh" "$env_dir" >/dev/null
trap 'bash "$src/tests/fixtures/stop.sh" "$env_dir" >/dev/null 2>&1; rm -rf "$work"' EXIT
set -a
. "$env_dir/fixture.env"
set +a
series20=("${inputs[@]:0:20}")
ocsp_before=$(grep -c " /ocsp" "$env_dir/run/ocsp.log" || true)
crl_before=$(grep -c " /crl/" "$env_dir/run/http.log" || true)
VELMORA_P12_PASS=$P12_ASCII_PASS "$sign" sign "${series20[@]}" --out-dir "$work/lt" \
  --p12 "$P12_ASCII" --level B-LT --tsa "$TSA_URL" >/dev/null 2>&1
echo "== 20 documents at B-LT in one series"
echo "OCSP requests: $(($(grep -c " /ocsp" "$env_dir/run/ocsp.log") - ocsp_before)), CRL requests: $(($(grep -c " /crl/" "$env_dir/run/http.log" || true) - crl_before))"
export VELMORA_FORWARD_MODULE=$SOFTHSM_MODULE VELMORA_FORWARD_LOG=$work/logins
: >"$VELMORA_FORWARD_LOG"
VELMORA_PIN=$TOKEN_MAIN_PIN SOFTHSM2_CONF=$env_dir/softhsm2.conf "$sign" sign "${series20[@]}" \
  --out-dir "$work/token" --pkcs11 "$build/tests/libvelmora_forwarding_pkcs11.so" \
  --token "$TOKEN_MAIN_LABEL" --cert-id 01 >/dev/null 2>&1
echo "== 20 documents on the SoftHSM2 token in one series"
echo "C_Login calls: $(wc -l <"$VELMORA_FORWARD_LOG")"
