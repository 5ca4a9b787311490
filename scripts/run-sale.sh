#!/usr/bin/env bash
# Runs the main job's road against the simulators of a build folder:
#
#   bash scripts/run-sale.sh BUILD_FOLDER
#
# Makes a new run folder under BUILD_FOLDER/sale-runs/ (folders 0750, files
# 0640 at most) and, in it:
#   - starts the peers, each with a ready file: switch_sim on a free loopback
#     port (it writes the switch's key file), pinpad_sim and
#     serial_printer_sim on new pseudo-terminals (named COM7 and COM9 through
#     EFT_SERIAL_DEVICES), download_sim on a free loopback port serving
#     tests/main_job/download/;
#   - puts in the configurator's program folder (client/) what an installer
#     puts there from tests/main_job/install/: the list of switches, the
#     payment client's and the download client's files (with the peers'
#     ports), the payment client's error filter (a link closed during an
#     authorisation is retried on a new connection and the switch asked for
#     the transaction's receipt information), the prepared key file of the
#     test switch, the merchant's offline card configuration;
#   - configure: the configurator's run with the wizard's choices of
#     tests/main_job/wizard_settings.ini (configure_main_job, no display),
#     which writes the add-in's settings (the till's password, given on its
#     standard input, into the store's owner-only secret file),
#     QvClientConfig.ini, the key file and the download profile;
#   - the bridge: halcyraeftapp on Qt's offscreen platform, from bridge/
#     with its config.xml (merchant, the add-in's report folder, the built
#     libMervascoCreditcard.so), on the run's settings; till_sim drives it:
#     a sale of 12.34, a refund of 2.50, a reprint of the last copies, an X
#     report and a Z report (the batch closed), each through the add-in's
#     card window without a click (chip card read by the PIN pad, PIN
#     verified, accepted on PIN verification, reports run at once); the
#     till's answers, copies and reports are in the summary; SIGTERM ends
#     the bridge, which must exit 0;
#   - main_job: the sale online, the sale offline and its upload at the next
#     start, the unattended sale through the add-in's non-GUI hook confirmed
#     by a second hook object from its record file;
#   - download: travokeclient runs profile 1 against download_sim;
#   - copy: travokecopyfiles puts the received fuel and offline card
#     configuration files in the payment client's folder.
# The bridge's and the till's endpoints live in a private folder of their
# own (0700, under /run/user/<uid> when that is the user's, else under
# /tmp), named by the run folder's link "runtime": socket paths are short,
# the run folder's path need not be.
# It prints one line per step with its outcome (a step after a failed one
# "not reached"), then where the run's files are (those that exist). Exits 0
# only when every step succeeded, otherwise 1 after naming the failed step
# with its code and text. Every wait is bounded; every peer and program it
# started is stopped by its process id on every way out, the ids listed in
# the run folder's "pids", and the endpoints' folder removed with them.
#
# Environment: EFT_RUN_STEP_SECONDS (the longest a program step may take,
# 60 by default), EFT_PEER_READY_SECONDS (the longest a peer may take to
# be ready, 10 by default), EFT_WIZARD_SETTINGS (the wizard's choices the
# configurator's run is given, tests/main_job/wizard_settings.ini by
# default), EFT_SWITCH_SCRIPT (the simulated switch's script, with
# @PASSWORD@ where the till's password goes, tests/main_job/switch.script
# by default).
set -uo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_FOLDER" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
fixtures="$root/tests/main_job"
step_seconds=${EFT_RUN_STEP_SECONDS:-60}
ready_seconds=${EFT_PEER_READY_SECONDS:-10}
wizard_settings=${EFT_WIZARD_SETTINGS:-$fixtures/wizard_settings.ini}
switch_script=${EFT_SWITCH_SCRIPT:-$fixtures/switch.script}
for program in simulators/switch_sim simulators/pinpad_sim simulators/serial_printer_sim \
  simulators/download_sim tests/main_job/main_job tests/main_job/configure_main_job \
  download_client/shell/travokeclient download_copier/travokecopyfiles; do
  if [ ! -x "$build/$program" ]; then
    echo "run-sale: $build/$program is not built" >&2
    exit 2
  fi
done

# Everything written here is private to the user.
umask 027
mkdir -p "$build/sale-runs"
run=$(mktemp -d "$build/sale-runs/run.XXXXXX")
chmod 0750 "$run"
client="$run/client"
peers="$run/peers"
mkdir -m 0750 "$client" "$peers"
: >"$run/pids"

# ---- processes ---------------------------------------------------------------

started_pids=()
last_pid=""
# The endpoints' runtime folder, once made (see the road below).
runtime=""

# Starts a program in the background with its output in LOG and the text of
# process_input (none when empty) on its standard input, through a pipe;
# records its process id in the run's "pids" and in last_pid.
process_input=""
start_process() {
  local name=$1 log=$2
  shift 2
  if [ -n "$process_input" ]; then
    printf '%s\n' "$process_input" | "$@" >"$log" 2>&1 &
  else
    "$@" </dev/null >"$log" 2>&1 &
  fi
  last_pid=$!
  started_pids+=("$last_pid")
  echo "$last_pid $name" >>"$run/pids"
}

# Stops every process started, by its id: TERM, at most five seconds' grace,
# then KILL; each is collected.
stop_all() {
  local pid deadline=$((SECONDS + 5)) alive
  for pid in "${started_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  while [ "$SECONDS" -le "$deadline" ]; do
    alive=0
    for pid in "${started_pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.05
  done
  for pid in "${started_pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  started_pids=()
  # Nothing serves the endpoints any more.
  [ -z "$runtime" ] || rm -rf -- "$runtime"
}
trap stop_all EXIT

# Waits until a peer has written its ready FILE, at most ready_seconds;
# prints the file's first line. Fails when the peer ends first or the time
# is up, saying which.
wait_ready() {
  local pid=$1 file=$2 name=$3 deadline=$((SECONDS + ready_seconds)) line
  while [ "$SECONDS" -le "$deadline" ]; do
    if [ -s "$file" ]; then
      read -r line <"$file"
      echo "$line"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$name ended before it was ready; see $peers/$name.log"
      return 1
    fi
    sleep 0.02
  done
  echo "$name was not ready within $ready_seconds seconds (timed out); see $peers/$name.log"
  return 1
}

# Runs a program step in the background under a time limit and waits for it;
# its output goes to LOG. Sets step_code (124: timed out).
step_code=0
run_bounded() {
  local name=$1 log=$2
  shift 2
  start_process "$name" "$log" timeout -k 5 "$step_seconds" "$@"
  wait "$last_pid"
  step_code=$?
}

# ---- the summary -------------------------------------------------------------

# The road's steps in their order; one that no outcome was recorded for is
# shown as not reached.
road_steps=(peers till configure bridge "bridge sale" "bridge refund" "bridge reprint"
  "bridge X report" "bridge Z report" "bridge stop" "online sale" "offline sale" upload
  unattended download copy)
declare -A step_lines=()
failed=""

# Records a step's outcome: NAME ok|FAILED|skipped DETAIL. The first failure
# is the one the run names at its end.
record_step() {
  local name=$1 outcome=$2 detail=$3
  step_lines[$name]=$(printf '  %-15s %-7s %s' "$name" "$outcome" "$detail")
  if [ "$outcome" = FAILED ] && [ -z "$failed" ]; then failed="$name: $detail"; fi
}

# Records a program step by its code: ok with DETAIL, or FAILED with the
# code and the text (a time-out named as such).
record_program_step() {
  local name=$1 detail=$2 text=$3
  if [ "$step_code" -eq 0 ]; then
    record_step "$name" ok "$detail"
  elif [ "$step_code" -eq 124 ] || [ "$step_code" -eq 137 ]; then
    record_step "$name" FAILED "code $step_code: timed out after $step_seconds seconds"
  else
    record_step "$name" FAILED "code $step_code: $text"
  fi
}

# Prints LABEL and those of the run's files and folders named (relative to
# the run folder) that exist, wrapped; nothing when none exists.
print_files() {
  local label=$1 line="" name
  shift
  for name in "$@"; do
    [ -e "$run/$name" ] || continue
    if [ -z "$line" ]; then
      line=$(printf '  %-14s%s' "$label" "$name")
    elif [ $((${#line} + ${#name} + 2)) -gt 78 ]; then
      echo "$line,"
      line=$(printf '%16s%s' "" "$name")
    else
      line+=", $name"
    fi
  done
  [ -z "$line" ] || echo "$line"
}

print_summary() {
  local name tills=() file
  for file in "$run"/peers/till-*.log; do tills+=("peers/${file##*/}"); done
  {
    echo "main job: run $run"
    for name in "${road_steps[@]}"; do
      if [ -n "${step_lines[$name]+set}" ]; then
        echo "${step_lines[$name]}"
      else
        printf '  %-15s %-7s %s\n' "$name" skipped "not reached"
      fi
    done
    [ -z "${step_lines[interrupted]+set}" ] || echo "${step_lines[interrupted]}"
    echo "files, under $run:"
    print_files logs client/QvClient.log client/mervascocreditcard.log client/MervascoConfig.log \
      client/TravokeClient.log client/TravokeCopyFiles.log configure.log halcyraeftapp.log \
      main_job.log travokeclient.log travokecopyfiles.log
    print_files bridge bridge/config.xml
    print_files receipts client/receipts/
    print_files reports client/reports/
    print_files received client/work/
    print_files transcripts peers/switch_sim.log peers/pinpad_sim.log peers/download_sim.log \
      peers/serial_printer_sim.log peers/printer.capture "${tills[@]}"
    print_files "process ids" pids
    if [ -z "$failed" ]; then
      echo "outcome: every step succeeded"
    else
      echo "outcome: FAILED at $failed"
    fi
  } | tee "$run/summary.txt"
}

# A signal ends the run: what ran is summed up, the step it stopped (the
# first without an outcome) failed with the signal, after every process is
# stopped.
on_signal() {
  trap - INT TERM HUP
  local name stopped=interrupted
  for name in "${road_steps[@]}"; do
    if [ -z "${step_lines[$name]+set}" ]; then
      stopped=$name
      break
    fi
  done
  record_step "$stopped" FAILED "code $1: the run was stopped by a signal"
  stop_all
  print_summary
  exit "$1"
}
trap 'on_signal 130' INT
trap 'on_signal 143' TERM HUP

# ---- the steps ---------------------------------------------------------------

password=""
switch_port=""
download_port=""
pinpad_device=""
printer_device=""

# The peers, each ready before the road begins. The switch's script gets the
# run's new password through a pipe, so no file of the run holds it.
start_peers() {
  local pid switch_pid pinpad_pid printer_pid download_pid
  mkdir -m 0750 "$peers/switch-key"
  start_process switch_sim "$peers/switch_sim.log" "$build/simulators/switch_sim" --port 0 \
    --script <(sed "s/@PASSWORD@/$password/" "$switch_script") \
    --key-file "$peers/switch-key" --ready-file "$peers/switch.ready"
  switch_pid=$last_pid
  start_process pinpad_sim "$peers/pinpad_sim.log" "$build/simulators/pinpad_sim" --serial \
    --version 4.5 --card "$fixtures/card.txt" --device-file "$peers/pinpad.device"
  pinpad_pid=$last_pid
  start_process serial_printer_sim "$peers/serial_printer_sim.log" \
    "$build/simulators/serial_printer_sim" --capture "$peers/printer.capture" \
    --device-file "$peers/printer.device"
  printer_pid=$last_pid
  start_process download_sim "$peers/download_sim.log" "$build/simulators/download_sim" \
    --port 0 --serve "$fixtures/download" --ready-file "$peers/download.ready"
  download_pid=$last_pid
  switch_port=$(wait_ready "$switch_pid" "$peers/switch.ready" switch_sim) &&
    pinpad_device=$(wait_ready "$pinpad_pid" "$peers/pinpad.device" pinpad_sim) &&
    printer_device=$(wait_ready "$printer_pid" "$peers/printer.device" serial_printer_sim) &&
    download_port=$(wait_ready "$download_pid" "$peers/download.ready" download_sim)
  local status=$?
  if [ "$status" -ne 0 ]; then
    record_step peers FAILED "code 1: ${switch_port}${pinpad_device}${printer_device}${download_port}"
    return 1
  fi
  # Every program of the road finds the PIN pad and the printer by these.
  export EFT_SERIAL_DEVICES="COM7=$pinpad_device;COM9=$printer_device"
  record_step peers ok "switch 127.0.0.1:$switch_port, PIN pad COM7=$pinpad_device, printer COM9=$printer_device, download service 127.0.0.1:$download_port"
}

# Copies an installed file into the program folder with the peers' ports and
# the program folder in place and the line ends the INI engine writes
# (CR LF).
install_file() {
  sed -e "s/@SWITCH_PORT@/$switch_port/g" -e "s/@DOWNLOAD_PORT@/$download_port/g" \
    -e "s|@PROGRAM_FOLDER@|$client/|g" -e 's/$/\r/' "$fixtures/install/$1" >"$client/$1"
}

# What the installer leaves in the configurator's program folder.
install_program_folder() {
  install_file connectioninfo.ini
  install_file QvClientConfig.ini
  install_file TravokeClient.ini
  install_file FilterError.ini
  # The prepared key file of the test switch (the configurator copies it).
  cp "$peers/switch-key/qvkeyfile.txt" "$client/qvkeyfile_test.txt"
  # The merchant's offline card configuration, from an earlier download.
  cp "$fixtures/offline_card_config.cfg" "$client/21234567.cfg"
  mkdir -m 0750 "$client/receipts" "$client/reports"
}

# The configurator's run, as the wizard's Finish makes it.
step_configure() {
  process_input=$password
  run_bounded configure_main_job "$run/configure.log" "$build/tests/main_job/configure_main_job" \
    --program-folder "$client" --settings "$wizard_settings"
  process_input=""
  record_program_step configure "the configurator's run wrote the settings, client/ its program folder" \
    "$(tail -n 1 "$run/configure.log")"
}

# The bridge's peers. The simulated till is no server: each bridge step
# runs till_sim with its own script (run_till below), so nothing is started
# here beyond the private runtime folder the bridge's and the till's
# endpoints share.
start_bridge_peers() {
  if [ -z "$runtime" ]; then
    record_step till FAILED "code 1: cannot make a private folder for the endpoints under $user_runtime or /tmp"
    return 1
  fi
  export XDG_RUNTIME_DIR="$runtime"
  record_step till ok "endpoints in $runtime/eft/ (the run folder's runtime), the till's steps run by till_sim"
}

bridge_pid=""
bridge_folder="$run/bridge"
merchant_name="Main Job Stores"

# The bridge's config.xml: the merchant's details, the add-in's report
# folder (its RPT_ files go to the till), the real add-in library, the print
# port on a loopback port of its own.
write_bridge_config() {
  local print_port
  print_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null) || print_port=0
  mkdir -m 0750 "$bridge_folder"
  cat >"$bridge_folder/config.xml" <<XML
<?xml version="1.0"?>
<CONFIG>
  <MERCHANT>
    <NAME>$merchant_name</NAME>
    <ADDRESS1>1 High Street</ADDRESS1>
    <ADDRESS2>Hightown</ADDRESS2>
    <ADDRESS3>HT1 1AA</ADDRESS3>
    <PHONE>01234 567890</PHONE>
  </MERCHANT>
  <REPORTS><REPORTDIR>$client/reports/</REPORTDIR></REPORTS>
  <ADDIN><LIBRARY>$build/addin/hooks/libMervascoCreditcard.so</LIBRARY></ADDIN>
  <PRINTPORT><ADDRESS>127.0.0.1</ADDRESS><PORT>$print_port</PORT></PRINTPORT>
</CONFIG>
XML
}

# Starts halcyraeftapp on Qt's offscreen platform in its folder and waits,
# at most ready_seconds, until it serves its endpoint.
start_bridge() {
  write_bridge_config
  LD_LIBRARY_PATH="$build/crypto_bridge${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    QT_QPA_PLATFORM=offscreen start_process halcyraeftapp "$run/halcyraeftapp.log" \
    bash -c 'cd "$1" && exec "$2"' bridge "$bridge_folder" "$build/till_bridge/ui/halcyraeftapp"
  bridge_pid=$last_pid
  local deadline=$((SECONDS + ready_seconds))
  while [ ! -S "$XDG_RUNTIME_DIR/eft/CastruneEFTApp" ]; do
    if ! kill -0 "$bridge_pid" 2>/dev/null; then
      record_step bridge FAILED "code 1: halcyraeftapp ended before it served its endpoint; see $run/halcyraeftapp.log"
      return 1
    fi
    if [ "$SECONDS" -gt "$deadline" ]; then
      record_step bridge FAILED "code 1: halcyraeftapp did not serve its endpoint within $ready_seconds seconds (timed out)"
      return 1
    fi
    sleep 0.02
  done
  record_step bridge ok "halcyraeftapp (offscreen) serves CastruneEFTApp with the add-in libMervascoCreditcard.so"
}

# SIGTERM ends the bridge, which must close and exit 0 within ten seconds.
stop_bridge() {
  local deadline=$((SECONDS + 10)) code
  kill -TERM "$bridge_pid" 2>/dev/null
  while kill -0 "$bridge_pid" 2>/dev/null && [ "$SECONDS" -le "$deadline" ]; do sleep 0.02; done
  if kill -0 "$bridge_pid" 2>/dev/null; then
    record_step "bridge stop" FAILED "code 124: halcyraeftapp did not end within 10 seconds of SIGTERM (timed out)"
    return 1
  fi
  wait "$bridge_pid"
  code=$?
  if [ "$code" -ne 0 ]; then
    record_step "bridge stop" FAILED "code $code: halcyraeftapp exited $code on SIGTERM; see $run/halcyraeftapp.log"
    return 1
  fi
  if [ -e "$XDG_RUNTIME_DIR/eft/CastruneEFTApp" ]; then
    record_step "bridge stop" FAILED "code 1: halcyraeftapp left its socket file behind"
    return 1
  fi
  record_step "bridge stop" ok "SIGTERM: halcyraeftapp exited 0, its endpoint closed"
}

# Runs one step of the till: till_sim with the script lines given, bounded;
# its transcript in peers/till-STEP.log. Records the step with the answers
# and the receipts and reports the till got; it fails unless till_sim got
# every answer and the answers are EXPECTED.
run_till() {
  local name=$1 file=$2 detail=$3 expected=$4
  shift 4
  printf '%s\n' "$@" >"$peers/till-$file.script"
  run_bounded till_sim "$peers/till-$file.log" "$build/simulators/till_sim" --name MainJobTill \
    --script "$peers/till-$file.script" --timeout "$step_seconds"
  local log="$peers/till-$file.log" answers receipts reports
  answers=$(grep -A1 '^result from ' "$log" | grep -v '^result from \|^--' | paste -sd ' ' -)
  receipts=$(grep -c '^receipt from ' "$log")
  reports=$(grep -c '^report from ' "$log")
  if [ "$step_code" -eq 0 ] && [ "$answers" != "$expected" ]; then
    step_code=1
  fi
  record_program_step "$name" "$detail: answer ${answers:-none}, $receipts receipt(s), $reports report(s) to the till" \
    "answer ${answers:-none}, expected $expected; $(tail -n 1 "$log"); see $log"
  [ "$step_code" -eq 0 ]
}

# The bridge's steps: halcyraeftapp with the real add-in, driven by the
# simulated till; every step's card window runs offscreen without a click.
run_bridge_steps() {
  start_bridge || return
  run_till "bridge sale" sale "12.34 GBP" "1|1234|0|0" "sale 12.34 1" &&
    run_till "bridge refund" refund "2.50 GBP" "1|250|0|0" "refund 2.50 2" &&
    run_till "bridge reprint" reprint "the last transaction's copies" "1|0|0|0" "reprint" &&
    run_till "bridge X report" xreport "X" "1|0|0|0" "report x" "wait-report" &&
    run_till "bridge Z report" zreport "Z, the batch closed" "1|0|0|0" "report z" "wait-report"
  local status=$?
  stop_bridge || return
  return "$status"
}

# The payment client's own day through main_job: the sale online, the sale
# offline and its upload, the unattended sale through the add-in's hook.
step_main_job() {
  LD_LIBRARY_PATH="$build/crypto_bridge${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    run_bounded main_job "$run/main_job.log" "$build/tests/main_job/main_job" --config "$client"
  local out failed_at="" line
  out=$(cat "$run/main_job.log")
  line=$(sed -n 's/^outcome: FAILED at //p' <<<"$out")
  if [ -n "$line" ]; then
    case "$line" in
      offline*) failed_at="offline sale" ;;
      upload*) failed_at=upload ;;
      unattended*) failed_at=unattended ;;
      *) failed_at="online sale" ;;
    esac
  elif [ "$step_code" -ne 0 ]; then
    failed_at="online sale"
    line="main_job ended with code $step_code; see $run/main_job.log"
    [ "$step_code" -eq 124 ] && line="timed out after $step_seconds seconds"
  fi
  local name detail reached=1
  for name in "online sale" "offline sale" upload unattended; do
    case "$name" in
      "online sale")
        detail="12.34 GBP: $(sed -n 's/^  sale  *//p' <<<"$out"); confirm $(sed -n 's/^  confirm  *//p' <<<"$out")" ;;
      "offline sale") detail="25.00 GBP: $(sed -n 's/^  offline sale  *[^:]*: //p' <<<"$out")" ;;
      upload) detail="$(sed -n 's/^  upload  *//p' <<<"$out")" ;;
      unattended) detail="15.00 GBP: $(sed -n 's/^  unattended  *\(sale of [^ ]* [A-Z]* \)\{0,1\}//p' <<<"$out" | paste -sd ',' - | sed 's/, */, /g')" ;;
    esac
    if [ "$name" = "$failed_at" ]; then
      record_step "$name" FAILED "$line"
      reached=0
    elif [ "$reached" -eq 1 ]; then
      record_step "$name" ok "$detail"
    else
      record_step "$name" skipped "not reached"
    fi
  done
  [ -z "$failed_at" ]
}

# The download of profile 1 by travokeclient from download_sim.
step_download() {
  run_bounded travokeclient "$run/travokeclient.log" "$build/download_client/shell/travokeclient" \
    -configfiledir "$client" -profileid 1
  local received
  received=$(cd "$client/work" 2>/dev/null && ls | paste -sd ' ' -)
  record_program_step download "profile 1 received into client/work/: $received" \
    "see $client/TravokeClient.log"
}

# travokecopyfiles puts the received files in place: the fuel configuration
# (type 1) and the offline card configuration named without the client id
# (type 3), in the payment client's folder.
step_copy_files() {
  local type
  for type in 1 3; do
    run_bounded travokecopyfiles "$run/travokecopyfiles.log" \
      "$build/download_copier/travokecopyfiles" -fromdir "$client/work" -todir "$client" \
      -filetype "$type" -logfile "$client/TravokeCopyFiles.log"
    [ "$step_code" -eq 0 ] || break
  done
  record_program_step copy "fuel and offline card configuration files put in client/" \
    "see $client/TravokeCopyFiles.log"
}

# ---- the road ----------------------------------------------------------------

# The endpoints' runtime folder (XDG_RUNTIME_DIR) of the bridge and the
# till: a socket's path is short, so it is a new private folder (0700) of
# the user's own /run/user/<uid> when there is one, else of /tmp, whatever
# the run folder's path. The run folder's "runtime" names it; stop_all
# removes it with the run's processes.
user_runtime="/run/user/$(id -u)"
if [ -d "$user_runtime" ] && [ ! -L "$user_runtime" ] && [ -O "$user_runtime" ] &&
  [ "$(stat -c %a "$user_runtime")" = 700 ]; then
  runtime=$(mktemp -d "$user_runtime/eft-sale.XXXXXX" 2>/dev/null) || runtime=""
fi
[ -n "$runtime" ] || runtime=$(mktemp -d /tmp/eft-sale.XXXXXX 2>/dev/null) || runtime=""
[ -z "$runtime" ] || ln -s "$runtime" "$run/runtime"

# A new password for the till each run; it stays in this shell.
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
export EFT_REGISTRY_ROOT="$run/registry"

road() {
  start_peers || return
  start_bridge_peers || return
  install_program_folder
  step_configure
  [ "$step_code" -eq 0 ] || return
  run_bridge_steps || return
  step_main_job || return
  step_download
  [ "$step_code" -eq 0 ] || return
  step_copy_files
}
road
stop_all
print_summary
[ -z "$failed" ]
