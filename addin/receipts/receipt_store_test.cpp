/*
 * Tests the receipt store through both the CreditCardCommon functions and TReceiptProvider. Three
 * cases are covered: reads outside the store, the merchant-copy setting, and a reader polling
 * while another thread appends. Both the store and the settings are process-wide, so the fixture
 * resets them around each test.
 */
#include "addin/receipts/receipt_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "addin/settings/settings_copies.h"

namespace ccaddin {
namespace {

using namespace CreditCardCommon;

class ReceiptStoreTest : public ::testing::Test {
 protected:
  // The reset is done before and after each test, so receipts or a merchant setting left by one
  // test cannot change the next test's counts.
  void SetUp() override {
    Settings().Reset();
    InitialiseStoredReceipts();
  }
  void TearDown() override {
    Settings().Reset();
    InitialiseStoredReceipts();
  }
};

constexpr const char* kPan = "4761739001010119";
// This text is already masked, as callers hand texts in; the store must keep it exactly as given.
constexpr const char* kMaskedText = "CARD ************0119\r\n";

TEST_F(ReceiptStoreTest, OutsideTheStoreReadsAsNothing) {
  TReceiptProvider provider;
  EXPECT_EQ(provider.GetReceiptCount(), 0);
  AddStoredReceipt(RECEIPTTYPE_CUSTOMERAUTHORISED, "one", kPan, true);
  // -1 tests the sign check, 1 is one past the single receipt, and 2147483647 is the largest
  // index.
  for (int32_t index : {-1, 1, 2147483647}) {
    EXPECT_EQ(provider.GetReceiptText(index), "") << index;
    EXPECT_EQ(provider.GetReceiptType(index), RECEIPTTYPE_UNKNOWN) << index;
    EXPECT_FALSE(provider.IsSignatureRequired(index)) << index;
  }
  EXPECT_EQ(provider.GetReceiptText(0), "one");
  EXPECT_EQ(provider.GetReceiptType(0), RECEIPTTYPE_CUSTOMERAUTHORISED);
  EXPECT_TRUE(provider.IsSignatureRequired(0));
  provider.InitialiseReceipts();
  EXPECT_EQ(GetStoredReceiptCount(), 0);
  EXPECT_EQ(GetStoredReceiptText(0), "");
}

TEST_F(ReceiptStoreTest, MerchantCopiesOnlyWhenMadeAvailableAndAlwaysMasked) {
  struct Case {
    bool available;
    bool obscure;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    // The store is emptied per case, because each case adds three copies and the counts below
    // start from zero.
    InitialiseStoredReceipts();
    Settings().bMakeMerchantReceiptsAvailableToClient = c.available;
    // bObscureCardNumber is varied to show that the stored text does not depend on it.
    Settings().bObscureCardNumber = c.obscure;
    AddStoredReceipt(RECEIPTTYPE_MERCHANTDECLINED, kMaskedText, kPan, false);
    AddStoredReceipt(RECEIPTTYPE_CUSTOMERDECLINED, kMaskedText, kPan, false);
    AddStoredReceipt(RECEIPTTYPE_MERCHANTAUTHORISED, kMaskedText, kPan, true);
    // With the setting off, only the customer copy added second survives, so it sits at index 0.
    if (!c.available) {
      EXPECT_EQ(GetStoredReceiptCount(), 1);
      EXPECT_EQ(GetStoredReceiptType(0), RECEIPTTYPE_CUSTOMERDECLINED);
      continue;
    }
    ASSERT_EQ(GetStoredReceiptCount(), 3);
    EXPECT_EQ(GetStoredReceiptType(0), RECEIPTTYPE_MERCHANTDECLINED);
    EXPECT_EQ(GetStoredReceiptType(2), RECEIPTTYPE_MERCHANTAUTHORISED);
    EXPECT_TRUE(IsStoredReceiptSignatureRequired(2));
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(GetStoredReceiptText(i), kMaskedText) << "never the full number, copy " << i;
  }
}

// The till bridge's reader polls on a thread of its own while the window's
// thread adds receipts.
TEST_F(ReceiptStoreTest, AReaderOnAnotherThreadSeesEveryReceiptInOrder) {
  constexpr int32_t kReceipts = 500;
  auto text_of = [](int32_t i) { return "receipt " + std::to_string(i); };
  std::thread writer([&] {
    for (int32_t i = 0; i < kReceipts; ++i)
      AddStoredReceipt(RECEIPTTYPE_CUSTOMERAUTHORISED, text_of(i), kPan, i % 2 == 0);
  });
  TReceiptProvider provider;
  int32_t seen = 0;
  std::string mismatch;
  // The deadline makes a lost receipt fail the test after 30 seconds instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen < kReceipts && std::chrono::steady_clock::now() < give_up) {
    const int32_t count = provider.GetReceiptCount();
    // Nothing empties the store during this test, so a falling count would mean records were lost.
    if (count < seen) mismatch = "the count shrank";
    for (; seen < count; ++seen) {
      // Even indexes were added with a signature required, so the text and the flag must both
      // match the record at that index.
      if (provider.GetReceiptText(seen) != text_of(seen) ||
          provider.IsSignatureRequired(seen) != (seen % 2 == 0))
        mismatch = "receipt " + std::to_string(seen) + " read wrong";
    }
    std::this_thread::yield();
  }
  writer.join();
  EXPECT_EQ(seen, kReceipts);
  EXPECT_EQ(mismatch, "");
}

}  // namespace
}  // namespace ccaddin
