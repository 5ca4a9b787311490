// QVClientPinVerification: has the PIN entry device ask the cardholder for a
// PIN and compare it with a PIN hash the client supplies. VerifyFuelCardPin
// derives the PIN of a fuel card from its number and sends its hash. After a
// successful VerifyPin the result is kept as "LastPinEntry" in the
// [FUEL PROCESSING] section of the client configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVPINVERIFY_RESPONSECODE : int32_t {
  QVPINVERIFY_RC_PINCORRECT = 0,
  QVPINVERIFY_RC_PININCORRECT = 1,
  QVPINVERIFY_RC_PINBYPASSED = 2,
  QVPINVERIFY_RC_PINTIMEOUT = 3,
  QVPINVERIFY_RC_PINCANCELLED = 4,
};

class QVClientPinVerification {
 public:
  static constexpr FrameDescriptor kVerifyPinFrame{
      .row = &RequestClass("QVClientPinVerification", "VerifyPin"),
      .failure_class = "QVClientPinVerification",
      .failure_method = "VerifyPin",
      .offline = OfflineRule::kNoTest,
      .pinpad = PinPadRule::kTrueInTcpMode,
      .log_entry_failures = false,
  };
  // The same exchange; only the catch-all names the other method.
  static constexpr FrameDescriptor kVerifyFuelCardPinFrame = [] {
    FrameDescriptor d = kVerifyPinFrame;
    d.row = &RequestClass("QVClientPinVerification", "VerifyFuelCardPin");
    d.failure_method = "VerifyFuelCardPin";
    return d;
  }();

  static constexpr int32_t kBuildCode = 30215;
  static constexpr std::string_view kBuildText = "Failed building pin verification request packet";
  static constexpr int32_t kEmptyAnswerCode = 30216;
  static constexpr std::string_view kEmptyAnswerText =
      "Failed breaking out pin verification response payload packet";
  static constexpr int32_t kUnknownAnswerCode = 30217;
  static constexpr std::string_view kUnknownAnswerText =
      "Unknown response code in pin verification response payload packet";
  static constexpr int32_t kHashCode = 30037;

  // Where the result of the last VerifyPin is kept.
  static constexpr std::string_view kLastPinSection = "FUEL PROCESSING";
  static constexpr std::string_view kLastPinKey = "LastPinEntry";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientPinVerification>& Members();

  // 0 (lResponseCode() says how the entry went) or 1 with the error set.
  // Every call starts as "PIN incorrect", so a failure never reads as a
  // correct PIN. Failures of the entry checks (not started, not logged in,
  // link closed) are not logged; every later failure is, once.
  int32_t VerifyPin(int32_t lEntryAttempts, int32_t lMinPinlENgth, int32_t lMaxPinLength,
                    const std::string& strPinHash, bool bAllowPinBypass, int32_t lPinEntryTimeout);
  // VerifyPin with the hash of the PIN derived from the fuel card's number;
  // keeps no "LastPinEntry". Neither the PIN nor its hash is kept or logged.
  int32_t VerifyFuelCardPin(const std::string& strCardNumber, int32_t lEntryAttempts,
                            int32_t lMinPinlENgth, int32_t lMaxPinLength, bool bAllowPinBypass,
                            int32_t lPinEntryTimeout);
  // Reads an answer's letter into lResponseCode(): 0, or 1 with the error
  // set and lResponseCode() as it was.
  int32_t BreakOutPayLoad(std::string& strPayLoad);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  QVPINVERIFY_RESPONSECODE lResponseCode() const { return lResponseCode_; }

 private:
  // The steps both methods share; starts the call as "PIN incorrect".
  FrameSteps Steps();
  int32_t BuildPayload(int32_t lEntryAttempts, int32_t lMinPinlENgth, int32_t lMaxPinLength,
                       const std::string& strPinHash, bool bAllowPinBypass,
                       int32_t lPinEntryTimeout, std::string& payload);
  // The hash of the PIN of `strCardNumber`: 0, or 1 with the error set.
  int32_t FuelCardPinHash(const std::string& strCardNumber, std::string& hash);
  // Keeps lResponseCode() as "LastPinEntry": 0, or 1 with the error set.
  int32_t WriteLastPinEntry();

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  QVPINVERIFY_RESPONSECODE lResponseCode_ = QVPINVERIFY_RC_PINCORRECT;
};

}  // namespace qvclient
