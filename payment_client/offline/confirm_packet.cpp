/*
 * Converts a card-transaction confirmation between its properties, plus the EMV values held in the
 * record that oTxInfo points at, and comma-separated text built and split by common::CSVRecord.
 * Building sizes a field vector for the chosen form, fills the four head fields, copies EMV values
 * through tables of member pointers at fixed start positions, sets the fuel field and joins the
 * fields. Breaking out splits the text, checks the field count before assigning anything, and then
 * copies fields back through the same tables. Each public method runs its body through Run, so any
 * exception becomes an error code and a prefixed message with a return of 1, while expected
 * failures go through Fail.
 */
#include "payment_client/offline/confirm_packet.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/qvclient_module.h"

namespace qvclient {
namespace {

// The file form: 4 head fields, 13 EMV values, the fuel field and 6 more EMV values, so 4 + 13 + 1
// + 6 = 24.
constexpr int16_t kFileFields = 24;
// Positions 0 to 17 are written; nothing writes position 18, so the switch form always ends with
// an empty field.
constexpr int16_t kSwitchFields = 19;
// The PIN-pad form before protocol 4.4; from 4.4 PinPadFields adds one trailing field that stays
// empty.
constexpr int16_t kOldPinPadFields = 18;
// 4 head fields plus 13 EMV values; the fuel field at position 17 and the file-only values may be
// absent.
constexpr size_t kRequestMinFields = 17;
// A short response holds only the outcome, the referral number and the message; a full one adds
// the 14 values of kResponseEmv, so 3 + 14 = 17.
constexpr size_t kShortResponseFields = 3;
constexpr size_t kFullResponseFields = 17;

constexpr char kFuel[] = "P";
// Only an exact "O" counts as online; "o" or anything else reads as device-generated.
constexpr std::string_view kOnline = "O";

struct Letter {
  int32_t type;
  std::string_view letter;
};
// Used in both directions: a type missing from the table is written "C", and a letter missing from
// it reads as cancel, so the cancel type round-trips through the fallback. The letter match is
// case-sensitive.
constexpr Letter kLetters[] = {
    {QVCONFIRMTRANS_CT_AUTHORISE, "A"},
    {QVCONFIRMTRANS_CT_DECLINE, "D"},
    {TQvConfirmPacket::kPendingConfirmType, "H"},
};
constexpr std::string_view kCancelLetter = "C";

// Request fields 5 to 17 (positions 4 to 16): the EMV values that every form
// carries unless the system's own PIN pad read the card.
using EmvMember = std::string QVClientTransInfo::*;
constexpr EmvMember kRequestEmv[] = {
    &QVClientTransInfo::strEmvTransCryptogram,
    &QVClientTransInfo::strEmvTvr,
    &QVClientTransInfo::strEmvTsi,
    &QVClientTransInfo::strEmvIad,
    &QVClientTransInfo::strEmvCid,
    &QVClientTransInfo::strEmvApplicationLabel,
    &QVClientTransInfo::strEmvPreferredApplicationLabel,
    &QVClientTransInfo::strEmvAuc,
    &QVClientTransInfo::strEmvTerminalCapabilities,
    &QVClientTransInfo::strEmvIacDenial,
    &QVClientTransInfo::strEmvIacOnline,
    &QVClientTransInfo::strEmvIacDefault,
    &QVClientTransInfo::strEmvDfName,
};
// The 13 entries of kRequestEmv fill positions 4 to 16, ending just before kFuelField.
constexpr size_t kRequestEmvStart = 4;
constexpr size_t kFuelField = 17;
// Request fields 19 to 24 (positions 18 to 23): the file form only.
constexpr EmvMember kFileEmv[] = {
    &QVClientTransInfo::strEmvCryptogramAmount,
    &QVClientTransInfo::strEmvTerminalTransDate,
    &QVClientTransInfo::strEmvUnpredictableNumber,
    &QVClientTransInfo::strEmvAppVersion,
    &QVClientTransInfo::strEmvAtc,
    &QVClientTransInfo::strEmvAip,
};
// The 6 entries of kFileEmv fill positions 18 to 23, the last position of the 24-field file form.
constexpr size_t kFileEmvStart = 18;
// Response fields 4 to 17 (positions 3 to 16).
constexpr EmvMember kResponseEmv[] = {
    &QVClientTransInfo::strEmvCryptogramAmount,
    &QVClientTransInfo::strEmvTerminalTransDate,
    &QVClientTransInfo::strEmvAuc,
    &QVClientTransInfo::strEmvTerminalCapabilities,
    &QVClientTransInfo::strEmvIacDenial,
    &QVClientTransInfo::strEmvIacOnline,
    &QVClientTransInfo::strEmvIacDefault,
    &QVClientTransInfo::strEmvDfName,
    &QVClientTransInfo::strEmvUnpredictableNumber,
    &QVClientTransInfo::strEmvCid,
    &QVClientTransInfo::strEmvIad,
    &QVClientTransInfo::strEmvAppVersion,
    &QVClientTransInfo::strEmvAtc,
    &QVClientTransInfo::strEmvAip,
};
// The 14 entries of kResponseEmv fill positions 3 to 16, which is why a full response needs 17
// fields.
constexpr size_t kResponseEmvStart = 3;

// The throw is caught by Run, which reports this text after the calling method's prefix. It is
// called only where the record is needed, so the switch form of a card read by the system's own
// PIN pad works with no record.
QVClientTransInfo& Record(QVClientTransInfo* oTxInfo) {
  if (oTxInfo == nullptr) throw common::RuntimeFailure("Object variable not set");
  return *oTxInfo;
}

// The count filled by BreakOutFields is discarded; callers use fields.size() instead.
bool Split(const std::string& text, std::vector<std::string>& fields) {
  int16_t count = 0;
  return common::CSVRecord().BreakOutFields(fields, count, text) == 0;
}

// Reads the protocol version from the client's shared parameters and throws if they are not set;
// it is called only when building the PIN-pad form.
int16_t PinPadFields() {
  const QVClientParms* parms = QVClient::State().oParms.get();
  if (parms == nullptr) throw common::RuntimeFailure("Object variable not set");
  return parms->lTallomaxProtocolVersion >= PROTOCOLVER_44 ? kOldPinPadFields + 1
                                                           : kOldPinPadFields;
}

}  // namespace

std::string TQvConfirmPacket::ConfirmTypeLetter(int32_t lConfirmType) {
  for (const Letter& l : kLetters)
    if (l.type == lConfirmType) return std::string(l.letter);
  return std::string(kCancelLetter);
}

int32_t TQvConfirmPacket::ConfirmTypeFromLetter(std::string_view strLetter) {
  for (const Letter& l : kLetters)
    if (l.letter == strLetter) return l.type;
  return QVCONFRIMTRANS_CT_CANCEL;
}

// Returns 1, so a body can end with return Fail(...). On success neither the code nor the message
// is touched.
int32_t TQvConfirmPacket::Fail(int32_t code, std::string_view text) {
  error_code_ = code;
  error_message_ = text;
  return 1;
}

// Catches every exception type, so nothing thrown inside a body reaches the caller.
template <typename Body>
int32_t TQvConfirmPacket::Run(std::string_view failed_text, Body&& body) {
  try {
    return body();
  } catch (...) {
    error_code_ = common::kUnexpectedFailureCode;
    error_message_ = std::string(failed_text) + common::CurrentExceptionDescription();
    return 1;
  }
}

int32_t TQvConfirmPacket::BuildRequestPacket(std::string& strPacket, bool bConfirmFileRequest,
                                             bool bConfirmOnPed) {
  return Run(kBuildFailedText, [&]() -> int32_t {
    // The file flag is tested first, so passing both flags gives the 24-field form.
    const int16_t count = bConfirmFileRequest ? kFileFields
                          : bConfirmOnPed     ? PinPadFields()
                                              : kSwitchFields;
    // Every position starts empty; any field left unwritten is sent as an empty field.
    std::vector<std::string> f(count);
    f[0] = strClientID;
    f[1] = std::to_string(lTransRefNo);
    f[2] = ConfirmTypeLetter(lConfirmType);
    f[3] = strAuthCode;
    // The file form always carries these 13 values. The other forms carry them only when the card
    // was not read by the system's own PIN pad.
    if (bConfirmFileRequest || !bUsingMervascoReader) {
      const QVClientTransInfo& t = Record(oTxInfo);
      for (size_t i = 0; i < std::size(kRequestEmv); ++i)
        f[kRequestEmvStart + i] = t.*kRequestEmv[i];
    }
    // Position 17 exists in every form, since the smallest form has 18 fields.
    if (bFuelTransaction) f[kFuelField] = kFuel;
    if (bConfirmFileRequest) {
      const QVClientTransInfo& t = Record(oTxInfo);
      for (size_t i = 0; i < std::size(kFileEmv); ++i) f[kFileEmvStart + i] = t.*kFileEmv[i];
    }
    strPacket.clear();
    common::CSVRecord csv;
    if (csv.BuildPacket(f, count, strPacket) != 0) return Fail(kBuildError, kBuildText);
    return 0;
  });
}

int32_t TQvConfirmPacket::BreakOutRequestPacket(const std::string& strPacket) {
  return Run(kRequestFailedText, [&]() -> int32_t {
    QVClientTransInfo& t = Record(oTxInfo);
    std::vector<std::string> f;
    if (!Split(strPacket, f)) return Fail(kRequestSplitError, kRequestSplitText);
    if (f.size() < kRequestMinFields) return Fail(kRequestShortError, kRequestShortText);
    // The properties are set only after both checks pass, so a refused packet leaves them
    // unchanged.
    lConfirmType = ConfirmTypeFromLetter(f[2]);
    strClientID = f[0];
    lTransRefNo = common::MervascoString::SafeCLng(f[1]);
    strAuthCode = f[3];
    // An absent field 18 keeps the current flag; a present field that is not "P" clears it.
    if (f.size() > kFuelField) bFuelTransaction = f[kFuelField] == kFuel;
    // Always in range, because at least 17 fields means positions 4 to 16 exist.
    for (size_t i = 0; i < std::size(kRequestEmv); ++i) t.*kRequestEmv[i] = f[kRequestEmvStart + i];
    // Copies only the file-only values that are present. For example, a 19-field packet sets
    // strEmvCryptogramAmount from position 18 and leaves the other five as they were.
    for (size_t i = 0; i < std::size(kFileEmv) && kFileEmvStart + i < f.size(); ++i)
      t.*kFileEmv[i] = f[kFileEmvStart + i];
    return 0;
  });
}

int32_t TQvConfirmPacket::BreakOutResponsePacket(const std::string& strPacket) {
  return Run(kResponseFailedText, [&]() -> int32_t {
    // Fetched before splitting, so a missing record fails before any field is read.
    QVClientTransInfo& t = Record(oTxInfo);
    std::vector<std::string> f;
    if (!Split(strPacket, f)) return Fail(kResponseSplitError, kResponseSplitText);
    // Either the outcome alone or the outcome with every EMV value: a
    // response cut in between is refused whole.
    if (f.size() != kShortResponseFields && f.size() < kFullResponseFields)
      return Fail(kResponseShortError, kResponseShortText);
    t.lAuthSource = f[0] == kOnline ? QVTRANSINFO_AS_ONLINEAUTH : QVTRANSINFO_AS_DEVICEGENAUTH;
    t.strRefTelNo = f[1];
    t.strMessage = f[2];
    // Given the earlier check, more than 3 fields means at least 17, so positions 3 to 16 exist;
    // any fields past 17 are ignored.
    if (f.size() > kShortResponseFields) {
      for (size_t i = 0; i < std::size(kResponseEmv); ++i)
        t.*kResponseEmv[i] = f[kResponseEmvStart + i];
    }
    return 0;
  });
}

}  // namespace qvclient
