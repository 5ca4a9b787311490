// The offline card checks and transaction checks (DoCardChecks,
// DoTransactionChecks and the checks they run) on an offline card
// configuration and a transaction from outside the payment client, run
// through the offline state machine up to the completion, which is left
// out here (nothing is stored).
//
// Input: a byte picking the request (card enquiry, authorisation, save,
// limits enquiry, online card enquiry) with bit 3 asking for the chip
// automatically, then, cut at NUL bytes: the card configuration "M1.cfg";
// the transaction as "entry,type,mode,card number,track,expiry,sale,cash,
// currency,CV2 status,CV2,issue,start,date,time,application,force online";
// and up to three answers of the PIN pad, each a byte of packet type and
// its payload (an error packet's code picked by the payload's length).
//
// Every request answers one of its results, a failure with a code (but for
// the scheme's refusal of an entry other than keyed, swiped, dipped or
// tapped, which sets none). A transaction that passed its checks has a
// limits record and an acquirer record, a date of eight digits, a time of
// six and a currency of three characters; no card number reaches the log in
// the clear.
#include <cstdint>
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "common/mervasco_string.h"
#include "fuzz/client_state.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/key_exchange.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/trans_info.h"

namespace {

using common::MervascoString::SafeCLng;
using qvclient::QVClientTransInfo;
using qvclient::TQVExtraPacketData;
using qvclient::TQVOfflineTransaction;

// An error packet of the PIN pad carries the code of its error: one of those
// that let a card go on from its stripe, or another, by the payload's
// length.
constexpr int32_t kPinPadErrorCodes[] = {TQVOfflineTransaction::kSwipeOnTill,
                                         TQVOfflineTransaction::kSmartCardSilent,
                                         TQVOfflineTransaction::kPinPadTimedOut, 99001};

constexpr int32_t kRequests[] = {
    TQVOfflineTransaction::kCardEnquiry, TQVOfflineTransaction::kAuthorisation,
    TQVOfflineTransaction::kSave, TQVOfflineTransaction::kLimitsEnquiry,
    TQVOfflineTransaction::kOnlineCardEnquiry};

// The state machine with its completions left out; what the transaction
// checks passed is kept.
class Checks : public TQVOfflineTransaction {
 public:
  bool passed = false;
  QVClientTransInfo checked;
  TQVExtraPacketData checked_extra;

 protected:
  int32_t DoTransactionChecks(int32_t type, QVClientTransInfo& t,
                              TQVExtraPacketData& extra) override {
    const int32_t result = TQVOfflineTransaction::DoTransactionChecks(type, t, extra);
    if (result == 0) {
      passed = true;
      checked = t;
      checked_extra = extra;
    }
    return result;
  }
  int32_t CompleteNonChippedTransaction(int32_t, QVClientTransInfo&, TQVExtraPacketData&) override {
    return 0;
  }
  int32_t CompleteChippedTransaction(int32_t, QVClientTransInfo&, TQVExtraPacketData&) override {
    return 0;
  }
};

bool Digits(const std::string& text, size_t size) {
  if (text.size() != size) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t request = kRequests[(data[0] & 0x07) % 5];
  const std::vector<std::string> parts = fuzz::SplitInput(data + 1, size - 1, 5);
  const fuzz::ClientState client = fuzz::FreshClientState();
  client.parms->bOfflineAutoAskForChip = (data[0] & 0x08) != 0;
  client.parms->lTallomaxProtocolVersion = qvclient::PROTOCOLVER_45;
  fuzz::WriteScratchFile("M1.cfg", parts[0]);

  std::vector<std::string> f;
  int16_t count = 0;
  common::CSVRecord().BreakOutFields(f, count, parts[1]);
  f.resize(17);
  QVClientTransInfo tx;
  tx.InitFields();
  tx.lDataEntry = static_cast<qvclient::QVTRANSINFO_DATAENTRY>(SafeCLng(f[0]));
  tx.lTransactionType = static_cast<qvclient::QVTRANSINFO_TRANSTYPES>(SafeCLng(f[1]));
  tx.lTransactionMode = static_cast<qvclient::QVTRANSINFO_TRANSMODE>(SafeCLng(f[2]));
  tx.strPAN = f[3];
  tx.strTrack2Data = f[4];
  tx.strExpiryDate = f[5];
  tx.strSaleAmount = f[6];
  tx.strCashAmount = f[7];
  tx.strISOCode = f[8];
  tx.lCV2Status = static_cast<qvclient::QVTRANSINFO_CV2STATUS>(SafeCLng(f[9]));
  tx.strCVV = f[10];
  tx.strIssueNo = f[11];
  tx.strStartDate = f[12];
  tx.strTransactionDate = f[13];
  tx.strTransactionTime = f[14];
  tx.strEmvApplicationIdentifier = f[15];
  tx.lForceOnline = static_cast<qvclient::QVTRANSINFO_FORCEONLINE>(SafeCLng(f[16]));
  for (size_t i = 2; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    const std::string payload = parts[i].substr(1);
    const int32_t type = static_cast<uint8_t>(parts[i][0]);
    fuzz::QueueAnswer(*client.control, type, payload,
                      type == qvclient::key_exchange::kErrorPacketType
                          ? kPinPadErrorCodes[payload.size() % 4]
                          : 0);
  }
  const QVClientTransInfo given = tx;
  const std::string& given_pan = given.strPAN;
  const std::string& given_track = given.strTrack2Data;

  Checks checks;
  TQVExtraPacketData extra;
  const int32_t result = checks.ProcessRequest(request, tx, extra);
  fuzz::Expect(result >= 0 && result <= 5, "a request answers one of its results");
  // The scheme's refusal of an entry other than keyed, swiped, dipped or
  // tapped sets no error of its own.
  const bool entry_named = given.lDataEntry >= qvclient::QVTRANSINFO_DE_KEYED &&
                           given.lDataEntry <= qvclient::QVTRANSINFO_DE_TAPPED;
  if (result == 1 && entry_named) fuzz::Expect(checks.lErrorCode() != 0, "a failure sets a code");
  if (checks.passed) {
    const QVClientTransInfo& t = checks.checked;
    const TQVExtraPacketData& e = checks.checked_extra;
    fuzz::Expect(e.lLimitRecID >= 1 && e.lAcquirerRecID >= 1,
                 "checks pass only with a limits record and an acquirer record");
    fuzz::Expect(Digits(t.strTransactionDate, 8) && Digits(t.strTransactionTime, 6) &&
                     t.strISOCode.size() == 3,
                 "a checked transaction has its date, time and currency");
  }
  const std::string log = fuzz::ClientLogText();
  for (const std::string& pan : {given_pan, fuzz::TrackCardNumber(given_track), tx.strPAN,
                                 fuzz::TrackCardNumber(tx.strTrack2Data)})
    fuzz::Expect(!fuzz::HoldsCardNumber(log, pan), "no card number in the log");
  return 0;
}
