// The transaction window's card enquiry against the real payment client,
// the simulated switch and the simulated PIN pad: what the switch receives
// for each capture, the record built from its answer, cashback and the
// data fields, the fuel-card balance, the failures, the fuel-product check,
// and the window's guards while the enquiry waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "payment_client/cards/fuel_cfg_testing.h"
#include "platform/event_pump.h"
#include "tests/addin/addin_session_testing.h"
#include "tests/support/peer_clock.h"

// The table rows below name only the expectations they check.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ccaddin::testing {
namespace {

using platform::Deadline;
using platform::Millis;

constexpr const char* kPan = "4539618207354916";
constexpr const char* kTrack = ";4539618207354916=28121010000056789?";
// A fuel card of the fuel files below (card type 10 covers 7000...).
constexpr const char* kFuelCard = "7000120345678901";

constexpr const char* kBoxes[] = {"txtExpDate", "txtStartDate",       "txtIssue",   "txtCV2",
                                  "txtAddress", "txtPostCode",        "txtRefText", "txtReg",
                                  "txtMileage", "txtProductRestrict", "txtSuppId"};

// The switch's answer to a card enquiry: the allowed transactions and the
// data-field bitmaps, the card class and entry letters, the card number and
// track, and a fuel card's flags (bunker 2, print bunker total 4).
std::string EnquiryAnswer(int32_t allowed, int32_t fields, const std::string& card_class = "C",
                          const std::string& entry = "D", const std::string& pan = kPan,
                          const std::string& track = "", int32_t flags = 0) {
  return platform::FormatText("{},{},{},2812,,,{},VISA,,826,,0,,,,,{},{},,,,,{}", allowed, fields,
                              pan, card_class, entry, track, flags);
}

class WindowEnquiryTest : public AddinSessionTest {
 protected:
  void SetUp() override {
    AddinSessionTest::SetUp();
    CreditCardCommon::State().ResetFields();
    state().oTender.InitialiseTender(0, 1500, 200, 0);
    settings().strbaseCurrency = "826";
    settings().bCardEnquiry = true;
  }
  void TearDown() override {
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::State().ResetFields();
    AddinSessionTest::TearDown();
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  AddinState& state() { return CreditCardCommon::State(); }

  bool Pump(const std::function<bool()>& until) {
    return platform::PumpUntil([&] { return until() || !form_.Loaded(); },
                               Deadline::In(Millis(20000)));
  }
  // The payment client's configuration file, with the fuel-card balance's
  // time-out and `more` (whole sections) added.
  void WriteConfig(const std::string& more = "") {
    WriteConfigFile();
    const std::string path = dir_ / parms_.strConfigFileName;
    std::string text = testsupport::ReadText(path);
    const std::string timeouts = "[TIMEOUTS AND ATTEMPTS]\r\n";
    text.insert(text.find(timeouts) + timeouts.size(), "GiftCardAdminTimeout=10\r\n");
    testsupport::WriteText(path, text + more);
  }
  // The PIN pad, the switch with `script` (which opens with the login), and
  // the window shown until it reaches `first`.
  void Show(const SwitchScript& script, int32_t first = STATE_WAIT_CARD) {
    StartPad();
    StartSwitch(script, {1});
    WriteConfig();
    form_.Load();
    ASSERT_TRUE(Pump([&] { return form_.lState() == first && form_["cmdCancel"].Enabled(); }));
    ASSERT_TRUE(form_.Loaded());
  }
  // The enquiry as a capture path runs it: the card wait's tick stopped,
  // "PROCESSING TRANSACTION" shown.
  int32_t Enquire(int32_t entry_mode) {
    peer_.SetEntryMode(entry_mode);
    peer_.SetState(STATE_PROCESSING);
    peer_.DisplayState();
    return peer_.RunCardEnquiry();
  }
  std::string LastEnquiry() const {
    const std::vector<std::string> p = Payloads("C");
    return p.empty() ? "" : p.back();
  }
  // The extra-details boxes enabled, joined with ",".
  std::string EnabledBoxes() const {
    std::string on;
    for (const char* box : kBoxes)
      if (form_[box].Enabled()) on += (on.empty() ? "" : ",") + std::string(box);
    return on;
  }
  void Close() {
    form_["cmdCancel"].SetEnabled(true);
    form_["cmdCancel"].Click();
    ASSERT_TRUE(platform::PumpUntil([&] { return !form_.Loaded(); }, Deadline::In(Millis(20000))));
    ExpectScriptRun();
  }

  frmTransaction form_;
  TransactionFormTestPeer peer_{form_};
};

// Each capture: the mode, entry type, card number and track the switch
// receives, the PIN pad's remove card before a till's card and its start
// for a tap without reader polling; then the record from the answer's entry
// type. Every answer asks for the expiry date, so each ends on the
// extra-details panel.
TEST_F(WindowEnquiryTest, CaptureToEnquiryAndRecord) {
  struct Case {
    const char* what;
    int32_t entry_mode;
    bool e2ee, reader_polling, present;
    const char* swipe;  // the swipe buffer before
    const char* keyed;  // the key-swipe box before
    std::string sent;   // the enquiry's payload
    size_t removes, starts;
    const char* answer_entry;  // the answer's entry letter
    QVTRANSINFO_DATAENTRY entry;
    std::string pan, track;  // the record's
  };
  const std::string pan(kPan), track(kTrack);
  const Case cases[] = {
      {"chip", 0, false, false, true, "", "", "P,D,,,C", 0, 0, "D", QVTRANSINFO_DE_DIPPED, pan,
       track},
      {"swiped on the till", 1, false, false, true, kTrack, "", "P,S,," + track + ",C", 1, 0, "S",
       QVTRANSINFO_DE_SWIPED, "", track},
      {"swiped on the PIN pad: the buffer is not sent", 2, false, false, true, "xx", "", "P,S,,,C",
       0, 0, "S", QVTRANSINFO_DE_SWIPED, "", track},
      {"keyed", 3, false, false, true, "", kPan, "P,K," + pan + ",,C", 1, 0, "K",
       QVTRANSINFO_DE_KEYED, pan, ""},
      {"keyed on the PIN pad with E2EE", 3, true, false, true, "", kPan, "P,K,,,C", 0, 0, "K",
       QVTRANSINFO_DE_KEYED, pan, ""},
      {"keyed, customer not present", 3, false, false, false, "", kPan, "M,K," + pan + ",,C", 1, 0,
       "K", QVTRANSINFO_DE_KEYED, pan, ""},
      {"tapped without reader polling: the PIN pad is started", 4, false, false, true, "", "",
       "P,C,,,C", 0, 1, "C", QVTRANSINFO_DE_TAPPED, "", ""},
      {"tapped with reader polling", 4, false, true, true, "", "", "P,C,,,C", 0, 0, "C",
       QVTRANSINFO_DE_TAPPED, "", ""},
  };
  SwitchScript script = LoggedIn();
  for (const Case& c : cases)
    script.Expect("C").Send("C", EnquiryAnswer(1, 2, "C", c.answer_entry, kPan, kTrack));
  Show(script.Expect("o").Send("o"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().bE2EEEnabled = c.e2ee;
    settings().bCardReaderStatus = c.reader_polling;
    peer_.SetCustomerPresent(c.present);
    peer_.SetSwipeData(c.swipe);
    form_["txtKeySwipe"].SetText(c.keyed);
    const size_t removes = PadPayloads(sim::kRemoveCardCode).size();
    const size_t starts = PadPayloads(sim::kStartTransactionCode).size();
    EXPECT_EQ(Enquire(c.entry_mode), STATE_TRANS_INFO) << form_.strPanelMessage();
    EXPECT_EQ(LastEnquiry(), c.sent);
    EXPECT_EQ(PadPayloads(sim::kRemoveCardCode).size() - removes, c.removes);
    EXPECT_EQ(PadPayloads(sim::kStartTransactionCode).size() - starts, c.starts);
    // The till's card data is gone once used.
    if (c.entry_mode == 1) {
      EXPECT_EQ(peer_.SwipeData(), "");
    }
    if (c.entry_mode == 3) {
      EXPECT_EQ(form_["txtKeySwipe"].Text(), "");
    }
    const QVClientTransInfo& t = peer_.TransInfo();
    EXPECT_EQ(t.lDataEntry, c.entry);
    EXPECT_EQ(t.strPAN, c.pan);
    EXPECT_EQ(t.strTrack2Data, c.track);
    EXPECT_EQ(t.strExpiryDate, "");
    EXPECT_EQ(t.lTransactionType, QVTRANSINFO_TT_SALE);
    EXPECT_EQ(t.lTransactionMode,
              c.present ? QVTRANSINFO_TM_CUSTPRESENT : QVTRANSINFO_TM_MAILORDER);
    EXPECT_EQ(t.strISOCode, "826");
    EXPECT_EQ(t.strSaleAmount, "1500");
    EXPECT_EQ(t.strGratuity, "200");
    EXPECT_EQ(t.lCardClass, QVTRANSINFO_CC_CREDITDEBIT);
    EXPECT_EQ(EnabledBoxes(), "txtExpDate");
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    EXPECT_FALSE(form_["cmdSplitTender"].Visible());
  }
  Close();
}

// Cashback and the data fields from the answer: payment cards, then fuel
// cards with their shared flags and product-list flags.
TEST_F(WindowEnquiryTest, CashbackAndDataFieldTable) {
  struct Case {
    const char* what;
    int32_t cash;
    int32_t allowed;  // 1 sale; 3 sale and sale with cash
    bool cashback;
    int32_t till_type;
    const char* card_class;
    const char* entry;
    int32_t fields, flags;
    int32_t result;
    const char* enabled;  // after STATE_TRANS_INFO
    const char* text;     // after STATE_ERROR
    QVTRANSINFO_TRANSTYPES type;
    const char* cash_text;
    bool mileage, registration;
  };
  constexpr int32_t kEveryPaymentField = 2 | 8 | 32 | 512 | 32768 | 131072 | 524288;
  constexpr const char* kRefused = "Cashback is not allowed for this card";
  constexpr auto kSale = QVTRANSINFO_TT_SALE;
  // The authorisation that follows the enquiry: refused by the switch, or
  // for a fuel card stopped by the till's missing fuel products.
  constexpr const char* kAuthorisationRefused = "Authorisation refused by the test";
  constexpr const char* kNoFuelProducts = "No products specified for fuel transaction";
  const Case cases[] = {
      // clang-format off
      {"nothing asked, no cash: the authorisation at once",
       0, 3, false, 0, "C", "D", 0, 0, STATE_ERROR, "", kAuthorisationRefused, kSale, ""},
      {"cashback offered",
       0, 3, true, 0, "C", "D", 2, 0, STATE_CASHBACK, "", "", kSale, ""},
      {"tapped: no offer, the data fields",
       0, 3, true, 0, "C", "C", 2, 0, STATE_TRANS_INFO, "txtExpDate", "", kSale, ""},
      {"till type 2: no offer",
       0, 3, true, 2, "C", "D", 2, 0, STATE_TRANS_INFO, "txtExpDate", "", kSale, ""},
      {"cash 500 on a card without sale with cash",
       500, 1, true, 0, "C", "D", 2, 0, STATE_ERROR, "", kRefused, kSale, ""},
      {"cash 500 with the cashback setting off",
       500, 3, false, 0, "C", "D", 2, 0, STATE_ERROR, "", kRefused, kSale, ""},
      {"cash 500 allowed: sale with cash",
       500, 3, true, 0, "C", "D", 2, 0, STATE_TRANS_INFO, "txtExpDate", "", QVTRANSINFO_TT_SWC,
       "500"},
      {"an optional start date alone",
       0, 1, false, 0, "C", "D", 4, 0, STATE_TRANS_INFO, "txtStartDate", "", kSale, ""},
      {"every payment field",
       0, 1, false, 0, "C", "D", kEveryPaymentField, 0, STATE_TRANS_INFO,
       "txtExpDate,txtStartDate,txtIssue,txtCV2,txtAddress,txtPostCode,txtRefText", "", kSale, ""},
      {"keyed fuel card with a product restriction",
       0, 1, false, 0, "P", "K", 4096, 6, STATE_TRANS_INFO, "txtProductRestrict", "", kSale, ""},
      {"the same fuel card swiped: the authorisation, no fuel products",
       0, 1, false, 0, "P", "S", 4096, 6, STATE_ERROR, "", kNoFuelProducts, kSale,
       ""},
      {"fuel card asking mileage, registration, reference",
       0, 1, false, 0, "P", "D", 128 | 32 | 2097152, 0, STATE_TRANS_INFO,
       "txtRefText,txtReg,txtMileage", "", kSale, "", true, true},
      // clang-format on
  };
  SwitchScript script = LoggedIn();
  for (const Case& c : cases) {
    script.Expect("C").Send(
        "C", EnquiryAnswer(c.allowed, c.fields, c.card_class, c.entry, kPan, kTrack, c.flags));
    if (c.text == kAuthorisationRefused) script.Expect("A").Error(41001, kAuthorisationRefused);
  }
  Show(script.Expect("o").Send("o"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state().oTender.InitialiseTender(0, 1500, 200, c.cash);
    settings().bCashback = c.cashback;
    settings().lTillType = c.till_type;
    state().bMileageRequired = state().bRegNoRequired = true;
    TProductInfo& products = CreditCardCommon::ProductInfo();
    products.bBunkerCard = products.bPrintBunkerTotal = false;
    for (const char* box : kBoxes) platform::forms::SetControlEnabled(true, form_[box]);
    EXPECT_EQ(Enquire(0), c.result);
    const QVClientTransInfo& t = peer_.TransInfo();
    if (c.result == STATE_TRANS_INFO) {
      EXPECT_EQ(EnabledBoxes(), c.enabled);
    }
    if (c.result == STATE_ERROR) {
      EXPECT_EQ(form_.strPanelMessage(), c.text);
      EXPECT_TRUE(form_.bFatalError());
    }
    EXPECT_EQ(t.lTransactionType, c.type);
    EXPECT_EQ(t.strCashAmount, c.cash_text);
    const bool fuel = c.card_class == std::string("P");
    EXPECT_EQ(t.lCardClass, fuel ? QVTRANSINFO_CC_PETROL : QVTRANSINFO_CC_CREDITDEBIT);
    if (fuel) {
      EXPECT_EQ(state().bMileageRequired, c.mileage);
      EXPECT_EQ(state().bRegNoRequired, c.registration);
      EXPECT_FALSE(state().bSuppIdRequired);
      EXPECT_EQ(products.bBunkerCard, c.flags == 6);
      EXPECT_EQ(products.bPrintBunkerTotal, c.flags == 6);
      EXPECT_EQ(products.strCurrencyCode, "826");
    }
  }
  Close();
}

// The failure table: the driver's results and the error panel's text,
// fatal flag and the state a continuable error resumes at.
TEST_F(WindowEnquiryTest, FailureTable) {
  struct Case {
    const char* what;
    long code;
    bool mail_order, e2ee, external;
    int32_t result;
    const char* text;
    bool fatal;
    int32_t continue_state;  // 0: not set
    bool present;
  };
  const Case cases[] = {
      {"failed: the card wait again", 41001, false, false, false, STATE_ERROR, "Card not known",
       false, STATE_WAIT_CARD, true},
      {"failed, external reader: its wait again", 41001, false, false, true, STATE_ERROR,
       "Card not known", false, STATE_WAIT_CARD_READER, true},
      {"failed on a mail-order till: key the card", 41001, true, false, false, STATE_ERROR,
       "Card not known", false, STATE_KEY_CARD, false},
      {"failed on a mail-order till with E2EE", 41001, true, true, false, STATE_ERROR,
       "CARD READER IS NOT AVAILABLE", true, 0, true},
      {"swipe on the till", 12100, false, false, false, STATE_SWIPE_CARD, "", false, 0, true},
      {"insert the card", 16800, false, false, false, STATE_WAIT_CARD_READER, "", false, 0, true},
      {"the link", TProcessQvRequest::kTimedOutCode, false, false, false, STATE_ERROR,
       "CONNECTION TO SERVER CLOSED", true, 0, true},
  };
  SwitchScript script = LoggedIn();
  for (const Case& c : cases) script.Expect("C").Error(c.code, "Card not known");
  Show(script.Expect("o").Send("o"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().bMailOrderOnly = c.mail_order;
    settings().bE2EEEnabled = c.e2ee;
    settings().bExternalSwipe = c.external;
    peer_.SetCustomerPresent(true);
    peer_.SetFatalError(!c.fatal);
    EXPECT_EQ(Enquire(0), c.result);
    EXPECT_EQ(form_.strPanelMessage(), c.text);
    EXPECT_EQ(form_.bFatalError(), c.fatal);
    if (c.continue_state != 0) {
      EXPECT_EQ(peer_.ContinueState(), c.continue_state);
    }
    EXPECT_EQ(form_.bCustomerPresent(), c.present);
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
  }
  Close();
}

// Fuel balance: a keyed card's number is sent, also with the card-enquiry
// setting off; a refused balance is fatal; a swiped card's track is sent,
// through the card wait's tick, which closes the window with the balance
// in the shared state.
TEST_F(WindowEnquiryTest, FuelBalanceKeyedAndSwiped) {
  state().bFuelBalanceMode = true;
  settings().bCardEnquiry = false;
  Show(LoggedIn()
           .Expect("C")
           .Send("C", EnquiryAnswer(1, 0, "P", "K", kFuelCard))
           .Expect("g")
           .Send("g", "A,1800,,,,123")
           .Expect("C")
           .Send("C", EnquiryAnswer(1, 0, "P", "K", kFuelCard))
           .Expect("g")
           .Error(41002, "Balance refused")
           .Expect("C")
           .Send("C", EnquiryAnswer(1, 0, "P", "S", "", kTrack))
           .Expect("g")
           .Send("g", "A,2500,,,,124")
           .Expect("o")
           .Send("o"));
  peer_.SetCustomerPresent(true);
  EXPECT_EQ(Enquire(3), STATE_FINISHED);
  ASSERT_EQ(Payloads("g").size(), 1u);
  EXPECT_EQ(Payloads("g")[0].rfind(std::string(kFuelCard) + ",", 0), 0u) << Payloads("g")[0];
  EXPECT_EQ(state().lFuelBalanceResponseCode, QVFUELCARD_RC_AUTHORISED);
  EXPECT_EQ(state().lFuelCardBalance, 1800);
  EXPECT_EQ(peer_.TransInfo().strPAN, kFuelCard);
  EXPECT_EQ(peer_.TransInfo().strScheme, "VISA");

  EXPECT_EQ(Enquire(3), STATE_ERROR);
  EXPECT_TRUE(form_.bFatalError());
  EXPECT_EQ(form_.strPanelMessage(), "Balance refused");

  peer_.SetState(STATE_WAIT_CARD);
  peer_.DisplayState();
  form_["cmdChip"].Click();
  ASSERT_TRUE(platform::PumpUntil([&] { return !form_.Loaded(); }, Deadline::In(Millis(20000))));
  ExpectScriptRun();
  ASSERT_EQ(Payloads("g").size(), 3u);
  EXPECT_EQ(Payloads("g")[2].rfind(std::string(kTrack) + ",", 0), 0u) << Payloads("g")[2];
  EXPECT_EQ(state().lFuelCardBalance, 2500);
  EXPECT_TRUE(state().bTransactionComplete);
  ASSERT_TRUE(state().oQvTransInfo.has_value());
  EXPECT_EQ(state().oQvTransInfo->strScheme, "VISA");
}

// The check of the till's fuel products before a fuel card's authorisation,
// against the fuel files of the payment client: the keyed card with the
// restriction code "3" may buy diesel and AdBlue, not LPG.
TEST_F(WindowEnquiryTest, CheckFuelProductsTable) {
  const std::string fuel = dir_ / "fuel";
  std::filesystem::create_directory(fuel);
  qvclient::testing::WriteOneFuelCardFiles(fuel);
  StartPad();
  StartSwitch(LoggedIn().Expect("o").Send("o"), {1});
  WriteConfig(
      "[FUEL PROCESSING]\r\nFuelProcessingEnabled=TRUE\r\nIgnoreFuelChecks=TRUE\r\n"
      "FuelConfigFilelocation=" +
      fuel + "\r\n");
  form_.Load();
  ASSERT_TRUE(Pump([&] { return form_.lState() == STATE_WAIT_CARD; }));

  struct Case {
    const char* what;
    const char* lines;  // the till's products: code=amount, blank-separated
    int32_t sale;
    const char* card;
    bool exclusion;
    int32_t result;
    std::string text;  // "": the product list's own message
    const char* sale_after;
    const char* excluded;  // strFuelProducts after
  };
  constexpr const char* kProductsRefused = "Product(s) not allowed for this fuel card";
  const Case cases[] = {
      // clang-format off
      {"no lines", "", 4000, kFuelCard, false, 1, "No products specified for fuel transaction"},
      {"4000 against 4001", "007=3000 009=1000", 4001, kFuelCard, false, 1,
       "Sale amount does not match total fuel product amounts"},
      {"an invalid line", "007=12a", 0, kFuelCard, false, 1, ""},
      {"the enquiry fails for a card the files do not know", "007=4000", 4000, "5000000000000009",
       false, 1, "driver"},
      {"a refused product", "007=3000 012=1000", 4000, kFuelCard, false, 1, kProductsRefused},
      {"every product refused, with exclusion", "012=4000", 4000, kFuelCard, true, 1,
       kProductsRefused, "4000", "012"},
      {"allowed with exclusion: the sale reduced", "007=3000 012=1000", 4000, kFuelCard, true, 0,
       "", "3000", "012"},
      {"allowed", "007=3000 009=1000", 4000, kFuelCard, false, 0, "", "4000"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().bAllowProductExclusion = c.exclusion;
    state().strFuelProducts.clear();
    TProductInfo& products = CreditCardCommon::ProductInfo();
    products.InitProductInfo();
    std::istringstream lines(c.lines);
    for (std::string line; lines >> line;) {
      const size_t eq = line.find('=');
      products.AddProductInfo(line.substr(0, eq), line.substr(eq + 1), "1000", 0);
    }
    TProductInfo expected = products;
    QVClientTransInfo& t = peer_.TransInfo();
    t = QVClientTransInfo();
    t.lDataEntry = QVTRANSINFO_DE_KEYED;
    t.strPAN = c.card;
    t.strSaleAmount = "4000";
    const int32_t result = peer_.CheckFuelProducts(c.sale, "3");
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
      // The products kept, as the payment client takes them.
      EXPECT_NE(t.strPetrolProductInfo.find("007"), std::string::npos);
      EXPECT_EQ(t.strPetrolProductInfo.find("012"), std::string::npos);
    } else {
      if (c.text.empty()) {
        expected.ValidateProductInfo();
        EXPECT_EQ(form_.strPanelMessage(), expected.strErrorMessage());
      } else if (c.text == "driver") {
        EXPECT_FALSE(form_.strPanelMessage().empty());
      } else {
        EXPECT_EQ(form_.strPanelMessage(), c.text);
      }
      EXPECT_EQ(t.strPetrolProductInfo, "") << "the record is left as it was";
    }
    EXPECT_EQ(t.strSaleAmount, c.sale_after ? c.sale_after : "4000");
    EXPECT_EQ(state().strFuelProducts.find(c.excluded ? c.excluded : "x") != std::string::npos,
              c.excluded != nullptr)
        << state().strFuelProducts;
  }
  Close();
}

// On fake time, every switch packet costing 400 ms: the status timer shows
// the switch's status packet while the enquiry of a chip capture waits.
TEST_F(WindowEnquiryTest, StatusLineDuringTheEnquiry) {
  testsupport::PeerClock clock;
  StartPad();
  StartSwitch(LoggedIn()
                  .Expect("C")
                  .Status("CHECKING CARD,5")
                  .Send("C", EnquiryAnswer(1, 2))
                  .Expect("o")
                  .Send("o"),
              {1});
  clock.cost[static_cast<uint16_t>(sw_->Port())] = Millis(400);
  WriteConfig();
  form_.Load();
  ASSERT_TRUE(Pump([&] { return form_.lState() == STATE_WAIT_CARD; }));
  std::vector<std::string> seen;
  form_.SetObserver([&](const platform::forms::Control* changed) {
    if (changed != nullptr && changed->Name() == "txtStatus" && form_.lState() == STATE_PROCESSING)
      seen.push_back(changed->Text());
  });
  form_["cmdChip"].Click();
  ASSERT_TRUE(Pump([&] { return form_.lState() == STATE_TRANS_INFO; }));
  form_.SetObserver({});
  EXPECT_NE(std::find(seen.begin(), seen.end(), "CHECKING CARD"), seen.end());
  Close();
}

// On fake time: while the keyed enquiry of "Process" waits, a second
// "Process", Cancel and the close box change nothing: one enquiry reaches
// the switch and the window goes on to the extra details.
TEST_F(WindowEnquiryTest, ProcessTwiceCancelAndCloseDuringTheEnquiry) {
  testsupport::PeerClock clock;
  settings().bMailOrderOnly = true;
  StartPad();
  StartSwitch(LoggedIn().Expect("C").Send("C", EnquiryAnswer(1, 2, "C", "K")).Expect("o").Send("o"),
              {1});
  clock.cost[static_cast<uint16_t>(sw_->Port())] = Millis(400);
  WriteConfig();
  form_.Load();
  ASSERT_TRUE(Pump([&] { return form_.lState() == STATE_KEY_CARD; }));
  form_["txtKeySwipe"].SetText(kPan);
  int tries = 0;
  bool close_refused = true;
  platform::Timer probe(
      [&] {
        if (tries > 0 || !form_.Loaded() || peer_.ClientCallsWaiting() == 0) return;
        ++tries;
        peer_.InsertSwipeClick();
        form_["cmdInsertSwipe"].Click();
        form_["cmdCancel"].Click();
        close_refused = !form_.Unload();
      },
      Millis(50));
  probe.SetEnabled(true);
  form_["cmdInsertSwipe"].Click();
  probe.SetEnabled(false);
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(close_refused);
  ASSERT_TRUE(form_.Loaded());
  EXPECT_EQ(form_.lState(), STATE_TRANS_INFO);
  EXPECT_FALSE(form_.bCancelled());
  EXPECT_FALSE(peer_.AnyRequest());
  EXPECT_EQ(Payloads("C").size(), 1u);
  Close();
}

// On fake time, each reader request costing 400 ms: while a tick's request
// waits, the card wait's timer is off, so no second tick sends another.
TEST_F(WindowEnquiryTest, TheTickNeverOverlapsItsReaderRequest) {
  testsupport::PeerClock clock;
  card_.reader_states = "N";
  settings().bCardReaderStatus = true;
  settings().bExternalSwipe = true;
  StartPad();
  StartSwitch(LoggedIn().Expect("o").Send("o"), {1});
  clock.cost[pad_.Port()] = Millis(400);
  WriteConfig();
  int waiting = 0, overlapping = 0;
  platform::Timer probe(
      [&] {
        if (!form_.Loaded() || form_.lState() != STATE_WAIT_CARD_READER ||
            peer_.ClientCallsWaiting() == 0)
          return;
        ++waiting;
        if (form_.Timer("tmrInsertSwipe").Enabled()) ++overlapping;
      },
      Millis(50));
  probe.SetEnabled(true);
  form_.Load();
  ASSERT_TRUE(Pump([&] { return PadPayloads(sim::kReaderStatusCode).size() >= 3; }));
  probe.SetEnabled(false);
  EXPECT_GT(waiting, 0);
  EXPECT_EQ(overlapping, 0);
  Close();
}

}  // namespace
}  // namespace ccaddin::testing
