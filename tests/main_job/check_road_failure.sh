#!/usr/bin/env bash
# The main job's road after a failure: scripts/run-sale.sh against
# BUILD_FOLDER, once with wizard choices the configurator refuses and once
# stopped by SIGTERM while its peers start. Each time its summary must stay
# true: the step that failed named with its code, every later step "not
# reached", only files that exist listed; and the endpoints' runtime folder
# and every process the run recorded must be gone.
#
#   bash tests/main_job/check_road_failure.sh BUILD_FOLDER
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_FOLDER" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/road-failure.XXXXXX") || exit 1
trap 'rm -rf -- "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

steps=(peers till configure bridge "bridge sale" "bridge refund" "bridge reprint"
  "bridge X report" "bridge Z report" "bridge stop" "online sale" "offline sale" upload
  unattended download copy)

# Checks the summary OUT of a run that exited STATUS (expected WANT): the
# steps before FAILED ok, FAILED failed with CODE, the rest not reached.
check_run() {
  local out=$1 status=$2 want=$3 failed=$4 code=$5 run name seen=before listed file
  printf '%s\n' "$out"
  [ "$status" -eq "$want" ] || fail "run-sale.sh exited $status, not $want"
  run=$(sed -n 's/^main job: run //p' <<<"$out")
  [ -d "$run" ] || fail "the summary names no run folder"
  for name in "${steps[@]}"; do
    if [ "$name" = "$failed" ]; then
      grep -q "^  $name  *FAILED  *code $code: " <<<"$out" || fail "$name is not shown failed with code $code"
      seen=after
    elif [ "$seen" = before ]; then
      grep -q "^  $name  *ok  " <<<"$out" || fail "$name is not shown ok"
    else
      grep -q "^  $name  *skipped  *not reached$" <<<"$out" || fail "$name is not shown as not reached"
    fi
  done
  grep -qx "outcome: FAILED at $failed: code $code: .*" <<<"$out" || fail "the outcome does not name $failed"
  # Every file listed is there (the list's names are separated by commas
  # after the label of their group).
  listed=$(sed -n '/^files, under /,/^outcome: /p' <<<"$out" | sed '1d;$d' | cut -c17- | tr ',' '\n' |
    sed 's/^ *//; /^$/d')
  [ -n "$listed" ] || fail "the summary lists no file"
  while IFS= read -r file; do
    [ -e "$run/$file" ] || fail "the summary lists $file, which is not in $run"
  done <<<"$listed"
  grep -qx "main_job.log" <<<"$listed" && fail "the summary lists main_job.log of a step not reached"
  # The endpoints' folder went with the run's processes.
  [ -L "$run/runtime" ] || fail "the run folder does not name the endpoints' folder"
  [ ! -e "$run/runtime" ] || fail "the endpoints' folder $(readlink "$run/runtime") outlived the run"
  while read -r pid name; do
    ! kill -0 "$pid" 2>/dev/null || fail "$name (process $pid) is still running"
  done <"$run/pids"
}

# The configurator refuses a setting it does not have.
printf '[ccaddin]\nNoSuchSetting=1\n' >"$tmp/wizard.ini"
out=$(EFT_WIZARD_SETTINGS="$tmp/wizard.ini" bash "$root/scripts/run-sale.sh" "$build" 2>&1)
check_run "$out" $? 1 configure 1

# SIGTERM while the peers start: the switch's script is a FIFO. Once the
# road opens it (the switch starting), the road gets the signal; the FIFO
# is held open, empty, until the road has ended.
mkfifo "$tmp/switch.script"
EFT_SWITCH_SCRIPT="$tmp/switch.script" bash "$root/scripts/run-sale.sh" "$build" >"$tmp/out" 2>&1 &
road=$!
bash -c 'exec 3>"$1" && kill -TERM "$2" && exec sleep 120' signal "$tmp/switch.script" "$road" &
holder=$!
wait "$road"
status=$?
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
check_run "$(cat "$tmp/out")" "$status" 143 peers 143

echo "ok: after a failure the road's summary shows the steps not reached and only files that exist"
