// The non-GUI hook end to end: a chip sale through all its steps and its
// confirmation by a second object from the record file, the swipe, the card
// wait's outcomes, the authorisation's variants, and the confirmation's
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/event_pump.h"
#include "tests/addin/non_gui_hook_testing.h"

namespace ccaddin::testing {
namespace {

constexpr const char* kReference = "0000012345_20240115_1430";

TEST_F(NonGuiHookTest, AChipSaleIsAuthorisedStoredAndConfirmedByASecondObject) {
  SwitchScript script = LoggedIn();
  Enquiry(script);
  Authorisation(script, 12345);
  Logout(script);
  script.Login(kPassword).Expect("$", std::string(kClient) + ",12345,A").Send("$", "O,,");
  Logout(script);
  Begin(script);

  TTransactionInfo authorised;
  {
    TNonGuiTransactionHook2 hook;
    AuthorisedSale(hook, authorised);
    EXPECT_EQ(PadCount(sim::kReaderStatusCode), 3u) << "N, N, then I";
    EXPECT_EQ(hook.strTransactionReference(), kReference);
    EXPECT_EQ(authorised.lResponseCode, TRANSINFO_RC_AUTHORISED);
    EXPECT_EQ(authorised.lTransactionRefNo, 12345);
    EXPECT_NE(hook.strMerchantReceipt(), "");
    const std::vector<std::string> start = PadPayloads(sim::kStartTransactionCode);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_NE(start[0].find("1 High St:Leeds"), std::string::npos) << start[0];
    const std::vector<std::string> auth = Payloads("A");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_NE(auth[0].find("12:3:4567:v"), std::string::npos) << auth[0];
    EXPECT_NE(auth[0].find(":SELFSERVICE"), std::string::npos) << auth[0];
    hook.EndTransaction();
    EXPECT_EQ(PadCount(sim::kRemoveCardCode), 1u);
  }
  const std::string record = testsupport::ReadText(RecordPath(kReference));
  EXPECT_EQ(record.find("\r\n"), record.size() - 2) << "one line ending CR LF";
  EXPECT_EQ(record.find("4761739001010010"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(RecordPath(kReference).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  TNonGuiTransactionHook2 second;
  ASSERT_EQ(second.StartTransaction(), 0) << second.strErrorMessage();
  TTransactionInfo confirmed;
  ASSERT_TRUE(second.ConfirmTransaction(CONFIRMTYPE_AUTHORISED, kReference, "", till_, confirmed))
      << second.strErrorMessage();
  EXPECT_EQ(confirmed.lResponseCode, TRANSINFO_RC_AUTHORISED);
  EXPECT_EQ(confirmed.strPanFirst6Digits, "******");
  EXPECT_EQ(confirmed.strPanLast4Digits, "0010");
  EXPECT_NE(confirmed.strCustomerReceipt.find("15/01/24"), std::string::npos)
      << confirmed.strCustomerReceipt;
  EXPECT_NE(second.strMerchantReceipt(), "");
  EXPECT_EQ(ReceiptFiles(), std::vector<std::string>{std::string(kReference) + ".rcpt.done"});
  second.EndTransaction();
  ExpectScriptRun();
}

}  // namespace
}  // namespace ccaddin::testing
