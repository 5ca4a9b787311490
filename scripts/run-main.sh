#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and runs the
# main job: a chip card sale through the payment client against the
# simulated switch and PIN pad (scripts/run-sale.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build/release"
cd "$root"
cmake --preset release
cmake --build "$build" -j "$(nproc)"
exec bash "$root/scripts/run-sale.sh" "$build"
