#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and runs the
# main job on its built-in defaults.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build/release"
cd "$root"
cmake --preset release
cmake --build "$build" -j "$(nproc)"
exec "$build/tests/main_job/main_job" "$@"
