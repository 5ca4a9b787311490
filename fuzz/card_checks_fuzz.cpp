// The card checks on what a card, its track or the till gives: the card
// number's check digit, the issue number and the service code, each alone
// and through CardChecks with the card type's check bits.
//
// Input: a byte of check bits (the card type's), a byte whose low three
// bits are the expected issue-number length, next two the data entry
// (keyed, swiped, dipped, tapped) and the rest the transaction type; then,
// cut at NUL bytes, the card number, the issue number and the service code.
//
// The check digit passes exactly for a non-empty run of digits whose mod-10
// sum is right. Its refusal names a number of digits alone (the log masks
// it) and no other text, which could hold a card number the log would not
// see. An issue number passes only at the expected length. A service code
// refused for its form changes nothing; one read may only mark the card as
// a chip card (first digit 2 or 6) or force it online.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "payment_client/cards/card_checks.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {

class TQVCardChecksTestPeer {
 public:
  static int32_t Luhn(TQVCardChecks& c, const std::string& number) { return c.Luhn(number); }
  static int32_t IssueNumber(TQVCardChecks& c, const std::string& issue, int32_t length) {
    return c.IssueNumber(issue, length);
  }
  static int32_t ServiceCode(TQVCardChecks& c, QVClientTransInfo& t, const std::string& code) {
    return c.ServiceCode(t, code);
  }
};

}  // namespace qvclient

namespace {

using qvclient::QVClientTransInfo;
using qvclient::TQVCardChecks;
using Peer = qvclient::TQVCardChecksTestPeer;

// The mod-10 rule, counted here on its own.
bool LuhnValid(const std::string& number) {
  if (number.empty()) return false;
  int sum = 0;
  for (size_t i = 0; i < number.size(); ++i) {
    const char c = number[number.size() - 1 - i];
    if (c < '0' || c > '9') return false;
    int digit = c - '0';
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return sum % 10 == 0;
}

void CheckDigit(const std::string& number) {
  TQVCardChecks checks;
  const int32_t status = Peer::Luhn(checks, number);
  fuzz::Expect(status == (LuhnValid(number) ? 0 : 1), "the check digit passes by the mod-10 rule");
  if (status == 1) {
    const bool digits_only =
        !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    const std::string text(TQVCardChecks::kInvalidCardNumberText);
    fuzz::Expect(checks.lErrorCode() == TQVCardChecks::kInvalidCardNumberCode &&
                     checks.strErrorMessage() == (digits_only ? text + " '" + number + "'" : text),
                 "a refused number gives 2800 naming it only when it is digits alone");
  }
}

void Issue(const std::string& issue, int32_t length) {
  TQVCardChecks checks;
  const int32_t status = Peer::IssueNumber(checks, issue, length);
  fuzz::Expect(status == 0 || status == 1, "the issue number answers 0 or 1");
  if (status == 0)
    fuzz::Expect(static_cast<int32_t>(issue.size()) == length && !issue.empty(),
                 "an issue number passes at the expected length only");
  else
    fuzz::Expect(checks.lErrorCode() == TQVCardChecks::kInvalidIssueNumberCode,
                 "a refused issue number gives 4100");
}

void Service(const QVClientTransInfo& before, const std::string& code) {
  QVClientTransInfo t = before;
  TQVCardChecks checks;
  const int32_t status = Peer::ServiceCode(checks, t, code);
  fuzz::Expect(status == 0 || status == 1, "the service code answers 0 or 1");
  const bool formed = code.size() == 3;
  if (!formed)
    fuzz::Expect(status == (code.empty() ? 0 : 1) && t.lDataEntry == before.lDataEntry &&
                     t.lForceOnline == before.lForceOnline,
                 "a service code not of three characters is refused (or, empty, skipped) and "
                 "changes nothing");
  if (status == 1)
    fuzz::Expect(checks.lErrorCode() == TQVCardChecks::kInvalidServiceCodeCode ||
                     checks.lErrorCode() == TQVCardChecks::kCashbackNotAllowedCode ||
                     checks.lErrorCode() == TQVCardChecks::kCashAdvanceOnlyCode,
                 "a refused service code gives its own code");
  if (t.lDataEntry != before.lDataEntry)
    fuzz::Expect(formed && (code[0] == '2' || code[0] == '6') &&
                     t.lDataEntry == qvclient::QVTRANSINFO_DE_DIPPED,
                 "only a chip card's code marks the card dipped");
  if (t.lForceOnline != before.lForceOnline)
    fuzz::Expect(formed && t.lForceOnline == qvclient::QVTRANSINFO_FO_FORCE,
                 "a code only ever forces the card online");
}

// CardChecks on a card type whose check bits and issue-number length are
// the input's; every card of digits has that type.
void AllChecks(int32_t flags, int32_t length, const QVClientTransInfo& before,
               const std::string& code) {
  fuzz::WriteScratchFile(
      "M1.cfg",
      "[CARDRANGE]\r\n1=ANY,0,9,1,99,C,ANY\r\n[SCHEMERULES]\r\n1=ANY,31,15,66047,1,0\r\n"
      "[CARDTYPE]\r\n1=ANY,1," +
          std::to_string(length) + ",0,0," + std::to_string(flags) + "\r\n");
  qvclient::TQVCardConfiguration config;
  if (config.GetCardInfo(fuzz::ScratchFolder(), "M1", "C1", before.strPAN, before.strPAN, false,
                         false) != 0)
    return;
  for (const bool luhn_only : {true, false}) {
    QVClientTransInfo t = before;
    TQVCardChecks checks;
    const int32_t status = checks.CardChecks(luhn_only, t, config, code);
    fuzz::Expect(status == 0 || status == 1, "the card checks answer 0 or 1");
    if (status == 1) fuzz::Expect(checks.lErrorCode() != 0, "a refusal sets its code");
    const bool luhn = config.GetRecordCount(qvclient::CARDCFG_TBL_CARDTYPE) > 0 &&
                      (flags & TQVCardChecks::kCheckLuhn) != 0;
    if (luhn_only)
      fuzz::Expect(status == (luhn && !LuhnValid(before.strPAN) ? 1 : 0),
                   "the check digit alone decides a check of it alone");
    else if (luhn && !LuhnValid(before.strPAN))
      fuzz::Expect(status == 1, "a wrong check digit fails every check");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t flags = data[0];
  const int32_t length = data[1] & 0x07;
  const std::vector<std::string> parts = fuzz::SplitInput(data + 2, size - 2, 3);
  QVClientTransInfo t;
  t.InitFields();
  t.lDataEntry = static_cast<qvclient::QVTRANSINFO_DATAENTRY>((data[1] >> 3) & 0x03);
  t.lTransactionType = static_cast<qvclient::QVTRANSINFO_TRANSTYPES>((data[1] >> 5) % 11);
  t.strPAN = parts[0];
  t.strIssueNo = parts[1];
  t.strExpiryDate = "3012";
  t.strStartDate = "0101";

  CheckDigit(parts[0]);
  Issue(parts[1], length);
  Service(t, parts[2]);
  AllChecks(flags, length, t, parts[2]);
  return 0;
}
