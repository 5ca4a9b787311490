// QVClientPetrolProductEnquiry: which fuel products a fuel card may buy. The
// answer comes from the fuel configuration files alone (the fuel-card
// checks), with nothing sent to the switch; the product codes of the list
// are the till's own where "FuelProductMap.ini" maps them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payment_client/operations/request_frame.h"
#include "payment_client/record/trans_info.h"
#include "platform/automation/member_table.h"

namespace qvclient {

enum QVPETROLPRODUCT_DATAENTRY : int32_t {
  QVPETROLPRODUCT_DE_KEYED = 0,
  QVPETROLPRODUCT_DE_SWIPED = 1,
  QVPETROLPRODUCT_DE_DIPPED = 2,
};

class QVClientPetrolProductEnquiry {
 public:
  static constexpr FrameDescriptor kFrame{
      .row = &RequestClass("QVClientPetrolProductEnquiry", "ProductEnquiry"),
      .failure_class = "QVClientPetrolProductEnquiry",
      .failure_method = "ProductEnquiry",
  };

  static constexpr int32_t kFuelDisabledCode = 30232;
  static constexpr std::string_view kFuelDisabledText = "Client not enabled for fuel processing";
  // The information lines around the checks.
  static constexpr const char* kEnquiryLogFormat = "[OFFLINE FUEL PRODUCT ENQUIRY : {}]";
  static constexpr const char* kResponseLogFormat =
      "[OFFLINE FUEL PRODUCT RESPONSE : ProductCount={}, ProductInfo={}]";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientPetrolProductEnquiry>& Members();

  // The allowed-product list of the card into strProductInfo() and
  // lProductCount(): 0, or 1 with the error set and the outputs as they
  // were.
  int32_t ProductEnquiry();

  // The record the fuel-card checks read, made from the inputs: a keyed card
  // by its number and restriction code, a swiped one by its track, and any
  // other entry as a chip card with both.
  QVClientTransInfo CheckRecord() const;

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }
  const std::string& strProductInfo() const { return strProductInfo_; }
  int32_t lProductCount() const { return lProductCount_; }

  std::string strCardNumber;
  QVPETROLPRODUCT_DATAENTRY lDataEntry = QVPETROLPRODUCT_DE_KEYED;
  std::string strProductRestriction;
  std::string strTrackData;

 private:
  // The answer after the entry checks.
  int32_t Enquire();
  // The card as the log may show it.
  std::string MaskedCard() const;
  // The list with each mapped own product code replaced by the till's; the
  // list as it was when there is no map or anything fails.
  static std::string ConvertToThirdPartyCodes(const std::string& strProductInfo);

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  std::string strProductInfo_;
  int32_t lProductCount_ = 0;
};

}  // namespace qvclient
