#include "payment_client/record/payload/payload_packet.h"

#include <vector>

#include "common/csv_record.h"
#include "common/failure.h"
#include "payment_client/record/code_tables.h"

namespace qvclient {
namespace {

// Payload types of the layouts of this file.
constexpr int32_t kFallbackResponse = 23;
constexpr int32_t kNotifyConfirmRequest = 25;
constexpr int32_t kNothingToParse = 26;

constexpr int16_t kNotifyConfirmFields = 2;

}  // namespace

int32_t TQVPayLoadPacket::UnknownType() {
  error_code_ = kUnknownTypeError;
  error_message_ = kUnknownTypeText;
  return 1;
}

int32_t TQVPayLoadPacket::BuildPacket(int32_t lPayloadType, QVClientTransInfo& oTxInfo,
                                      std::string& strPayload, TQVExtraPacketData* oExtraInfo) {
  static_cast<void>(oExtraInfo);
  return common::Guard<int32_t>(kBuildClassName, "BuildPacket", error_code_, error_message_, 1,
                                [&]() -> int32_t {
                                  switch (lPayloadType) {
                                    case kNotifyConfirmRequest:
                                      return BuildTxNotifyConfirmRequest(oTxInfo, strPayload);
                                    default:
                                      return UnknownType();
                                  }
                                });
}

int32_t TQVPayLoadPacket::BreakOutPacket(int32_t lPayloadType, QVClientTransInfo& oTxInfo,
                                         const std::string& strPayload,
                                         TQVExtraPacketData* oExtraInfo) {
  static_cast<void>(oTxInfo);
  return common::Guard<int32_t>(kClassName, "BreakOutPacket", error_code_, error_message_, 1,
                                [&]() -> int32_t {
                                  switch (lPayloadType) {
                                    case kFallbackResponse:
                                      return BreakOutTxFallbackResponse(strPayload, oExtraInfo);
                                    case kNothingToParse:
                                      return 0;
                                    default:
                                      return UnknownType();
                                  }
                                });
}

int16_t TQVPayLoadPacket::BuildTxNotifyConfirmRequest(const QVClientTransInfo& oTxInfo,
                                                      std::string& strPayload) {
  return common::Guard<int16_t>(
      kClassName, "BuildTxNotifyConfirmRequest", error_code_, error_message_, 1, [&]() -> int16_t {
        std::vector<std::string> fields = {CodeTables::GetResponseCodeStr(oTxInfo.lResponseCode),
                                           oTxInfo.strAuthCode};
        common::CSVRecord csv;
        if (csv.BuildPacket(fields, kNotifyConfirmFields, strPayload) != 0) {
          error_code_ = kNotifyConfirmBuildError;
          error_message_ = kNotifyConfirmBuildText;
          return 1;
        }
        return 0;
      });
}

int32_t TQVPayLoadPacket::BreakOutTxFallbackResponse(const std::string& strPacket,
                                                     TQVExtraPacketData* oExtraInfo) {
  if (oExtraInfo == nullptr) throw common::RuntimeFailure("Object variable not set");
  oExtraInfo->lFallbackResponse = CodeTables::GetResponseCodeTypeID(strPacket);
  return 0;
}

QVTRANSINFO_RESPONSECODE TQVPayLoadPacket::GetResponseCodeTypeID(std::string_view strLetter) {
  return CodeTables::GetResponseCodeTypeID(strLetter);
}

QVTRANSINFO_AUTHSOURCE TQVPayLoadPacket::GetAuthSourceTypeID(std::string_view strDigit) {
  return CodeTables::GetAuthSourceTypeID(strDigit);
}

}  // namespace qvclient
