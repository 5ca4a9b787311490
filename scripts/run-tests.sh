#!/usr/bin/env bash
# Installs what is missing, checks the formatting, then builds and runs every
# test twice: under the address and undefined-behaviour sanitizers (preset
# "test", build/test) and under the thread sanitizer (preset "tsan",
# build/tsan). Warnings are errors in both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
cd "$root"
for preset in test tsan; do
  echo "== tests under the $preset preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)"
done
