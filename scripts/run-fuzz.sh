#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds (default 60), at
# most FUZZ_JOBS (default 3) at once, each from its seed corpus in
# fuzz/corpus/<name>/. New inputs go to fuzz/findings/<name>/corpus/ and
# crashes, leaks, time-outs and memory blow-ups to fuzz/findings/<name>/;
# the seed corpus is never written. Exits 1 when any target found something.
#   bash scripts/run-fuzz.sh [seconds] [name ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-3}
bash "$root/scripts/install-deps.sh"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

build="$root/build/fuzz/fuzz"
# The targets' temporary files go to memory where the system has a memory
# file system (the targets' own scratch folders already do): a flush per
# input would otherwise cost a disk write.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
findings="$root/fuzz/findings"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    names+=("$name")
  done
fi

run_one() {
  local name=$1 seconds=$2 build=$3 findings=$4 root=$5
  local out="$findings/$name"
  mkdir -p "$out/corpus"
  "$build/${name}_fuzz" "$out/corpus" "$root/fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -artifact_prefix="$out/" -print_final_stats=1 >"$out/log.txt" 2>&1 || true
  local found
  found=$(find "$out" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/log.txt" |
    grep -o '[0-9]*$' || echo '?') runs, $found findings"
}
export -f run_one

printf '%s\n' "${names[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build" "$findings" "$root"

if find "$findings" -maxdepth 2 -type f \
  \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | grep -q .; then
  echo "Findings are kept under fuzz/findings/ (see each target's log.txt)."
  exit 1
fi
