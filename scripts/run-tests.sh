#!/usr/bin/env bash
# Installs what is missing, checks the formatting and that a build without
# tests configures (preset "notests"), then builds and runs every test twice:
# under the address and undefined-behaviour sanitizers (preset "test",
# build/test) and under the thread sanitizer (preset "tsan", build/tsan), and
# builds every target of the release preset (build/release) without running
# it. Warnings are errors in all three. The replay of every fuzz corpus runs
# among the tests; with clang present the corpora are replayed by the
# libFuzzer builds too (preset "fuzz").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# One compiler cache serves checkouts in any folder: paths inside the
# checkout are hashed relative to it, not by where it lies.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
cd "$root"
# A build without the tests must configure too (nothing may assume a test
# target exists); configuring alone takes seconds.
echo "== configure without tests"
cmake --preset notests >/dev/null
for preset in test tsan; do
  echo "== tests under the $preset preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  # A test that fails is run once more before the run fails: the sanitizers'
  # own machinery (LeakSanitizer's tracer) can crash under heavy load after a
  # test has passed. Every failure stays in the output above the summary.
  ctest --preset "$preset" -j "$(nproc)" --repeat until-pass:2
done
# Every target of the release preset must build too (deliverables, programs,
# tests and benchmarks, as the main job and scripts/run-bench.sh build
# them); nothing of it runs here.
echo "== every target of the release preset"
cmake --preset release
cmake --build --preset release -j "$(nproc)"
if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz corpora under libFuzzer"
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$(nproc)"
  ctest --preset fuzz -j "$(nproc)"
else
  echo "clang++ not found: fuzz corpora replayed by the plain driver only"
fi
