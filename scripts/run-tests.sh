#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds the test
# configuration (address and undefined-behaviour sanitizers, warnings as
# errors) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
cd "$root"
cmake --preset test
cmake --build --preset test -j "$(nproc)"
ctest --preset test -j "$(nproc)"
