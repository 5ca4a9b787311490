#!/usr/bin/env bash
# Runs the main job's card sale against the simulated switch and PIN pad of a
# build folder:
#
#   bash scripts/run-sale.sh BUILD_FOLDER
#
# Makes a fresh work folder under BUILD_FOLDER; starts switch_sim and
# pinpad_sim on free loopback ports (each writes its port to a ready file
# once it listens) with the script and card of tests/main_job/; has the
# switch write the client's key file there; writes QvClientConfig.ini for a
# secure TCP/IP link to the switch and the client's own TCP link to the PIN
# pad, with offline working on and the merchant's offline card configuration
# in the work folder; then runs main_job. After a good sale it downloads the
# files of tests/main_job/download/ from download_sim with travokeclient
# (a profile written into the work folder) and lists what arrived. The exit
# code is main_job's, else the download's. The client's log and the
# simulators' transcripts stay in the work folder; every simulator is
# stopped on every way out.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_FOLDER" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
fixtures="$root/tests/main_job"
for program in simulators/switch_sim simulators/pinpad_sim tests/main_job/main_job \
  simulators/download_sim download_client/shell/travokeclient; do
  if [ ! -x "$build/$program" ]; then
    echo "run-sale: $build/$program is not built" >&2
    exit 2
  fi
done

# Everything written here is private to the user: the till's password, the
# key file, the log.
umask 027
mkdir -p "$build/sale-runs"
work=$(mktemp -d "$build/sale-runs/sale.XXXXXX")
chmod 0750 "$work"

switch_pid=""
pinpad_pid=""
download_pid=""
stop_peers() {
  local pid
  for pid in $switch_pid $pinpad_pid $download_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  switch_pid=""
  pinpad_pid=""
  download_pid=""
}
trap stop_peers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Waits until the program `pid` has written its port to `file`, at most ten
# seconds; prints the port. Fails at once when the program ends instead.
ready_port() {
  local pid=$1 file=$2 name=$3 deadline=$((SECONDS + 10)) port
  while [ "$SECONDS" -le "$deadline" ]; do
    if [ -s "$file" ]; then
      read -r port <"$file"
      echo "$port"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run-sale: $name ended before it listened; see $work/$name.log" >&2
      return 1
    fi
    sleep 0.02
  done
  echo "run-sale: $name did not listen within 10 seconds; see $work/$name.log" >&2
  return 1
}

# A new password for the till each run: the switch's script gets it, and
# main_job reads it from a file only the user can read.
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
(
  umask 077
  printf '%s\n' "$password" >"$work/till-password"
)
sed "s/@PASSWORD@/$password/" "$fixtures/switch.script" >"$work/switch.script"

"$build/simulators/switch_sim" --port 0 --script "$work/switch.script" --key-file "$work" \
  --ready-file "$work/switch.ready" >"$work/switch_sim.log" 2>&1 &
switch_pid=$!
"$build/simulators/pinpad_sim" --port 0 --version 4.5 --card "$fixtures/card.txt" \
  --ready-file "$work/pinpad.ready" >"$work/pinpad_sim.log" 2>&1 &
pinpad_pid=$!
switch_port=$(ready_port "$switch_pid" "$work/switch.ready" switch_sim)
pinpad_port=$(ready_port "$pinpad_pid" "$work/pinpad.ready" pinpad_sim)

# The local confirmation file's folder.
mkdir -m 0750 "$work/confirm"

# The merchant's offline card configuration, and the folder of the offline
# files (the card configuration, the running totals and the offline
# transactions).
mkdir -p "$work/offline"
cp "$fixtures/offline_card_config.cfg" "$work/offline/21234567.cfg"

config="$work/QvClientConfig.ini"
cat >"$config" <<EOF
[OPERATING MODE]
Mode=0
[CLIENT INFO]
MerchantID=21234567
ClientID=101
[TCPIP COMMUNICATIONS]
IPAddress1=127.0.0.1
PortNo1=$switch_port
IPAddress2=127.0.0.1
PortNo2=$switch_port
IPAddress3=127.0.0.1
PortNo3=$switch_port
[TIMEOUTS AND ATTEMPTS]
ConnectTimeout=5
ConnectAttempts=1
PingTimeout=5
PublicKeyTimeout=10
SessionKeyTimeout=10
LoginTimeout=10
LogoutTimeout=10
CardEnquiryTimeout=10
AuthTransactionTimeout=30
SaveTransactionTimeout=10
CancelTransactionTimeout=10
ConfirmTransactionTimeout=10
ReceiptInfoTimeout=10
CardReaderStatusTimeout=10
MaxReadTimeout=30
[LOG FILE INFO]
FilePath=$work
FileName=QvClient.log
Enabled=TRUE
LogControlPackets=TRUE
LogProcessingPackets=TRUE
[ENCRYPTION]
Type=3
KeyFileLocation=$work
MakeSecure=TRUE
[TALLOMAX]
InternalComms=TRUE
IPAddress=127.0.0.1
PortNo=$pinpad_port
GeneralTimeout=10
ConnectionAttempts=1
ConnectionTimeout=5
ConnectionMode=1
TXOperatingMode=0
OfflineModeEnabled=TRUE
ConfigFileLocation=$work/offline
TransFileLocation=$work/offline
[TRANSACTION CONFIRMATION]
LocalConfirmationEnabled=TRUE
ConfirmFileLocation=$work/confirm
[PROTOCOLVERSION]
TallomaxVersion=4.5
EOF
# The INI engine's lines end CR LF.
sed -i 's/$/\r/' "$config"

# The client loads the crypto bridge by name. Its library's run path names
# the bridge's folder, but a sanitizer build's loader does not look there
# for a library the client opens itself, so the folder is named here too.
status=0
LD_LIBRARY_PATH="$build/crypto_bridge${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  "$build/tests/main_job/main_job" --config "$work" --password-file "$work/till-password" ||
  status=$?

# The download: download_sim serves the fixture folder, travokeclient runs
# profile 1 unattended and receives it into the work folder's download/.
if [ "$status" -eq 0 ]; then
  "$build/simulators/download_sim" --port 0 --serve "$fixtures/download" \
    --ready-file "$work/download.ready" >"$work/download_sim.log" 2>&1 &
  download_pid=$!
  download_port=$(ready_port "$download_pid" "$work/download.ready" download_sim)
  cat >"$work/TravokeClient.ini" <<EOF
[GENERAL]
Profilecount=1
[PROFILE_1]
ProfileName=Main job
Mode=0
WorkingFolder=$work/download
PlatformName=VX520
DownloadType=F
ApplicationID=EFTAPP
TerminalID=T0001
BlockSize=1000
LogFilePath=$work
LogFileName=TravokeClient.log
LoggingEnabled=TRUE
ServerIPAddress1=127.0.0.1
ServerPortNo1=$download_port
ConnectAttempts=1
ServerConnectTimeout=5
ReadPacketAttempts=3
SendPacketAttempts=3
CharTimeout=5
ReadPacketTimeout=10
EOF
  sed -i 's/$/\r/' "$work/TravokeClient.ini"
  "$build/download_client/shell/travokeclient" -configfiledir "$work" -profileid 1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "download: received in $work/download"
    for file in "$work/download"/*; do
      printf '  %-12s %6d bytes\n' "$(basename "$file")" "$(stat -c %s "$file")"
    done
  else
    echo "download: failed; see $work/TravokeClient.log" >&2
  fi
fi
stop_peers
echo "simulator transcripts: $work/switch_sim.log, $work/pinpad_sim.log, $work/download_sim.log"
exit "$status"
