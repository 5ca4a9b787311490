// The standin check on what the switch and the PIN pad answer: the switch's
// standin payload and, for a card read by the chip or tapped, the PIN pad's
// add-amount answer that gives the card's number and track.
//
// Input: a byte of choices (bits 0-1 the data entry: keyed, swiped, dipped,
// tapped; bits 2-3 the standin answer's packet type: standin, error,
// closed, or the next byte; bits 4-5 the same for the add-amount answer;
// bit 6 the standin exchange itself fails), a byte that is the packet type
// when chosen (and of an error packet's code), then, cut at NUL bytes, the card number, the track,
// the standin payload and the add-amount payload.
//
// The check answers in standin (1) exactly for a standin packet whose
// payload is anything but "A", not in standin (0) for "A", and otherwise
// fails (2) with a code. The transaction's record is only read. The
// request carries the card's track and number and nothing else, and no
// card number reaches the log in the clear.
#include <cstdint>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "fuzz/client_state.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/offline/standin_check.h"
#include "payment_client/record/trans_info.h"

namespace {

using qvclient::QVClientTransInfo;
using qvclient::TQvClientStandinCheck;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t choices = data[0];
  const std::vector<std::string> parts = fuzz::SplitInput(data + 2, size - 2, 4);
  const fuzz::ClientState client = fuzz::FreshClientState();
  client.parms->lTallomaxProtocolVersion = qvclient::PROTOCOLVER_45;

  QVClientTransInfo tx;
  tx.InitFields();
  tx.lDataEntry = static_cast<qvclient::QVTRANSINFO_DATAENTRY>(choices & 0x03);
  tx.lTransactionType = qvclient::QVTRANSINFO_TT_SALE;
  tx.strSaleAmount = "1250";
  tx.strISOCode = "GBP";
  tx.strPAN = parts[0];
  tx.strTrack2Data = parts[1];
  const bool from_pinpad = tx.lDataEntry != qvclient::QVTRANSINFO_DE_KEYED &&
                           tx.lDataEntry != qvclient::QVTRANSINFO_DE_SWIPED;

  if (from_pinpad) {
    const int32_t type =
        fuzz::PacketType((choices >> 4) & 0x03, TQvClientStandinCheck::kAddAmountPacket, data[1]);
    fuzz::QueueAnswer(*client.control, type, parts[3], fuzz::SwitchErrorCode(type, data[1]));
  }
  const int32_t standin_type =
      fuzz::PacketType((choices >> 2) & 0x03, TQvClientStandinCheck::kStandinPacket, data[1]);
  if ((choices & 0x40) != 0)
    fuzz::QueueTimeout(*client.control);
  else
    fuzz::QueueAnswer(*client.control, standin_type, parts[2],
                      fuzz::SwitchErrorCode(standin_type, data[1]));

  const QVClientTransInfo before = tx;
  TQvClientStandinCheck check;
  const int32_t result = check.DoStandInCheck(tx);
  fuzz::Expect(tx.strPAN == before.strPAN && tx.strTrack2Data == before.strTrack2Data &&
                   tx.lDataEntry == before.lDataEntry && tx.strSaleAmount == before.strSaleAmount,
               "the transaction's record is only read");
  fuzz::Expect(result >= 0 && result <= 2, "the check answers 0, 1 or 2");
  if (result == 2) {
    fuzz::Expect(check.lErrorCode() != 0, "a failed check sets its code");
  } else {
    fuzz::Expect((choices & 0x40) == 0 && standin_type == TQvClientStandinCheck::kStandinPacket,
                 "only a standin packet is an answer");
    fuzz::Expect(result == (parts[2] == "A" ? 0 : 1), "only \"A\" is not in standin");
  }

  // What went to the switch: the track and the number of the card.
  const auto& calls = client.control->calls;
  if (!calls.empty() && calls.back().packet_type == TQvClientStandinCheck::kStandinPacket) {
    std::vector<std::string> fields{check.strTrackData(), check.strPAN()};
    std::string expected;
    fuzz::Expect(common::CSVRecord().BuildPacket(fields, 2, expected) == 0 &&
                     calls.back().payload == expected,
                 "the request is the card's track and number");
    if (!from_pinpad)
      fuzz::Expect(check.strPAN() == tx.strPAN && check.strTrackData() == tx.strTrack2Data,
                   "a keyed or swiped card is sent as the till gave it");
  }
  const std::string log = fuzz::ClientLogText();
  fuzz::Expect(
      !fuzz::HoldsCardNumber(log, tx.strPAN) && !fuzz::HoldsCardNumber(log, check.strPAN()),
      "no card number in the log");
  return 0;
}
