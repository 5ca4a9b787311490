/*
 * Tests CReceiptPrinting against a recording till endpoint, with a Store the test fills serving as
 * the receipt source through StoreSource. The fixture starts the thread in SetUp. Each test drives
 * BeginSale and FinishSale, then checks the print texts the till took, in order: the cut at
 * kMaxReceiptText, that nothing is read outside a sale, and that Stop ends quickly during an open
 * sale.
 */
#include "till_bridge/receipt_printing.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/recording_endpoint.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace halcyra {
namespace {

constexpr char kBridge[] = "bridge";
constexpr char kTill[] = "till";

// A receipt store the test fills; it counts the reads.
struct Store {
  std::mutex mutex;
  std::vector<std::string> receipts;
  // Incremented by every Count under the store's mutex, so a test can prove the thread never
  // polled while idle.
  int reads = 0;
  void Add(std::string text) {
    const std::lock_guard<std::mutex> lock(mutex);
    receipts.push_back(std::move(text));
  }
};

class StoreSource final : public ReceiptSource {
 public:
  explicit StoreSource(Store& store) : store_(store) {}
  int32_t Count() override {
    const std::lock_guard<std::mutex> lock(store_.mutex);
    ++store_.reads;
    return static_cast<int32_t>(store_.receipts.size());
  }
  std::string Text(int32_t index) override {
    const std::lock_guard<std::mutex> lock(store_.mutex);
    return store_.receipts.at(index);
  }

 private:
  Store& store_;
};

std::string Receipt(const std::string& text) {
  // The bytes the till is expected to hold for one receipt: the header exactly as written here, a
  // newline, the text and a terminating NUL.
  return "01" + std::string(38, '0') + "\n" + text + '\0';
}

class ReceiptPrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(till_.status().ok());
    sender_.SetTillEndpoint(kTill);
    printing_.Start();
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const platform::CopyData& message : till_.Messages()) {
      EXPECT_EQ(message.code, kPrintMessageCode);
      texts.push_back(message.bytes);
    }
    return texts;
  }

  testsupport::TempFolder runtime_{"rt"};
  testsupport::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
  testsupport::RecordingEndpoint till_{kTill};
  PrintSender sender_{kBridge, [](const std::string&) {}};
  Store store_;
  // Declared last, so it is destroyed first: its destructor stops the thread while store_, sender_
  // and till_ still exist.
  CReceiptPrinting printing_{sender_, [this] { return std::make_unique<StoreSource>(store_); }};
};

TEST_F(ReceiptPrintingTest, ASaleForwardsEachReceiptFromTheFirstAndTheLastBeforeItsEnd) {
  EXPECT_TRUE(printing_.SaleFinished());  // idle until the first sale
  printing_.BeginSale();
  store_.Add("MERCHANT");
  // The first message arrives before FinishSale, showing forwarding runs during the sale and not
  // only at its end.
  ASSERT_TRUE(till_.WaitForMessages(1));
  // Stored just before the add-in's call returns: sent before FinishSale ends.
  store_.Add(std::string(12000, 'c'));
  EXPECT_TRUE(printing_.FinishSale());
  EXPECT_TRUE(printing_.SaleFinished());
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], Receipt("MERCHANT"));
  // The 12000 'c' bytes arrive as 10000, the rest dropped.
  EXPECT_EQ(texts[1], Receipt(std::string(kMaxReceiptText, 'c')));  // cut at 10000 bytes

  // The next sale starts from the first receipt again (the sale empties the store).
  {
    const std::lock_guard<std::mutex> lock(store_.mutex);
    // Replacing the contents models a new sale's store holding one receipt at index 0.
    store_.receipts = {"NEXT"};
  }
  printing_.BeginSale();
  EXPECT_TRUE(printing_.FinishSale());
  ASSERT_EQ(Texts().size(), 3u);
  EXPECT_EQ(Texts()[2], Receipt("NEXT"));
}

TEST_F(ReceiptPrintingTest, IdleWhileTheFlagIsSetSoAReprintsReceiptsGoOnce) {
  store_.Add("REPRINTED");
  // Nothing is read while no sale runs.
  EXPECT_FALSE(till_.WaitForMessages(1, std::chrono::seconds(1)));
  const std::lock_guard<std::mutex> lock(store_.mutex);
  EXPECT_EQ(store_.reads, 0);
}

TEST_F(ReceiptPrintingTest, AStopWhileASaleLeftTheFlagClearEndsInTime) {
  printing_.BeginSale();
  store_.Add("ONE");
  ASSERT_TRUE(till_.WaitForMessages(1));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(printing_.Stop());
  // Stop is woken by the state change rather than waiting out a poll interval, so it ends well
  // under a second.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_EQ(printing_.State(), CReceiptPrinting::kStopped);
  // A sale's end after the stop does not wait for the ended thread.
  EXPECT_FALSE(printing_.FinishSale());
}

}  // namespace
}  // namespace halcyra
