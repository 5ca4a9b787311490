/*
 * Sends PIN verification requests through the request frame. VerifyPin takes the PIN hash from the
 * caller; VerifyFuelCardPin derives it from the fuel-card PIN of a card number. Both start from
 * Steps, which presets the response code to incorrect and sets it back to incorrect when the frame
 * fails. Both then add a payload builder that joins six or seven fields, and an answer parser that
 * maps the first field's leading character to a response code. Only VerifyPin also writes the
 * result into the last-PIN entry of the client's configuration file.
 */
#include "payment_client/operations/qvclient_pin_verification.h"

#include <optional>
#include <vector>

#include "common/csv_record.h"
#include "common/encryption.h"
#include "common/failure.h"
#include "payment_client/cards/fuel_pin.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/payload/payload_fields.h"
#include "payment_client/record/trans_info.h"
#include "platform/ini_profile.h"

namespace qvclient {
namespace {

constexpr const char* kClassName = "QVClientPinVerification";
constexpr int32_t kSha1 = 0;

// The result of an answer's first field, by its first character; none for
// any other character or an empty field.
std::optional<QVPINVERIFY_RESPONSECODE> ResponseOfField(const std::string& field) {
  // Only the first character counts, so a field "AX" still reads as correct. An empty field
  // switches on '\0' and gives none.
  switch (field.empty() ? '\0' : field[0]) {
    case 'A':
      return QVPINVERIFY_RC_PINCORRECT;
    case 'D':
      return QVPINVERIFY_RC_PININCORRECT;
    case 'B':
      return QVPINVERIFY_RC_PINBYPASSED;
    case 'T':
      return QVPINVERIFY_RC_PINTIMEOUT;
    case 'C':
      return QVPINVERIFY_RC_PINCANCELLED;
    default:
      return std::nullopt;
  }
}

}  // namespace

int32_t QVClientPinVerification::BuildPayload(int32_t lEntryAttempts, int32_t lMinPinlENgth,
                                              int32_t lMaxPinLength, const std::string& strPinHash,
                                              bool bAllowPinBypass, int32_t lPinEntryTimeout,
                                              std::string& payload) {
  return common::Guard(kClassName, "BuildPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    // The PIN entry devices from protocol version 4.1 on take a seventh,
    // empty field.
    const bool seventh = QVClient::RequireParms().lTallomaxProtocolVersion >= PROTOCOLVER_41;
    std::vector<std::string> fields = {
        std::to_string(lEntryAttempts), std::to_string(lMinPinlENgth),
        std::to_string(lMaxPinLength),  strPinHash,
        bAllowPinBypass ? "Y" : "N",    std::to_string(lPinEntryTimeout),
    };
    // This appends an empty string, which is the empty seventh field.
    if (seventh) fields.emplace_back();
    const QVClient::WipeOnExit wipe(fields[3]);
    // A failed join reports the build error, and the payload is not used.
    if (PayloadFields::JoinRecord(fields, payload)) return 0;
    lErrorCode_ = kBuildCode;
    strErrorMessage_.assign(kBuildText);
    return 1;
  });
}

int32_t QVClientPinVerification::BreakOutPayLoad(std::string& strPayLoad) {
  return common::Guard(kClassName, "BreakoutPayload", lErrorCode_, strErrorMessage_, 1, [&] {
    std::vector<std::string> fields;
    int16_t count = 0;
    common::CSVRecord record;
    // An empty payload, a failed split and a record with no fields all report the empty-answer
    // error.
    if (strPayLoad.empty() || record.BreakOutFields(fields, count, strPayLoad) != 0 || count < 1) {
      lErrorCode_ = kEmptyAnswerCode;
      strErrorMessage_.assign(kEmptyAnswerText);
      return 1;
    }
    const std::optional<QVPINVERIFY_RESPONSECODE> response = ResponseOfField(fields[0]);
    if (!response) {
      lErrorCode_ = kUnknownAnswerCode;
      strErrorMessage_.assign(kUnknownAnswerText);
      return 1;
    }
    // The response code is set only for a recognised answer; otherwise it keeps the incorrect
    // value preset by Steps.
    lResponseCode_ = *response;
    return 0;
  });
}

int32_t QVClientPinVerification::WriteLastPinEntry() {
  const QVClientParms& parms = QVClient::RequireParms();
  // The trailing-backslash helper joins folder and file name, so a folder given with or without
  // its separator gives the same path.
  const std::string path =
      QVClient::gAddTrailingBackslash(parms.strConfigFileLocation) + parms.strConfigFileName;
  const platform::Status written = platform::WriteProfileString(
      kLastPinSection, kLastPinKey, std::to_string(lResponseCode_), path);
  if (written.ok()) return 0;
  // A failed write is reported as an unexpected failure of VerifyPin, the only method that calls
  // this.
  lErrorCode_ = common::kUnexpectedFailureCode;
  strErrorMessage_ = common::FailureText(kClassName, "VerifyPin", written.ToString());
  return 1;
}

FrameSteps QVClientPinVerification::Steps() {
  // A failed call never reads as a correct PIN.
  lResponseCode_ = QVPINVERIFY_RC_PININCORRECT;
  FrameSteps steps;
  // On the frame's failure path, parse_answer may already have set a parsed code before a later
  // step such as the profile write failed. This sets the code back to incorrect and passes the
  // result through unchanged.
  steps.map_failure = [this](int32_t result) {
    lResponseCode_ = QVPINVERIFY_RC_PININCORRECT;
    return result;
  };
  return steps;
}

int32_t QVClientPinVerification::VerifyPin(int32_t lEntryAttempts, int32_t lMinPinlENgth,
                                           int32_t lMaxPinLength, const std::string& strPinHash,
                                           bool bAllowPinBypass, int32_t lPinEntryTimeout) {
  FrameSteps steps = Steps();
  steps.build_payload = [&](std::string& payload) {
    return BuildPayload(lEntryAttempts, lMinPinlENgth, lMaxPinLength, strPinHash, bAllowPinBypass,
                        lPinEntryTimeout, payload);
  };
  // The answer is copied because BreakOutPayLoad takes a non-const reference.
  steps.parse_answer = [this](const std::string& payload) {
    std::string answer = payload;
    if (BreakOutPayLoad(answer) != 0) return 1;
    // The last-PIN entry is written only after a recognised answer.
    return WriteLastPinEntry();
  };
  return RunRequestFrame(kVerifyPinFrame, steps, lErrorCode_, strErrorMessage_);
}

int32_t QVClientPinVerification::FuelCardPinHash(const std::string& strCardNumber,
                                                 std::string& hash) {
  QVClientTransInfo record;
  // record.strPin receives the clear PIN from GetPin and is handed to WipeOnExit, as is the hash
  // string below.
  const QVClient::WipeOnExit wipe(record.strPin);
  record.strPAN = strCardNumber;
  TQvFuelPin pin;
  // A failed PIN lookup passes on TQvFuelPin's own code and text.
  if (pin.GetPin(record, TQvFuelPin::kMaxolAlgorithm) != 0) {
    lErrorCode_ = pin.lErrorCode();
    strErrorMessage_ = pin.strErrorMessage();
    return 1;
  }
  common::TEncryption encryption;
  // kSha1 selects the SHA-1 hash of the PIN that is sent in the hash field.
  if (encryption.GenerateHash(kSha1, record.strPin, hash) != 0) {
    // A failed hash takes this class's code but the encryption object's text.
    lErrorCode_ = kHashCode;
    strErrorMessage_ = encryption.strErrorMessage();
    return 1;
  }
  return 0;
}

int32_t QVClientPinVerification::VerifyFuelCardPin(const std::string& strCardNumber,
                                                   int32_t lEntryAttempts, int32_t lMinPinlENgth,
                                                   int32_t lMaxPinLength, bool bAllowPinBypass,
                                                   int32_t lPinEntryTimeout) {
  FrameSteps steps = Steps();
  steps.build_payload = [&](std::string& payload) {
    std::string hash;
    const QVClient::WipeOnExit wipe(hash);
    if (FuelCardPinHash(strCardNumber, hash) != 0) return 1;
    return BuildPayload(lEntryAttempts, lMinPinlENgth, lMaxPinLength, hash, bAllowPinBypass,
                        lPinEntryTimeout, payload);
  };
  steps.parse_answer = [this](const std::string& payload) {
    std::string answer = payload;
    // Unlike VerifyPin, the fuel-card path does not write the last-PIN entry.
    return BreakOutPayLoad(answer);
  };
  return RunRequestFrame(kVerifyFuelCardPinFrame, steps, lErrorCode_, strErrorMessage_);
}

const platform::automation::MemberTable<QVClientPinVerification>&
QVClientPinVerification::Members() {
  using namespace platform::automation;
  using C = QVClientPinVerification;
  // BreakOutPayLoad is also reachable late bound, beside the two verify methods; lResponseCode is
  // read-only.
  static const MemberTable<C> table = {
      Method<&C::VerifyPin>("VerifyPin"),
      Method<&C::VerifyFuelCardPin>("VerifyFuelCardPin"),
      Method<&C::BreakOutPayLoad>("BreakOutPayLoad"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
      ReadOnly<&C::lResponseCode>("lResponseCode"),
  };
  return table;
}

}  // namespace qvclient
