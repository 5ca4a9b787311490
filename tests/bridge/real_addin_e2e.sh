#!/usr/bin/env bash
# The bridge with the real add-in, as the main job runs it (offscreen, the
# settings that need no click), with every copy kept for the till instead of
# printed (PrintReceipts 126, the merchant's copies available to the till):
# the main job's road (scripts/run-sale.sh) on the wizard's choices changed
# so, then from the peers' transcripts:
#   - the sale of 12.34 and the refund of 2.50 each reach the switch as an
#     authorisation and a confirmation;
#   - the till receives both copies of each, the card number masked, while
#     it runs, then "1|1234|0|0" and "1|250|0|0";
#   - the reprint sends the last transaction's two copies again, as
#     duplicates, then "1|0|0|0";
#   - no process the run started is left.
#
#   bash tests/bridge/real_addin_e2e.sh BUILD_FOLDER
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e 's/^PrintReceipts=.*/PrintReceipts=126/' "$root/tests/main_job/wizard_settings.ini" \
  >"$work/wizard_settings.ini"
echo "MerchantReceiptsAvailableToClients=1" >>"$work/wizard_settings.ini"

out=$(EFT_WIZARD_SETTINGS="$work/wizard_settings.ini" bash "$root/scripts/run-sale.sh" "$1" 2>&1)
status=$?
printf '%s\n' "$out"
run=$(sed -n 's/^main job: run //p' <<<"$out")
[ -d "$run" ] || fail "the summary names no run folder"
while read -r pid name; do
  ! kill -0 "$pid" 2>/dev/null || fail "$name (process $pid) is still running"
done <"$run/pids"
[ "$status" -eq 0 ] || fail "run-sale.sh exited $status"

peers="$run/peers"
transcript="$peers/switch_sim.log"
for packet in 'A,Q,.*,1234,' '\$,Q,.*,100100,' 'A,Q,.*,250,' '\$,Q,.*,100101,'; do
  grep -qE "^switch: opened [0-9.]+,[0-9]+,$packet" "$transcript" ||
    fail "the switch saw no $packet in $transcript"
done

# The till's messages of a step in order, one a line: the kinds of the
# receipts with their copy, then the answer.
messages() {
  awk '/^receipt from CastruneEFTApp/ { kind = "receipt"; next }
       /^result from CastruneEFTApp/ { getline; print "answer " $0; next }
       kind == "receipt" && /MERCHANT COPY/ { print "merchant copy" }
       kind == "receipt" && /CUSTOMER COPY/ { print "customer copy" }
       kind == "receipt" && /\*\*\*\* \*\*\*\* \*\*\*\* 0010/ { print "masked" }' "$1" | tr -d '\r'
}
expect_messages() {
  local file="$peers/till-$1.log" got
  got=$(messages "$file" | paste -sd ';' -)
  [ "$got" = "$2" ] || fail "the till got '$got' in $file, expected '$3'"
}
expect_messages sale "masked;merchant copy;masked;customer copy;answer 1|1234|0|0" \
  "both masked copies, then 1|1234|0|0"
expect_messages refund "masked;merchant copy;masked;customer copy;answer 1|250|0|0" \
  "both masked copies, then 1|250|0|0"
expect_messages reprint "masked;merchant copy;masked;customer copy;answer 1|0|0|0" \
  "both copies again, then 1|0|0|0"
[ "$(grep -c "DUPLICATE RECEIPT" "$peers/till-reprint.log")" -eq 2 ] ||
  fail "the reprint's copies are not both duplicates"
grep -q "REFUND" "$peers/till-reprint.log" || fail "the reprint is not of the last transaction"
echo "ok: the sale and the refund reached the switch and the till got both masked copies of each, then the answers; the reprint sent both again"
