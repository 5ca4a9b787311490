#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds the test
# configuration (address and undefined-behaviour sanitizers, warnings as
# errors) and runs every test, the replay of every fuzz corpus among them.
# With clang present the corpora are replayed by the libFuzzer builds too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
cd "$root"
cmake --preset test
cmake --build --preset test -j "$(nproc)"
if command -v clang++ >/dev/null 2>&1; then
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$(nproc)"
  ctest --preset fuzz -j "$(nproc)"
else
  echo "clang++ not found: fuzz corpora replayed by the plain driver only"
fi
ctest --preset test -j "$(nproc)"
