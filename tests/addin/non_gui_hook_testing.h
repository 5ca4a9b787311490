// The non-GUI hook against the real payment client, the simulated switch
// and the simulated PIN pad as the client's own partner: the add-in's
// settings written to a temporary registry as the configurator writes them,
// a clock whose time moves only when a wait finds nothing to do (so dates
// and time-outs are fixed) while a wait on a peer really waits for it.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addin/hooks/non_gui_transaction_hook.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_store_testing.h"
#include "tests/addin/addin_session_testing.h"
#include "tests/support/local_time.h"

namespace ccaddin {

// Reaches the hook's session record.
class NonGuiHookTestPeer {
 public:
  static const std::optional<qvclient::QVClientTransInfo>& Record(
      const TNonGuiTransactionHook2& hook) {
    return hook.oQvRecord_;
  }
};

namespace testing {

// The fake clock with real waits on descriptors: a peer's answer is waited
// for as long as it takes (up to the time-out asked), and only a wait that
// ends with nothing ready moves the clock on, by the whole time-out.
class PeerWaitingClock : public platform::FakeClock {
 public:
  int Poll(pollfd* fds, nfds_t count, platform::Millis timeout) override {
    if (count == 0) return FakeClock::Poll(fds, count, timeout);
    const int n = ::poll(fds, count, static_cast<int>(timeout.count()));
    if (n == 0) SleepFor(timeout);
    return n;
  }
};

// 15 January 2024, 14:30:00 UTC.
inline constexpr std::time_t kSaleTime = 1705329000;

class NonGuiHookTest : public AddinSessionTest {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    clock_.SetWall(platform::WallClock::from_time_t(kSaleTime));
    platform::SetClock(&clock_);
    card_.reader_states = "N,N,I";
    till_.strMerchantName = "Corner Shop";
    till_.strAddressLine1 = "1 High St";
    till_.strAddressLine3 = "Leeds";
    till_.strStoreNumber = "12";
    till_.strTillNumber = "3";
    till_.strReceiptNumber = "4567";
  }
  void TearDown() override {
    AddinSessionTest::TearDown();
    platform::SetClock(nullptr);
  }

  // The PIN pad (with `pad`'s faults), the switch with `script`, the
  // client's configuration file and the add-in's settings.
  void Begin(const SwitchScript& script, sim::PinPadOptions pad = {}) {
    StartPad(pad);
    StartSwitch(script, {1});
    WriteConfigFile();
    StoreSettings();
  }
  // The add-in's settings, as the configurator writes them.
  void StoreSettings() {
    TCcAddinRegistry r = LoginSettings();
    r.strReceiptFileLocation = Receipts();
    r.strbaseCurrency = "826";
    r.lBaseCurrencyExponent = 2;
    r.strPedLanguageCode = "en";
    r.strChipDeviceName = "VeriFone VX810";
    r.bCashback = cashback_;
    for (int32_t number = 0; number <= 90; ++number) r.WriteRegistry(number);
    if (!card_wait_.empty()) {
      ASSERT_TRUE(store_.Put("CardWaitTimeout", card_wait_));
    }
  }
  std::string Receipts() const { return dir_ / "receipts"; }
  std::string RecordPath(const std::string& reference, const std::string& suffix = "") const {
    return Receipts() + "/" + reference + ".rcpt" + suffix;
  }
  std::string AddinLog() const { return testsupport::ReadText(dir_ / "mervascocreditcard.log"); }
  // The files of the receipt folder.
  std::vector<std::string> ReceiptFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Receipts()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The switch's part of a session: the login, and the logout at its end.
  static SwitchScript& Logout(SwitchScript& s) { return s.Expect("o").Send("o"); }
  // The card enquiry of the chip card (or the swiped card), the card
  // allowing the transaction types of the bits `allowed` (1: sale only, 3:
  // also sale with cashback).
  static SwitchScript& Enquiry(SwitchScript& s, const std::string& entry = "D",
                               const std::string& track = "", int32_t allowed = 1) {
    return s.Expect("C").Send("C", std::to_string(allowed) + ",0,,,,,C,VISA,,826,,0,,,,," + entry +
                                       "," + track + ",VISA CREDIT,Visa Credit,A0000000031010");
  }
  // The authorisation of `amount` conducted with the PIN pad, answered
  // `response` (A authorised, D declined) as `ref`.
  static SwitchScript& Authorisation(SwitchScript& s, int32_t ref, int32_t amount = 1500,
                                     const std::string& response = "A") {
    const std::string a = std::to_string(amount);
    return s.Expect("A", "," + a + ",")
        .Send("c", "0,D,A,GBP,826,2," + a + ",N", 'Q')
        .Expect("c")
        .Send("a", "0,D,N,A," + a + ",,,GBP,826,2,20240115143000", 'Q')
        .Expect("a")
        .Send("q", "0,0,1", 'Q')
        .Expect("q")
        .Send("f", "0,A,0", 'Q')
        .Expect("f")
        .Send("A", "A," + std::to_string(ref) + "," + a +
                       ",,476173******0010,,2212,,A1B2C3,APPROVED,0," + response +
                       ",,21234567,22160001,VISA,"
                       "PR4:E:A=PR4:E:A,,,,D,VISA CREDIT,Visa Credit,A0000000031010,"
                       "1234567890ABCDEF,,,01,,,3030,,,,,,,,,,,,,,");
  }
  // The PIN pad's requests of `code`.
  size_t PadCount(const std::string& code) { return PadPayloads(code).size(); }

  // A started hook with a sale of 15.00 authorised as 12345.
  void AuthorisedSale(TNonGuiTransactionHook2& hook, TTransactionInfo& info) {
    ASSERT_EQ(hook.StartTransaction(), 0) << hook.strErrorMessage();
    ASSERT_EQ(hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, 1500, till_), RETURNCODE_SUCCESS)
        << hook.strErrorMessage();
    ASSERT_EQ(hook.AuthoriseTransaction(MRV_TT_SALE, 1500, 0, till_, info), RETURNCODE_SUCCESS)
        << hook.strErrorMessage();
  }

  PeerWaitingClock clock_;
  testsupport::ScopedTimeZone zone_{"UTC0"};
  fakes::ScopedSettingsStore store_;
  TTillInformation till_;
  bool cashback_ = false;
  std::string card_wait_;
};

}  // namespace testing
}  // namespace ccaddin
