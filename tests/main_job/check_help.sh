#!/usr/bin/env bash
# Every program given answers --help with its usage on standard output and
# exit status 0, without starting anything.
#
#   bash tests/main_job/check_help.sh PROGRAM...
set -uo pipefail
failed=0
for program in "$@"; do
  if [ ! -x "$program" ]; then
    echo "FAIL: $program is not built" >&2
    failed=1
    continue
  fi
  out=$(timeout 10 "$program" --help 2>/dev/null)
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $program --help exited $status" >&2
    failed=1
  elif [ -z "$out" ]; then
    echo "FAIL: $program --help printed nothing on standard output" >&2
    failed=1
  fi
done
[ "$#" -gt 0 ] || { echo "FAIL: no program given" >&2; failed=1; }
[ "$failed" -eq 0 ] && echo "ok: each of the $# programs answers --help"
exit "$failed"
