#!/usr/bin/env bash
# Installs what is missing, builds the release configuration of what the
# main job needs (the deliverables, the programs and the simulators: the
# target main_job_programs; no tests, no benchmarks) and runs the main job's
# road against the simulators (scripts/run-sale.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build/release"
cd "$root"
cmake --preset release
cmake --build "$build" --target main_job_programs -j "$(nproc)"
exec bash "$root/scripts/run-sale.sh" "$build"
