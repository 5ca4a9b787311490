#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the tree is not formatted as
# .clang-format says. Run scripts/format.sh to fix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
out=$(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' |
  xargs -0 -r -n 64 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 >/dev/null || true)
if [ -n "$out" ]; then
  echo "Not formatted (run scripts/format.sh):" >&2
  printf '%s\n' "$out" | grep -oE '^[^: ]+\.(cpp|h):' | sort -u | sed 's/:$//; s/^/  /' >&2
  exit 1
fi
echo "format: all sources formatted"
