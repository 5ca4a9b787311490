// The switch's side of a card authorisation for the add-in's end-to-end
// tests: the request's fields and an answer built as the switch sends it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"

namespace ccaddin::testing {

using namespace qvclient;

using qvclient::testing::Fields;

// Fields of the authorisation request.
enum RequestField : size_t {
  kType = 2,
  kMode = 4,
  kCurrency = 6,
  kDccCurrency = 7,
  kRate = 8,
  kSale = 9,
  kCash = 10,
  kGratuity = 11,
  kDccAmount = 12,
  kDccStatus = 13,
  kStartDate = 15,
  kExpiry = 16,
  kIssue = 17,
  kCv2Status = 19,
  kCv2 = 20,
  kPostCode = 21,
  kAddress = 22,
  kUserRef1 = 23,
  kUserRef3 = 25,
  kRegistration = 52,
};

// The switch's answer to an authorisation.
struct Outcome {
  QVTRANSINFO_RESPONSECODE response = QVTRANSINFO_RC_AUTHORISED;
  bool cancelled = false;
  int32_t ref = 5501;
  const char* sale = "1500";
  QVTRANSINFO_TRANSTYPES type = QVTRANSINFO_TT_SALE;
  const char* cash = "0";
  QVTRANSINFO_DCCSTATUS dcc = QVTRANSINFO_DCC_NOTAVAILABLE;
};

inline std::string Answer(const Outcome& o) {
  QVClientTransInfo t;
  t.lTransactionType = o.type;
  t.bTransactionCancelled = o.cancelled;
  t.lDataEntry = QVTRANSINFO_DE_KEYED;
  t.lTransRefNo = o.ref;
  t.strSaleAmount = o.sale;
  t.strCashAmount = o.cash;
  t.strPAN = "476173******0010";
  t.strExpiryDate = "2612";
  t.strAuthCode = o.response == QVTRANSINFO_RC_AUTHORISED ? "A1B2C3" : "";
  t.strMessage = o.response == QVTRANSINFO_RC_AUTHORISED ? "AUTH CODE:A1B2C3" : "NOT AUTHORISED";
  t.lResponseCode = o.response;
  t.strRefTelNo = "0800 123";
  t.strMerchantNo = "M42";
  std::string payload;
  TQVPayLoadPacket packet;
  EXPECT_EQ(packet.BuildPacket(5, t, payload), 0) << packet.strErrorMessage();
  size_t at = 0;
  for (int field = 0; field < 39; ++field) at = payload.find(',', at) + 1;
  return payload.insert(at, std::to_string(static_cast<int32_t>(o.dcc) + 1));
}

}  // namespace ccaddin::testing
