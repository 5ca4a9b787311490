#!/usr/bin/env bash
# The main job end to end: scripts/run-sale.sh against BUILD_FOLDER must
# exit 0 with the sale authorised, saved and confirmed and the sale offline
# approved and uploaded, leaving a client log with the login, card enquiry,
# outcome, confirmation, offline answer and upload lines, empty confirmation
# and offline transaction files, and
# neither the card's number or track nor the till's password in the clear;
# the simulators' transcripts beside it show the card masked too; and the
# download that follows received the fixture files byte for byte.
#
#   bash tests/main_job/check_sale.sh BUILD_FOLDER
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures="$root/tests/main_job"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

out=$(bash "$root/scripts/run-sale.sh" "$1" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 0 ] || fail "run-sale.sh exited $status"
grep -qx "outcome: sale authorised and saved" <<<"$out" || fail "no authorised and saved outcome"

log=$(sed -n 's/^  log  *//p' <<<"$out")
[ -f "$log" ] || fail "the summary names no client log"
work=$(dirname "$log")
grep -q "logged in, Mode=Online" "$log" || fail "no login line in $log"
grep -qF "CARD ENQUIRY SUCCEEDED. Card Scheme=VISA" "$log" || fail "no card enquiry line in $log"
grep -qF "TRANSACTION WAS AUTHORISED. TransactionReference=100234" "$log" ||
  fail "no authorised outcome line in $log"
grep -qF "TRANSACTION CONFIRMATION SUCCEEDED. TransactionReference=100234" "$log" ||
  fail "no confirmation line in $log"
grep -qx "  confirm       result 0, online indicator 1, records left 0" <<<"$out" ||
  fail "no confirmation in the summary"
confirm_file="$work/confirm/QvClientConfirm.csv"
[ "$(tr -d '\r' <"$confirm_file")" = "$(printf 'H,0\nT,0')" ] ||
  fail "the confirmation file $confirm_file is not empty"

grep -qF "[OFFLINE AUTH RSP : " "$log" || fail "no offline authorisation answer line in $log"
grep -q "^  offline sale .*response 1 (authorised).*offline reference 1," <<<"$out" ||
  fail "no offline sale approved in the summary"
grep -qF "Offline transaction submission process finished." "$log" ||
  fail "no upload line in $log"
grep -qx "  upload        records sent 1, records left 0" <<<"$out" ||
  fail "no upload in the summary"
offline_file="$work/offline/QvClientOfflineTrans.csv"
[ "$(tr -d '\r' <"$offline_file")" = "$(printf 'H,0\nT,0')" ] ||
  fail "the offline transaction file $offline_file is not empty"

grep -q "^  unattended    sale of 15.00 GBP through the non-GUI hook, reference 0000100300_[0-9]\{8\}_[0-9]\{4\}$" <<<"$out" ||
  fail "no unattended sale in the summary"
grep -qx "  unattended    confirmed by a second hook object: response 1 (authorised)" <<<"$out" ||
  fail "no confirmation of the unattended sale in the summary"
ls "$work"/receipts/0000100300_*.rcpt.done >/dev/null 2>&1 ||
  fail "the unattended sale's record is not marked confirmed"
addin_log="$work/mervascocreditcard.log"
[ -f "$addin_log" ] || fail "no add-in log $addin_log"

pan=$(sed -n 's/^pan=//p' "$fixtures/card.txt")
track=$(sed -n 's/^track2=//p' "$fixtures/card.txt")
password=$(cat "$work/till-password")
for secret in "$pan" "$track" "$password"; do
  [ -n "$secret" ] || fail "a secret to look for is empty"
  for file in "$log" "$addin_log" "$work/switch_sim.log" "$work/pinpad_sim.log" \
    "$work"/receipts/*; do
    ! grep -qF -- "$secret" "$file" || fail "$file holds card data or the password in the clear"
  done
done
downloaded=$(sed -n 's/^download: received in //p' <<<"$out")
[ -n "$downloaded" ] || fail "no download in the output"
for file in "$fixtures"/download/*; do
  cmp -s "$file" "$downloaded/$(basename "$file")" || fail "$(basename "$file") was not downloaded whole"
done
echo "ok: sale authorised and saved; no card data in the clear in $work; download received"
