// QVClientStartTransaction: tells the PIN entry device that a transaction
// begins, before the card is presented (currency, amounts, transaction type,
// merchant, language and the ways of card entry the till accepts), and
// learns whether it accepts the transaction and which ways of card entry it
// supports. PIN-pad applications older than protocol version 3.9 do not know
// the request; for them the answer is made here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "payment_client/record/trans_info_enums.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVSTARTTRANS_RESPONSECODE : int32_t {
  QVSTARTTRANS_RC_AUTHORISED = 0,
  QVSTARTTRANS_RC_DECLINED = 1,
};

class QVClientStartTransaction {
 public:
  static constexpr std::string_view kClassName = "QVClientStartTransaction";
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientStartTransaction", "StartTransaction"),
      .failure_class = kClassName,
      .failure_method = "StartTransaction",
      .offline = OfflineRule::kNoTest,
      .pinpad = PinPadRule::kTrueInTcpMode,
  };

  static constexpr int32_t kBreakOutCode = 30268;
  static constexpr std::string_view kBreakOutText =
      "Error breaking Tallomax start transaction packet";
  static constexpr std::string_view kOldProtocolLine =
      "Tallomax protocol version < 3.9, not doing StartTransaction request to ped";

  // The supported entry bits.
  static constexpr int32_t kKeyedBit = 1;
  static constexpr int32_t kSwipedBit = 2;
  static constexpr int32_t kDippedBit = 4;
  static constexpr int32_t kTappedBit = 8;
  // The POS feature that allows contactless cards, left out for a refund
  // unless contactless refunds are allowed.
  static constexpr int32_t kContactlessPosFeature = 268435456;

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientStartTransaction>& Members();

  // Announces the transaction: 0 with lResponseCode and the supported entry
  // types set (an accepted and a declined transaction alike), 1 with the
  // error set and both left as the previous call left them.
  int32_t StartTransaction(const std::string& strCurrencyCode, int32_t lSaleAmount,
                           int32_t lCashAmount, int32_t lGratuityAmount,
                           QVTRANSINFO_TRANSTYPES lTransactionType,
                           const std::string& strMerchantName,
                           const std::string& strMerchantAddress, const std::string& strLanguage,
                           bool bKeyedEntry, bool bSwipeEntry, bool bChipEntry, bool bTapEntry);
  // Whether the PIN entry device supports a way of card entry; the tapped,
  // none and any other value read the tapped bit.
  bool IsDataEntryTypeSupported(QVTRANSINFO_DATAENTRY lDataEntry) const;

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  QVSTARTTRANS_RESPONSECODE lResponseCode() const { return lResponseCode_; }

 private:
  struct Request {
    std::string currency;
    int32_t sale, cash, gratuity;
    QVTRANSINFO_TRANSTYPES type;
    std::string merchant_name, merchant_address, language;
    bool keyed, swiped, chip, tapped;
  };
  // The request record, its field count by the PIN pad's protocol version:
  // 0, or 1 with the error set.
  int32_t BuildPayload(const Request& request, std::string& payload);
  // The answer: 0, or 1 with the error set and the answer fields untouched.
  int32_t BreakOutPayload(const std::string& payload);

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  QVSTARTTRANS_RESPONSECODE lResponseCode_ = QVSTARTTRANS_RC_AUTHORISED;
  int32_t lSupportedEntryTypes_ = 0;
};

}  // namespace qvclient
