#!/usr/bin/env bash
# The main job end to end: scripts/run-sale.sh against BUILD_FOLDER must
# exit 0 with every step succeeded, and each step's outcome must show in the
# files of the run:
#   - configure: the add-in's settings, the password in the store's
#     owner-only secret file, QvClientConfig.ini with the switch and the PIN
#     pad's COM port, the key file, the download profile's folders;
#   - the bridge: the till's sale of 12.34, refund of 2.50 and reprint
#     answered "1|1234|0|0", "1|250|0|0", "1|0|0|0", each with the customer's
#     copy (card number masked) while it ran, the reprint's a duplicate of
#     the refund; the X and Z reports (the sale and the refund in their
#     totals) to the till as report messages and on the printer; the
#     merchant's copies on the serial printer, card number masked, each
#     with the paper cut after it; the bridge ended by SIGTERM with 0;
#   - the switch's transcript: one login per session, the four card
#     enquiries, one authorisation each of 2.50 and 15.00 and two of 12.34,
#     one save of the online sale, one confirmation each of 100100, 100101,
#     100234 and 100300, the reprint's fetch of the last record, the two
#     reports with their two lines each, one batch close, one upload
#     of the 25.00 sold offline, one logout per session;
#   - the client's log and files: login, enquiry, outcome, confirmation,
#     offline answer and upload lines; empty confirmation and offline
#     transaction files; the unattended sale's record marked confirmed;
#   - the download service saw one session, the files arrived byte for byte
#     and the copier put them in place (123-456.cfg as 123.cfg);
# then that no file under the run folder holds a Luhn-valid card number,
# track data or the run's password (but the store's secret file, which must
# be private to the user), that folders are 0750 and files 0640 at most,
# and that none of the process ids the run recorded is alive.
#
#   bash tests/main_job/check_suite.sh BUILD_FOLDER [link-drop]
#
# Without a variant the road runs from a build folder whose path is over 90
# characters, as a clone under a deep folder has: the programs it runs are
# copied there, in a private temporary folder (kept, and named, when a check
# fails; else removed).
#
# With "link-drop" the road runs with a fault: the switch drops the link in
# the middle of the refund's authorisation (refund_link_drop.script in
# place of the refund's session). The refund must still come to the outcome
# the switch holds: the client asks the switch for the transaction's receipt
# information on a new connection, the window confirms the refund as
# authorised, the till gets "1|250|0|0", and the confirmation file ends
# empty with the switch having seen the refund's confirmation once.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures="$root/tests/main_job"

tmp=""
kept=""
trap '[ -z "$tmp" ] || [ -n "$kept" ] || rm -rf -- "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$tmp" ]; then
    kept=1
    echo "the check's temporary folder is kept: $tmp" >&2
  fi
  exit 1
}

build=$1
variant=${2:-}
# Logins and receipt information requests the switch sees beyond the
# road's own.
extra_logins=0
extra_receipt_info=0
case "$variant" in
  "")
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/road.XXXXXX") || fail "no temporary folder"
    long="$tmp/a-build-folder-whose-path-is-longer-than-the-address-of-a-local-socket-may-be"
    while [ ${#long} -le 90 ]; do long+=x; done
    for file in simulators/switch_sim simulators/pinpad_sim simulators/serial_printer_sim \
      simulators/download_sim simulators/till_sim tests/main_job/main_job \
      tests/main_job/configure_main_job download_client/shell/travokeclient \
      download_copier/travokecopyfiles till_bridge/ui/halcyraeftapp \
      addin/hooks/libMervascoCreditcard.so crypto_bridge/libVanticrypt.so; do
      mkdir -p "$long/$(dirname "$file")" && cp "$1/$file" "$long/$file" ||
        fail "cannot copy $1/$file"
    done
    build=$long
    ;;
  link-drop)
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/link-drop.XXXXXX") || fail "no temporary folder"
    script="$tmp/switch.script"
    awk -v variant="$fixtures/refund_link_drop.script" '
      /^# refund begins$/ { print; while ((getline line < variant) > 0) print line; skip = 1; next }
      /^# refund ends$/ { skip = 0 }
      !skip' "$fixtures/switch.script" >"$script"
    grep -q "^drop$" "$script" || fail "the fault variant's script has no drop"
    export EFT_SWITCH_SCRIPT=$script
    extra_logins=1
    extra_receipt_info=1
    ;;
  *)
    echo "usage: $0 BUILD_FOLDER [link-drop]" >&2
    exit 2
    ;;
esac

out=$(bash "$root/scripts/run-sale.sh" "$build" 2>&1)
status=$?
printf '%s\n' "$out"
run=$(sed -n 's/^main job: run //p' <<<"$out")
[ -d "$run" ] || fail "the summary names no run folder"

# Nothing the run started may outlive it, whatever its outcome.
[ -s "$run/pids" ] || fail "the run recorded no process ids"
while read -r pid name; do
  ! kill -0 "$pid" 2>/dev/null || fail "$name (process $pid) is still running"
done <"$run/pids"
# The endpoints' private folder, which the run folder names, went with them.
[ -L "$run/runtime" ] || fail "the run folder does not name the endpoints' folder"
[ ! -e "$run/runtime" ] || fail "the endpoints' folder $(readlink "$run/runtime") outlived the run"

[ "$status" -eq 0 ] || fail "run-sale.sh exited $status"
grep -qx "outcome: every step succeeded" <<<"$out" || fail "not every step succeeded"
for step in peers till configure bridge "bridge sale" "bridge refund" "bridge reprint" \
  "bridge X report" "bridge Z report" "bridge stop" "online sale" "offline sale" upload \
  unattended download copy; do
  grep -q "^  $step  *ok  " <<<"$out" || fail "no successful step $step in the summary"
done

client="$run/client"
peers="$run/peers"
config="$client/QvClientConfig.ini"

# --- configure ---------------------------------------------------------------
hive="$run/registry/HKEY_LOCAL_MACHINE.hive"
secret="$run/registry/HKEY_LOCAL_MACHINE.secret"
grep -q "MervascoID=.*Main job switch" "$hive" || fail "no switch name among the add-in's settings"
grep -q "ComPort=.*COM7" "$hive" || fail "no PIN pad COM port among the add-in's settings"
! grep -q "QuorvanePassword" "$hive" || fail "the password is a plain value of the settings"
[ "$(stat -c %a "$secret")" = 600 ] || fail "the settings' secret file is not private to the user"
password=$(sed -n '/^\[SOFTWARE\\Mervasco\\ccaddin\]/,/^\[/s/^QuorvanePassword=sz://p' "$secret")
[ -n "$password" ] || fail "no password in the add-in's secret file"
switch_port=$(cat "$peers/switch.ready")
tr -d '\r' <"$config" | grep -qx "PortNo1=$switch_port" || fail "$config names no switch port"
tr -d '\r' <"$config" | grep -qx "TXComPort=7" || fail "$config names no PIN pad COM port"
tr -d '\r' <"$config" | grep -qx "MakeSecure=TRUE" || fail "$config makes no secure link"
cmp -s "$client/qvkeyfile.txt" "$peers/switch-key/qvkeyfile.txt" ||
  fail "the key file is not the test switch's"
tr -d '\r' <"$client/TravokeClient.ini" | grep -qx "WorkingFolder=$client/work/" ||
  fail "the download profile has no working folder"
grep -q "Ending Mervasco Configuration" "$client/MervascoConfig.log" ||
  fail "the configurator's log has no end of the run"

# --- the switch's transcript ---------------------------------------------------
transcript="$peers/switch_sim.log"
count() { grep -cE "^switch: opened [0-9.]+,[0-9]+,$1,Q,.*$2" "$transcript"; }
expect_count() {
  local n
  n=$(count "$1" "$2")
  [ "$n" -eq "$3" ] || fail "the switch saw $n of '$1' $2 (expected $3) in $transcript"
}
expect_count L "" $((8 + extra_logins))
expect_count C "" 4
expect_count A "" 4
expect_count A ",1234," 2
expect_count A ",250," 1
expect_count A ",1500," 1
expect_count S ",1234," 1
expect_count '\$' "" 4
expect_count '\$' ",100100," 1
expect_count '\$' ",100101," 1
expect_count '\$' ",100234," 1
expect_count '\$' ",100300," 1
expect_count z ",-1," $((1 + extra_receipt_info))
expect_count R "" 2
expect_count I "RPT[12]," 4
expect_count B "" 1
expect_count '!' ",2500," 1
# The dropped session ends without a logout.
expect_count o "" 8
! grep -q "^switch: mismatch" "$transcript" || fail "the switch saw a packet its script did not expect"

if [ "$variant" = link-drop ]; then
  grep -q "^switch: script drops the connection" "$transcript" || fail "the switch did not drop the link"
  # The refund's outcome came from the switch after the drop: the retry on a
  # new connection, the receipt information, the refund authorised and then
  # confirmed, between the card's dialogue and the reprint's login.
  refund=$(tr -d '\r' <"$client/QvClient.log" | sed -n '/TransactionType=Refund, Amount=250/,/TransactionReference=100101, AuthCode/p')
  for line in "Re-attempting after retry error" "logged in, Mode=Online" \
    "TRANSACTION WAS AUTHORISED. TransactionReference=100101"; do
    grep -qF "$line" <<<"$refund" || fail "the refund after the drop shows no '$line' in $client/QvClient.log"
  done
fi

# --- the bridge and the till -----------------------------------------------------
# Each step's transcript: the customer's copy (masked card) before the answer.
till_step() {
  local file="$peers/till-$1.log" answer=$2 kind=$3 copy
  [ -f "$file" ] || fail "no till transcript $file"
  grep -qxF "$answer" "$file" || fail "the till did not get $answer in $file"
  copy=$(sed -n '/^receipt from CastruneEFTApp/,/^result from /p' "$file")
  grep -q "CUSTOMER COPY" <<<"$copy" || fail "no customer copy before the answer in $file"
  grep -qE "^$kind"$'\r'"?\$" <<<"$copy" || fail "the copy in $file is no $kind"
  grep -qF "**** **** **** 0010" <<<"$copy" || fail "the copy in $file shows no masked card number"
  ! grep -q "NOT FROM THE BRIDGE" "$file" || fail "a message in $file came from another sender"
}
till_step sale "1|1234|0|0" SALE
till_step refund "1|250|0|0" REFUND
till_step reprint "1|0|0|0" REFUND
grep -q "DUPLICATE RECEIPT" "$peers/till-reprint.log" || fail "the reprint sent no duplicate"
# The reports reach the till from the report folder, with the day's totals.
for which in X Z; do
  file="$peers/till-$(tr XZ xz <<<"$which")report.log"
  grep -qx "1|0|0|0" "$file" || fail "the till did not get 1|0|0|0 for the $which report in $file"
  report=$(sed -n '/^report from CastruneEFTApp/,$p' "$file" | tr -d '\r')
  grep -q "CREDIT CARD $which-REPORT" <<<"$report" || fail "no $which report reached the till ($file)"
  grep -qE "^SALE +12\.34$" <<<"$report" || fail "the $which report shows no sale of 12.34 ($file)"
  grep -qE "^REFUND +-2\.50$" <<<"$report" || fail "the $which report shows no refund of 2.50 ($file)"
done
capture=$(tr -c '[:print:]\n' '.' <"$peers/printer.capture")
[ "$(grep -o "MERCHANT COPY" <<<"$capture" | wc -l)" -eq 3 ] ||
  fail "the printer did not print the three merchant copies (sale, refund, duplicate)"
[ "$(grep -oF "**** **** **** 0010" <<<"$capture" | wc -l)" -eq 3 ] ||
  fail "the merchant copies on the printer do not each show the masked card number"
grep -q "CREDIT CARD X-REPORT" <<<"$capture" || fail "the printer did not print the X report"
grep -q "CREDIT CARD Z-REPORT" <<<"$capture" || fail "the printer did not print the Z report"
# The paper cut of the settings (1D 56 01) after each merchant's copy (the
# wizard's choice) and each report (always).
cuts=$(od -An -v -tx1 "$peers/printer.capture" | tr -s ' \n' ' ' | grep -o "1d 56 01" | wc -l)
[ "$cuts" -eq 5 ] || fail "the printer's capture holds $cuts paper cuts (expected 3 copies' and 2 reports')"
grep -q "^  bridge stop  *ok  *SIGTERM: halcyraeftapp exited 0" <<<"$out" ||
  fail "the bridge did not exit 0 on SIGTERM"

# --- the client's log and files ------------------------------------------------
log="$client/QvClient.log"
grep -q "logged in, Mode=Online" "$log" || fail "no login line in $log"
grep -qF "CARD ENQUIRY SUCCEEDED. Card Scheme=VISA" "$log" || fail "no card enquiry line in $log"
grep -qF "TRANSACTION WAS AUTHORISED. TransactionReference=100234" "$log" ||
  fail "no authorised outcome line in $log"
grep -qF "TRANSACTION CONFIRMATION SUCCEEDED. TransactionReference=100234" "$log" ||
  fail "no confirmation line in $log"
grep -qF "[OFFLINE AUTH RSP : " "$log" || fail "no offline authorisation answer line in $log"
grep -qF "Offline transaction submission process finished." "$log" ||
  fail "no upload line in $log"
for file in QvClientConfirm.csv QvClientOfflineTrans.csv; do
  [ "$(tr -d '\r' <"$client/$file")" = "$(printf 'H,0\nT,0')" ] ||
    fail "$client/$file is not empty"
done
grep -q "^  unattended .*reference 0000100300_[0-9]\{8\}_[0-9]\{4\}" <<<"$out" ||
  fail "no reference of the unattended sale in the summary"
grep -q "^  unattended .*confirmed by a second hook object: response 1 (authorised)" <<<"$out" ||
  fail "no confirmation of the unattended sale in the summary"
ls "$client"/receipts/0000100300_*.rcpt.done >/dev/null 2>&1 ||
  fail "the unattended sale's record is not marked confirmed"
[ -f "$client/mervascocreditcard.log" ] || fail "no add-in log"

# --- the download and the copy -------------------------------------------------
[ "$(grep -c "^download_sim: session ended" "$peers/download_sim.log")" -eq 1 ] ||
  fail "the download service did not see exactly one session"
for file in "$fixtures"/download/*; do
  cmp -s "$file" "$client/work/$(basename "$file")" || fail "$(basename "$file") was not downloaded whole"
done
cmp -s "$fixtures/download/fuel.csv" "$client/fuel.csv" || fail "fuel.csv was not put in place"
cmp -s "$fixtures/download/123-456.cfg" "$client/123.cfg" || fail "123-456.cfg was not put in place as 123.cfg"

# --- no secret in the clear, nothing readable by others ------------------------
# A run of 13 to 19 digits standing alone whose Luhn check holds and which
# starts like a card number (3 to 6, or 2221 to 2720).
luhn_card() {
  local digits=$1 sum=0 i d len=${#1} double=0
  case "$digits" in
    [3-6]*) ;;
    222[1-9]* | 22[3-9]* | 2[3-6]* | 27[01]* | 2720*) ;;
    *) return 1 ;;
  esac
  for ((i = len - 1; i >= 0; i--)); do
    d=${digits:i:1}
    if [ "$double" -eq 1 ]; then
      d=$((d * 2))
      [ "$d" -gt 9 ] && d=$((d - 9))
    fi
    sum=$((sum + d))
    double=$((1 - double))
  done
  [ $((sum % 10)) -eq 0 ]
}
pan=$(sed -n 's/^pan=//p' "$fixtures/card.txt")
track=$(sed -n 's/^track2=//p' "$fixtures/card.txt")
while IFS= read -r -d '' file; do
  mode=$(stat -c %a "$file")
  [ $((8#$mode & 8#037)) -eq 0 ] || fail "$file is open to others (mode $mode)"
  for secret_text in "$pan" "$track"; do
    ! grep -aqF -- "$secret_text" "$file" || fail "$file holds the card's number or track"
  done
  if [ "$file" != "$secret" ]; then
    ! grep -aqF -- "$password" "$file" || fail "$file holds the till's password"
  fi
  ! grep -aqE '(^|[^0-9])[0-9]{12,19}=[0-9]{4}' "$file" || fail "$file holds track data"
  while read -r candidate; do
    candidate=${candidate//[!0-9]/}
    ! luhn_card "$candidate" || fail "$file holds a card number ($(cut -c1-6 <<<"$candidate")...)"
  done < <(grep -aoE '(^|[^0-9A-Za-z])[0-9]{13,19}([^0-9A-Za-z]|$)' "$file")
done < <(find "$run" -type f -print0)
while IFS= read -r -d '' folder; do
  mode=$(stat -c %a "$folder")
  [ $((8#$mode & 8#027)) -eq 0 ] || fail "$folder is open to others (mode $mode)"
done < <(find "$run" -type d -print0)
echo "ok: every step of the road succeeded and shows in the transcripts; no card data or password in the clear under $run; no process left running"
