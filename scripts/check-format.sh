#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says (Debian 12's
# clang-format 14), naming the files and the one command that fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 ||
  { echo "check-format: clang-format nije instaliran; pokrenite bash scripts/install-deps.sh" >&2; exit 1; }
drift=()
while IFS= read -r -d '' f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || drift+=("$f")
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#drift[@]} -gt 0 ]; then
  printf 'check-format: nije formatirano: %s\n' "${drift[@]}" >&2
  echo "check-format: popravka: git ls-files '*.cpp' '*.h' | xargs clang-format -i" >&2
  exit 1
fi
