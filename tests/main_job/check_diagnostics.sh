#!/usr/bin/env bash
# The main job's programs and the simulators say why they fail:
#   - configure_main_job: a settings file that is missing or no file ends
#     it with 1, naming the file, before anything is written; a store
#     folder it cannot write ends it with 1, giving the store's reason, the
#     folder and EFT_REGISTRY_ROOT; a relative program folder is written
#     into the settings as the absolute folder it names from where it ran;
#   - main_job: with no switch to connect to, the client's error code and
#     text; with no password stored, the store it read and --password-file;
#   - download_sim --serve and update_sim --root naming a folder that is not
#     there: 2, naming it;
#   - tallomax_helper_sim under its own name: its usage and 2, recording
#     nothing.
# Everything is written in a temporary folder, removed at the end.
#
#   bash tests/main_job/check_diagnostics.sh BUILD_FOLDER
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_FOLDER" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures="$root/tests/main_job"
build=$(cd "$1" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/diagnostics.XXXXXX") || exit 1
trap 'rm -rf -- "$tmp"' EXIT
# As the programs find their current folder.
tmp=$(cd "$tmp" && pwd -P)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a program under a time limit with INPUT on its standard input; its
# standard output and error together in out, its exit status in status.
input=""
run() {
  out=$(printf '%s\n' "$input" | timeout 20 "$@" 2>&1)
  status=$?
}

# The last run ended with STATUS and said each TEXT.
expect() {
  local want=$1 what=$2 text
  shift 2
  [ "$status" -eq "$want" ] || fail "$what: exit status $status, not $want; it said: $out"
  for text in "$@"; do
    grep -qF -- "$text" <<<"$out" || fail "$what: it did not say \"$text\"; it said: $out"
  done
}

configure="$build/tests/main_job/configure_main_job"
main_job="$build/tests/main_job/main_job"
export EFT_REGISTRY_ROOT="$tmp/registry"
# No PIN pad: the name leads nowhere.
export EFT_SERIAL_DEVICES="COM7=$tmp/no-pinpad;COM9=$tmp/no-printer"
input=password

# --- configure_main_job ---------------------------------------------------------
for settings in "$tmp/missing.ini" "$tmp"; do
  run "$configure" --program-folder "$tmp/program" --settings "$settings"
  expect 1 "configure_main_job --settings $settings" "the settings file" "$settings"
  [ ! -e "$EFT_REGISTRY_ROOT" ] || fail "configure_main_job wrote the store before reading $settings"
done

: >"$tmp/a-file"
EFT_REGISTRY_ROOT="$tmp/a-file/registry" run "$configure" --program-folder "$tmp/program" \
  --settings "$fixtures/wizard_settings.ini"
expect 1 "configure_main_job with the store under a file" "$tmp/a-file/registry" EFT_REGISTRY_ROOT
grep -qE "cannot store the default password: [^ ;]" <<<"$out" ||
  fail "configure_main_job gave no reason the password could not be stored: $out"

# What the installer leaves in the program folder, the switch on a port
# where nothing listens (a free one; without python3, port 1, which no
# service takes), and a key file (a start that goes offline reads no
# further than that the key is there).
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null) ||
  port=1
program="$tmp/work/program"
mkdir -p "$program"
for file in connectioninfo.ini QvClientConfig.ini TravokeClient.ini FilterError.ini; do
  sed -e "s/@SWITCH_PORT@/$port/g" -e "s/@DOWNLOAD_PORT@/$port/g" \
    -e "s|@PROGRAM_FOLDER@|$program/|g" -e 's/$/\r/' "$fixtures/install/$file" >"$program/$file"
done
printf '[ENCRYPTION]\r\nRsaKey=%0276d\r\nRsaKeyExpiryDate=20991231\r\nRsaKeyIndex=1\r\n' 0 \
  >"$program/qvkeyfile_test.txt"
(cd "$tmp/work" && run "$configure" --program-folder program --settings "$fixtures/wizard_settings.ini" &&
  [ "$status" -eq 0 ]) || fail "configure_main_job --program-folder program did not succeed"
for line in "WorkingFolder=$program/work/" "LogFilePath=$program/"; do
  tr -d '\r' <"$program/TravokeClient.ini" | grep -qxF "$line" ||
    fail "TravokeClient.ini holds no $line after --program-folder program"
done
tr -d '\r' <"$program/QvClientConfig.ini" | grep -qxF "FilePath=\"$program/\"" ||
  fail "QvClientConfig.ini's log folder is not $program/ after --program-folder program"

# --- main_job -------------------------------------------------------------------
export LD_LIBRARY_PATH="$build/crypto_bridge${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
run "$main_job" --config "$program"
expect 1 "main_job against no switch" "the client started offline"
grep -qE "^outcome: FAILED at StartClient: [1-9][0-9]* [^ ]" <<<"$out" ||
  fail "main_job against no switch gave no code and text of the client: $out"

EFT_REGISTRY_ROOT="$tmp/empty-store" run "$main_job" --config "$program"
expect 1 "main_job without a stored password" "$tmp/empty-store/" --password-file

# --- the simulators -------------------------------------------------------------
run "$build/simulators/download_sim" --port 0 --serve "$tmp/no-such-folder"
expect 2 "download_sim --serve of no folder" "$tmp/no-such-folder"
run "$build/simulators/update_sim" --root "$tmp/no-such-folder"
expect 2 "update_sim --root of no folder" "$tmp/no-such-folder"

mkdir "$tmp/helpers"
cp "$build/simulators/tallomax_helper_sim" "$tmp/helpers/"
run "$tmp/helpers/tallomax_helper_sim" -verb stop -name tallomax
expect 2 "tallomax_helper_sim under its own name" "usage: svccontrol"
[ ! -e "$tmp/helpers/helpers.record" ] || fail "tallomax_helper_sim under its own name recorded its run"

echo "ok: the programs say why they fail"
