#!/usr/bin/env bash
# Fails when a file includes from a room it may not lean on: the core links no Qt and its engine
# never reaches into core/src; each engine room and each room of the window includes only the
# rooms below it (ARCHITECTURE.md draws both maps). Names every offending include.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."

# room: the rooms it may include besides itself.
declare -A engine_may=(
  [base]=""
  [pdf]="base"
  [stamp]="base pdf"
  [keys]="base"
  [cms]="base keys"
  [net]="base"
  [verify]="base pdf net cms"
  [sign]="base pdf stamp keys cms net verify"
)
declare -A app_may=(
  [base]=""
  [dialogs]="base"
  [signing]="base dialogs"
  [series]="base dialogs"
  [verification]="base dialogs"
  [window]="base dialogs signing series verification"
)

faults=()
# check_rooms ROOT PREFIX MAP: every `#include "PREFIX<room>/…"` in ROOT/<room>/ must name the
# room itself or one it may include.
check_rooms() {
  local root=$1 prefix=$2 map=$3 room file line used
  local -n may=$map
  for room in "${!may[@]}"; do
    [ -d "$root/$room" ] || { faults+=("$root/$room: room missing from the tree"); continue; }
    while IFS=: read -r file line used; do
      used=${used#*\"$prefix}
      used=${used%%/*}
      [ "$used" = "$room" ] && continue
      [ -n "${may[$used]+set}" ] || continue  # not a room of this map (the public API)
      [[ " ${may[$room]} " == *" $used "* ]] && continue
      faults+=("$file:$line: $room includes $used")
    done < <(grep -rnoE "#include \"$prefix[a-z_]+/" "$root/$room" || true)
  done
  # Every source file lives in a room (the program's entry point excepted).
  while IFS= read -r file; do
    faults+=("$file: outside every room")
  done < <(find "$root" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) ! -name main.cpp)
  for dir in "$root"/*/; do
    room=$(basename "$dir")
    [ -n "${may[$room]+set}" ] || faults+=("$root/$room: a room unknown to this check")
  done
}
check_rooms core/engine engine/ engine_may
check_rooms app "" app_may

while IFS=: read -r file line _; do
  faults+=("$file:$line: the core includes Qt")
done < <(grep -rnE '#include <Qt?[A-Z]' core || true)
while IFS=: read -r file line _; do
  faults+=("$file:$line: the engine includes core/src")
done < <(grep -rnE '#include "(src|core/src)/' core/engine || true)

if [ ${#faults[@]} -gt 0 ]; then
  printf 'check-layout: %s\n' "${faults[@]}" >&2
  exit 1
fi
