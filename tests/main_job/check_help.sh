#!/usr/bin/env bash
# Every program of the main job answers --help with its usage on standard
# output and exit status 0, without starting anything.
#
#   bash tests/main_job/check_help.sh BUILD_FOLDER
set -uo pipefail
build=$1
failed=0
for program in tests/main_job/main_job tests/main_job/configure_main_job \
  download_client/shell/travokeclient download_copier/travokecopyfiles \
  configurator/ui/mervascoconfig till_bridge/halcyraeftsign till_bridge/ui/halcyraeftapp \
  simulators/switch_sim simulators/pinpad_sim simulators/serial_printer_sim \
  simulators/download_sim simulators/terminal_sim simulators/update_sim \
  simulators/tallomax_helper_sim simulators/till_sim; do
  if [ ! -x "$build/$program" ]; then
    echo "FAIL: $program is not built" >&2
    failed=1
    continue
  fi
  out=$(timeout 10 "$build/$program" --help 2>/dev/null)
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $program --help exited $status" >&2
    failed=1
  elif [ -z "$out" ]; then
    echo "FAIL: $program --help printed nothing on standard output" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "ok: every program answers --help"
exit "$failed"
