// The PIN-pad dialogue that the client conducts itself: open card, add
// amount, pre-online, the answer to the PIN-bypass question, close card and
// the fallback request.
// The PIN pad's protocol version decides how many fields a request has and
// how many a response must have; it is read from the shared configuration
// at each call.
#include <limits>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/code_tables.h"
#include "payment_client/record/payload/payload_fields.h"
#include "payment_client/record/payload/payload_packet.h"

namespace qvclient {
namespace {

using namespace PayloadFields;

constexpr int16_t kOpenCardResponseMinFields = 7;
constexpr int16_t kAddAmountResponseMinFields = 14;
// Only a response of exactly this many fields carries the numeric currency
// code.
constexpr size_t kAddAmountFieldsWithCurrency = 15;
constexpr int16_t kPreOnlineRequestFields = 3;
constexpr int16_t kCloseCardResponseMinFields = 26;
constexpr int16_t kFallbackRequestFields = 5;
// The last field of the clearing form of the fallback request.
constexpr char kClearFallbackMark[] = "W";

// The last field of the pre-online request: "0" asks for a refund's
// cryptogram, "1" for any other type's.
constexpr char kPreOnlineRefund[] = "0";
constexpr char kPreOnlineOther[] = "1";

// CVM results whose third byte (characters 5 and 6) is "01": the
// cardholder verification failed.
constexpr size_t kCvmResultsLength = 6;
constexpr std::string_view kCvmFailed = "01";

// The configuration is looked up again at every call, not cached, so a version change takes effect
// on the next packet. If there is no configuration, the call throws, and the Guard around each
// method turns that into result 1.
int32_t ProtocolVersion() {
  const QVClientParms* parms = QVClient::State().oParms.get();
  // As the tests show, the Guard reports this with code 30000 and the message
  // "TQVPayloadPacket.<method>() Failed - Object variable not set".
  if (parms == nullptr) throw common::RuntimeFailure("Object variable not set");
  return parms->lTallomaxProtocolVersion;
}

// Deduces const or non-const from the pointer, so builders get read-only extra data and parsers
// get writable extra data.
template <typename Extra>
Extra& Required(Extra* oExtraInfo) {
  if (oExtraInfo == nullptr) throw common::RuntimeFailure("Object variable not set");
  return *oExtraInfo;
}

// Only these three types ask the PIN pad for a refund's cryptogram, and they are the same three
// that make close card skip a chip card.
bool IsRefund(int32_t lTransactionType) {
  return lTransactionType == QVTRANSINFO_TT_REFUND ||
         lTransactionType == QVTRANSINFO_TT_PREAUTHREFUND ||
         lTransactionType == QVTRANSINFO_TT_FINALREFUND;
}

// Open card: 7 fields before 4.0, the force-online letter from 4.0, and an
// empty last field from 4.6.
int16_t OpenCardRequestFields(int32_t version) {
  // Example: 3.9 gives 7, 4.5 gives 8 and 4.6 gives 9. The ninth field is never assigned, so it
  // goes out empty.
  if (version < PROTOCOLVER_40) return 7;
  if (version < PROTOCOLVER_46) return 8;
  return 9;
}

// Add amount: an empty last field from 4.6.
int16_t AddAmountRequestFields(int32_t version) {
  // The twelfth field is never assigned, so a 4.6 request ends in a comma.
  return version < PROTOCOLVER_46 ? 11 : 12;
}

// Close card: the fuel validation results from 4.6.
int16_t CloseCardRequestFields(int32_t version) {
  // The fourth field carries the record's fuel validation results, which may be empty.
  return version < PROTOCOLVER_46 ? 3 : 4;
}

int16_t PreOnlineResponseMinFields(int32_t version) {
  if (version >= PROTOCOLVER_46) return 23;
  if (version == PROTOCOLVER_45) return 22;
  if (version == PROTOCOLVER_38) return 18;
  return 17;
}

// Per the tests, a sum that leaves 32 bits at any step fails, even if the final total would fit.
// For example, 2147483647 + 1 - 5 is refused.
std::string TotalAmountText(const QVClientTransInfo& t) {
  const std::optional<int32_t> total = TotalAmount(t);
  // The throw happens before JoinFields, so the caller's packet is never written.
  if (!total) throw common::RuntimeFailure(common::kRuntimeOverflow);
  return DecimalText(*total);
}

// An empty entry-method field leaves the value as it was. `Target` is the
// record's enumeration or the extra data's number.
template <typename Target>
void SetDataEntryIfGiven(const std::string& field, Target& target) {
  // An empty field skips the lookup entirely; any other text is mapped by the code table.
  if (!field.empty()) target = CodeTables::GetDataEntryTypeID(field);
}

}  // namespace

// The steps are: check the extra data, read the version, size the fields by version, fill them,
// then join.
int32_t TQVPayLoadPacket::BuildTxOpenCardRequest(const QVClientTransInfo& t,
                                                 const TQVExtraPacketData* oExtraInfo,
                                                 std::string& strPacket) {
  // A RuntimeFailure thrown inside the lambda becomes result 1 with code 30000, and the message
  // names this method and the reason.
  return common::Guard<int32_t>(
      kClassName, "BuildTxOpenCardRequest", error_code_, error_message_, 1, [&]() -> int32_t {
        // The extra data is checked before the configuration, so a missing extra pointer is
        // reported first.
        const TQVExtraPacketData& extra = Required(oExtraInfo);
        const int32_t version = ProtocolVersion();
        // Fields that are never assigned stay empty, which is how the 4.6 form gets its empty last
        // field.
        std::vector<std::string> f(OpenCardRequestFields(version));
        f[0] = DecimalText(extra.lCardReaderIndex);
        f[1] = CodeTables::GetDataEntryStr(t.lDataEntry);
        f[2] = CodeTables::GetTransTypeStr(t.lTransactionType, t.bTransactionCancelled);
        f[3] = t.strISOCode;
        f[4] = extra.strIsoCurrCodeNumeric;
        f[5] = DecimalText(t.lCurrencyExponent);
        // The amount sent is the total of sale, cash and gratuity, not the sale alone.
        f[6] = TotalAmountText(t);
        // Field 7 exists only from 4.0, so this guard matches the vector's size.
        if (version >= PROTOCOLVER_40) f[7] = CodeTables::GetForceOnlineStr(t.lForceOnline);
        // The packet is written only here, after every field has been built without a throw.
        return JoinFields(f, kTxOpenCardBuild, strPacket);
      });
}

// The record is changed only after the split succeeds, so a refused payload leaves it untouched.
// Fields beyond the seventh are ignored.
int32_t TQVPayLoadPacket::BreakOutTxOpenCardResponse(QVClientTransInfo& t,
                                                     const std::string& strPacket) {
  return common::Guard<int32_t>(kClassName, "BreakOutTxOpenCardResponse", error_code_,
                                error_message_, 1, [&]() -> int32_t {
                                  std::vector<std::string> f;
                                  // Break-out errors and too-few-fields errors get separate codes
                                  // (30097 and 30098 in the tests).
                                  if (SplitFields(strPacket, kOpenCardResponseMinFields,
                                                  kTxOpenCardSplit, kTxOpenCardShort, f) != 0)
                                    return 1;
                                  // Example: "C" gives tapped; an empty field keeps whatever entry
                                  // method the record held.
                                  SetDataEntryIfGiven(f[0], t.lDataEntry);
                                  t.strPAN = f[1];
                                  t.strTrack2Data = f[2];
                                  t.strEmvApplicationIdentifier = f[3];
                                  t.strEmvApplicationLabel = f[4];
                                  t.strEmvPreferredApplicationLabel = f[5];
                                  // An empty field gives the decide value, so unlike the entry
                                  // method, force-online is always overwritten.
                                  t.lForceOnline = CodeTables::GetForceOnlineTypeID(f[6]);
                                  return 0;
                                });
}

// This builds a fixed eleven fields before 4.6, and the date and time come from the local clock at
// build time.
int32_t TQVPayLoadPacket::BuildTxAddAmountRequest(const QVClientTransInfo& t,
                                                  const TQVExtraPacketData* oExtraInfo,
                                                  std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BuildTxAddAmountRequest", error_code_, error_message_, 1, [&]() -> int32_t {
        const TQVExtraPacketData& extra = Required(oExtraInfo);
        // Only the field count depends on the version; no other field here is conditional.
        std::vector<std::string> f(AddAmountRequestFields(ProtocolVersion()));
        f[0] = DecimalText(extra.lCardReaderIndex);
        f[1] = CodeTables::GetDataEntryStr(t.lDataEntry);
        f[2] = CodeTables::GetForceOnlineStr(t.lForceOnline);
        f[3] = CodeTables::GetTransTypeStr(t.lTransactionType, t.bTransactionCancelled);
        f[4] = t.strSaleAmount;
        f[5] = t.strCashAmount;
        f[6] = t.strGratuity;
        f[7] = t.strISOCode;
        f[8] = extra.strIsoCurrCodeNumeric;
        f[9] = DecimalText(t.lCurrencyExponent);
        // As the tests show, the format is year, month, day, hours, minutes and seconds run
        // together, e.g. "20250203090507".
        f[10] = LocalDateTimeNow();
        return JoinFields(f, kTxAddAmountBuild, strPacket);
      });
}

// This writes into both the record and the extra data, so it needs a writable extra pointer. A
// refused payload changes neither.
int32_t TQVPayLoadPacket::BreakOutTxAddAmountResponse(QVClientTransInfo& t,
                                                      TQVExtraPacketData* oExtraInfo,
                                                      const std::string& strPacket) {
  return common::Guard<int32_t>(kClassName, "BreakOutTxAddAmountResponse", error_code_,
                                error_message_, 1, [&]() -> int32_t {
                                  // The check happens before the split, so a null extra pointer
                                  // fails even when the payload is valid.
                                  TQVExtraPacketData& extra = Required(oExtraInfo);
                                  std::vector<std::string> f;
                                  if (SplitFields(strPacket, kAddAmountResponseMinFields,
                                                  kTxAddAmountSplit, kTxAddAmountShort, f) != 0)
                                    return 1;
                                  // The true entry method goes to the extra data and the reported
                                  // one to the record, and each keeps its old value if its field
                                  // is empty. Close card later compares the two.
                                  SetDataEntryIfGiven(f[1], extra.lTrueDataEntry);
                                  SetDataEntryIfGiven(f[0], t.lDataEntry);
                                  t.strPAN = f[2];
                                  t.strTrack2Data = f[3];
                                  t.strEmvApplicationIdentifier = f[4];
                                  t.strEmvApplicationLabel = f[5];
                                  t.strEmvPreferredApplicationLabel = f[6];
                                  // Fields 9, 11 and 12 are not read.
                                  t.strExpiryDate = f[10];
                                  // The response has no force-online field of its own: field 6
                                  // gives one only when it holds a single force-online letter.
                                  t.lForceOnline = CodeTables::GetForceOnlineTypeID(f[6]);
                                  t.strCardHolderName = f[7];
                                  t.strEmvPanSequenceNo = f[8];
                                  // With 14 or 16 fields, field 13 is ignored and the code already
                                  // in the extra data stays.
                                  if (f.size() == kAddAmountFieldsWithCurrency)
                                    extra.strIsoCurrCodeNumeric = f[13];
                                  return 0;
                                });
}

// The request always has three fields, whatever the protocol version.
int32_t TQVPayLoadPacket::BuildTxPreOnlineRequest(const QVClientTransInfo& t,
                                                  const TQVExtraPacketData* oExtraInfo,
                                                  std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BuildTxPreOnlineRequest", error_code_, error_message_, 1, [&]() -> int32_t {
        const TQVExtraPacketData& extra = Required(oExtraInfo);
        std::vector<std::string> f(kPreOnlineRequestFields);
        f[0] = DecimalText(extra.lCardReaderIndex);
        f[1] = DecimalText(extra.lFloorLimit);
        // Example: a refund with reader 1 and floor limit 5000 gives "1,5000,0", and a sale gives
        // "1,5000,1".
        f[2] = IsRefund(t.lTransactionType) ? kPreOnlineRefund : kPreOnlineOther;
        return JoinFields(f, kTxPreOnlineBuild, strPacket);
      });
}

// The version fixes both the minimum field count and which optional trailing fields may be read.
// Fields 0 to 16 are always present.
int32_t TQVPayLoadPacket::BreakOutTxPreOnlineResponse(QVClientTransInfo& t,
                                                      const std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutTxPreOnlineResponse", error_code_, error_message_, 1, [&]() -> int32_t {
        const int32_t version = ProtocolVersion();
        std::vector<std::string> f;
        // An unterminated quote fails at the break-out step before the count is checked.
        if (SplitFields(strPacket, PreOnlineResponseMinFields(version), kTxPreOnlineSplit,
                        kTxPreOnlineShort, f) != 0)
          return 1;
        // The CVM results are read twice: here to decide the verification, and below to be stored
        // as they are.
        const std::string& cvm_results = f[15];
        // The length is checked first, so substr(4, 2) always has its two characters. "1F0301"
        // gives none; "1F0302", or the seven-character "1F03010", leaves field 0 to decide.
        if (cvm_results.size() == kCvmResultsLength && cvm_results.substr(4, 2) == kCvmFailed) {
          t.lCustomerVerification = QVTRANSINFO_CV_NONE;
        } else {
          t.lCustomerVerification = CodeTables::GetCustomerVerificationTypeID(f[0]);
        }
        t.lForceOnline = CodeTables::GetForceOnlineTypeID(f[1]);
        t.lResponseCode = CodeTables::GetResponseCodeTypeID(f[2]);
        t.strEmvTerminalType = f[3];
        t.strEmvTransCryptogram = f[4];
        t.strEmvAip = f[5];
        t.strEmvAtc = f[6];
        t.strEmvUnpredictableNumber = f[7];
        t.strEmvTvr = f[8];
        t.strEmvCryptogramTransType = f[9];
        t.strEmvIad = f[10];
        t.strEmvApplicationIdentifier = f[11];
        t.strEmvDfName = f[12];
        t.strEmvAppVersion = f[13];
        t.strEmvCid = f[14];
        t.strEmvCvmr = f[15];
        SetDataEntryIfGiven(f[16], t.lDataEntry);
        // Fields past the end of the response are not read: the record
        // keeps what it held.
        auto take = [&](size_t index, std::string& target) {
          // Without the presence check, a 17-field response from 3.9 or 4.4 would index past the
          // end.
          if (const std::string* field = FieldIfPresent(f, index)) target = *field;
        };
        take(17, t.strTrack2Data);
        // Needs both the version and the field. Example: 3.7 with 19 fields reads field 17 but not
        // 18.
        if (version >= PROTOCOLVER_38) take(18, t.strAvailableOfflineSpend);
        if (version >= PROTOCOLVER_45) {
          take(19, t.strEmvTerminalCapabilities);
          take(20, t.strEmvFormFactor);
          take(21, t.strEmvCustExclusiveData);
          take(22, t.strEmvTransactionInfo);
        }
        return 0;
      });
}

// Takes no record and no packet, and always returns 0.
int32_t TQVPayLoadPacket::BuildTxAuthResponseRequest() {
  // Nothing to build: the packet is left as the caller passed it.
  return 0;
}

// This writes the record's response code as well as the packet, so a later close-card request
// sends the same answer.
int32_t TQVPayLoadPacket::BuildTxPinBypassResponse(QVClientTransInfo& t, std::string& strPacket,
                                                   const TQVExtraPacketData* oExtraInfo) {
  return common::Guard<int32_t>(
      kClassName, "BuildTxPinBypassResponse", error_code_, error_message_, 1, [&]() -> int32_t {
        // A null extra pointer throws here before the record is touched.
        t.lResponseCode = Required(oExtraInfo).bAllowPinBypass ? QVTRANSINFO_RC_AUTHORISED
                                                               : QVTRANSINFO_RC_DECLINED;
        // The packet is the single code-table string, with no joining. The tests show "A" when
        // bypass is allowed and "D" when it is not.
        strPacket = CodeTables::GetResponseCodeStr(t.lResponseCode);
        return 0;
      });
}

// The response code and auth source come from the record, so they reflect whatever the
// authorisation or PIN-bypass step left there.
int32_t TQVPayLoadPacket::BuildTxCloseCardRequest(const QVClientTransInfo& t,
                                                  const TQVExtraPacketData* oExtraInfo,
                                                  std::string& strPacket) {
  return common::Guard<int32_t>(kClassName, "BuildTxCloseCardRequest", error_code_, error_message_,
                                1, [&]() -> int32_t {
                                  const TQVExtraPacketData& extra = Required(oExtraInfo);
                                  const int32_t version = ProtocolVersion();
                                  std::vector<std::string> f(CloseCardRequestFields(version));
                                  f[0] = DecimalText(extra.lCardReaderIndex);
                                  f[1] = CodeTables::GetResponseCodeStr(t.lResponseCode);
                                  f[2] = CodeTables::GetAuthSourceStr(t.lAuthSource);
                                  // On 4.6 an empty results string still makes the field, giving a
                                  // trailing comma.
                                  if (version >= PROTOCOLVER_46) f[3] = t.strFuelValidationResults;
                                  return JoinFields(f, kTxCloseCardBuild, strPacket);
                                });
}

// Fields after the 26th are ignored. The skip rules below run after the split, so a skipped
// response must still be well formed.
int32_t TQVPayLoadPacket::BreakOutTxCloseCardResponse(QVClientTransInfo& t,
                                                      const std::string& strPacket,
                                                      const TQVExtraPacketData* oExtraInfo) {
  return common::Guard<int32_t>(
      kClassName, "BreakOutTxCloseCardResponse", error_code_, error_message_, 1, [&]() -> int32_t {
        // The extra data is needed for its true entry method, and a null pointer fails before the
        // split.
        const TQVExtraPacketData& extra = Required(oExtraInfo);
        std::vector<std::string> f;
        if (SplitFields(strPacket, kCloseCardResponseMinFields, kTxCloseCardSplit,
                        kTxCloseCardShort, f) != 0)
          return 1;
        // A chip refund, and a chip card that went on from its stripe, keep
        // the results they have: the PIN pad's close-card values are not
        // theirs.
        const bool chip_refund =
            t.lDataEntry == QVTRANSINFO_DE_DIPPED && IsRefund(t.lTransactionType);
        const bool chip_read_as_stripe =
            extra.lTrueDataEntry == QVTRANSINFO_DE_DIPPED && t.lDataEntry == QVTRANSINFO_DE_SWIPED;
        // Returns success without writing anything. The record's entry method is checked before
        // field 24 could change it.
        if (chip_refund || chip_read_as_stripe) return 0;
        t.lResponseCode = CodeTables::GetResponseCodeTypeID(f[0]);
        t.strEmvResponseCode = f[1];
        t.strEmvCryptogramAmount = f[2];
        t.strEmvCryptogramTransType = f[3];
        t.strEmvTerminalTransDate = f[4];
        t.strEmvTransCryptogram = f[5];
        t.strEmvAip = f[6];
        t.strEmvAtc = f[7];
        t.strEmvUnpredictableNumber = f[8];
        t.strEmvTvr = f[9];
        t.strEmvIad = f[10];
        t.strEmvAuc = f[11];
        t.strEmvCid = f[12];
        t.strEmvCvmr = f[13];
        t.strEmvApplicationIdentifier = f[14];
        t.strEmvDfName = f[15];
        t.strEmvAppVersion = f[16];
        t.strEmvTsi = f[17];
        t.strEmvTerminalType = f[18];
        t.strEmvTerminalCapabilities = f[19];
        t.strEmvIacDenial = f[20];
        t.strEmvIacOnline = f[21];
        t.strEmvIacDefault = f[22];
        // Example: in the tests "U" gives 6. An empty field would give the decide value.
        t.lForceOnline = CodeTables::GetForceOnlineTypeID(f[23]);
        // The entry method is written last, after the skip rules have read the old value.
        SetDataEntryIfGiven(f[24], t.lDataEntry);
        t.strTrack2Data = f[25];
        return 0;
      });
}

// Two forms share this method: the clearing form (when bClearFallback is set) and the query form,
// which sends amount, type, track data and packet type.
int32_t TQVPayLoadPacket::BuildTxFallbackRequest(const TQVExtraPacketData* oExtraInfo,
                                                 const QVClientTransInfo& t,
                                                 std::string& strPacket) {
  return common::Guard<int32_t>(
      kClassName, "BuildTxFallbackRequest", error_code_, error_message_, 1, [&]() -> int32_t {
        const TQVExtraPacketData& extra = Required(oExtraInfo);
        std::vector<std::string> f(kFallbackRequestFields);
        // This uses std::to_string, so a negative index such as -1 goes out as "-1".
        f[0] = std::to_string(extra.lCardReaderIndex);
        // The clearing form fills only fields 0 and 4 and leaves 1 to 3 empty, e.g. "-1,,,,W".
        if (extra.bClearFallback) {
          f[4] = kClearFallbackMark;
        } else {
          using common::MervascoString::SafeCLng;
          // Text that is not a number counts 0 in the tests: "1000" + "250" + "x" gives 1250. The
          // sum is taken in 64 bits, so only the final total is range-checked.
          const int64_t total = int64_t{SafeCLng(t.strSaleAmount)} + SafeCLng(t.strCashAmount) +
                                SafeCLng(t.strGratuity);
          // Example: 2147483000 + 1000 = 2147484000 exceeds the 32-bit maximum, so the build fails
          // and the packet keeps its old text.
          if (total > std::numeric_limits<int32_t>::max() ||
              total < std::numeric_limits<int32_t>::min())
            throw common::RuntimeFailure(common::kRuntimeOverflow);
          f[1] = std::to_string(total);
          // Passes false for cancellation, so a cancelled transaction gets the same type letter as
          // an uncancelled one, unlike in open card and add amount.
          f[2] = CodeTables::GetTransTypeStr(t.lTransactionType, false);
          f[3] = t.strTrack2Data;
          f[4] = extra.strPacketType;
        }
        // Both forms join the same five fields, so the clearing form's empty fields still produce
        // their commas.
        return JoinFields(f, kTxFallbackBuild, strPacket);
      });
}

}  // namespace qvclient
