// QVClientCardToken: has the switch store a card under a token, delete a
// stored card, or look up the token of a card.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVCARDTOKEN_ACTION : int32_t {
  QVCARDTOKEN_ACT_ADDNEWCARD = 0,
  QVCARDTOKEN_ACT_DELETECARD = 1,
  QVCARDTOKEN_ACT_LOOKUPCARD = 2,
};

class QVClientCardToken {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientCardToken", "TokenAction"),
      .failure_class = "QVClientCardToken",
      .failure_method = "TokenAction",
  };

  static constexpr int32_t kBuildCode = 30255;
  static constexpr std::string_view kBuildText = "Failed building card token payload";
  static constexpr int32_t kEmptyCode = 30256;
  static constexpr std::string_view kEmptyText = "Too few fields in card token payload response";

  static const platform::automation::MemberTable<QVClientCardToken>& Members();

  // 0 success (read strToken), 1 failure.
  int32_t TokenAction(const std::string& strCardNumber, const std::string& strExpiryDate,
                      QVCARDTOKEN_ACTION lAction);

  int32_t BuildPayload(const std::string& strCardNumber, const std::string& strExpiryDate,
                       QVCARDTOKEN_ACTION lAction, std::string& payload);
  // The whole answer is the token; an empty one fails and keeps the last.
  int32_t BreakOutPayload(const std::string& payload);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  const std::string& strToken() const { return strToken_; }

 private:
  std::string strToken_;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
