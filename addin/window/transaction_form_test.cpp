/*
 * Exercises the frmTransaction window through TransactionFormTestPeer, with a fake window
 * supplying screen size, position and a repaint count, and with timers that fire only when a test
 * ticks them. The checks cover the design captions and geometry, the layout for each display mode,
 * the panel and controls DisplayState shows for each state number, the Unload path into the shared
 * AddinState, Cancel and deferred closes, the card wait's tick, keyboard swipes, the keyed number
 * box, auto-accept and failed reader requests. The fixture resets the shared CreditCardCommon
 * settings and state around each test. Settings are changed before Load because Load reads them.
 * The payment client has no session, so any path that reaches it fails with a known message, and
 * tests use that message to see that the path was entered.
 */
#include "addin/window/transaction_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/window/transaction_form_testing.h"
#include "platform/forms/timer_service.h"

// The table rows below name only the expectations they check.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ccaddin {
namespace {

using platform::Millis;
using platform::forms::Control;
using platform::forms::ManualTimers;
using platform::forms::SystemColour;
using platform::forms::Twips;

// The thirteen panels DisplayState switches between. They are stacked in fraContainer at the same
// place and size, which is why only one may be visible at a time.
constexpr const char* kFrames[] = {
    "fraGeneric",  "fraActivation", "fraInsertSwipe",    "fraError",  "fraTransInfo",
    "fraReferral", "fraConfirm",    "fraDuplicate",      "fraReport", "fraCustomerPresent",
    "fraCashback", "fraPinByPass",  "fraVoidTransaction"};

// The one visible panel; "" when none or more than one is.
std::string VisiblePanel(const frmTransaction& form) {
  std::string shown;
  for (const char* frame : kFrames) {
    if (!form[frame].Visible()) continue;
    // A second visible frame gives "", so two panels shown at once fails a comparison just as no
    // panel does.
    if (!shown.empty()) return "";
    shown = frame;
  }
  return shown;
}

// Unlike the enquiry fixture, this one loads the form with a fake window, so layout, placement,
// topmost state and repaints can be observed.
class TransactionFormTest : public testing::Test {
 protected:
  // timers_ is declared before timers_use_, so it exists when the scoped service is built from it.
  // The form and peer are destroyed before the service they were created under.
  TransactionFormTest() : timers_use_(timers_) {
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
  }
  ~TransactionFormTest() override {
    if (form_.Loaded()) form_.CloseUnanswered();
    CreditCardCommon::Settings().Reset();
    CreditCardCommon::State().ResetFields();
  }
  void Load() {
    // The callback attaches window_ to the form. The layout tests read the screen size and the
    // resulting position from that window, and the panel tests read its repaint count.
    form_.Load([this] { form_.SetWindow(&window_); });
  }
  AddinSettings& settings() { return CreditCardCommon::Settings(); }
  std::optional<ManualTimers::State> TimerState(const char* name) const {
    // Returns nothing for a timer name timers_ does not know. Callers dereference the result for
    // tmrInsertSwipe and tmrStatus, so the form must register both timers.
    return timers_.StateOf(name);
  }

  ManualTimers timers_;
  platform::forms::ScopedTimerService timers_use_;
  // Screen width and height in twips, matching the first LayoutTable row. LayoutTable replaces
  // this window per case, adding frame sizes as the last two arguments.
  fakes::TransactionTestWindow window_{15360, 11520};
  frmTransaction form_;
  TransactionFormTestPeer peer_{form_};
};

TEST_F(TransactionFormTest, DesignHasEveryControlWithItsCaption) {
  // Read without Load, so these are the design captions set when the form is constructed.
  const std::pair<const char*, const char*> captions[] = {
      {"cmdCancel", "&Cancel"},
      {"cmdKeyPad", "KeyPad"},
      {"cmdReprint", "Re-Print Receipt"},
      {"Label23", "PLEASE WAIT"},
      {"Label1", "THIS TILL MUST BE ACTIVATED BEFORE IT CAN BE USED FOR CREDIT CARD PROCESSING"},
      {"label100", "ENTER ACTIVATION CODE"},
      {"cmdActivate", "Activate Till"},
      {"cmdSwipe", "Swipe Card"},
      {"cmdChip", "Chip Card"},
      {"cmdTap", "Tap Card"},
      {"cmdSplitTender", "Split Tender"},
      {"Label2", "ERROR OCCURRED"},
      {"cmdContinueTxn", "Continue Transaction"},
      {"cmdRestartTxn", "Restart Transaction"},
      {"Label3", "EXTRA TRANSACTION INFORMATION"},
      {"Label10", "TRANSACTION HAS BEEN REFERRED"},
      {"Label11", "PLEASE CALL FOR VOICE AUTHORISATION"},
      {"cmdAuthorise", "Authorised"},
      {"cmdDecline", "Declined"},
      {"Label19", "CONFIRM TRANSACTION"},
      {"cmdConfirmAuth", "Accept Transaction"},
      {"cmdConfirmCancel", "Cancel Transaction"},
      {"cmdComplete", "Complete"},
      {"Label20", "PRINT DUPLICATE RECEIPTS"},
      {"Label21", "Print duplicate receipts for last credit card transaction"},
      {"Label22", "Print duplicate receipts for credit card transaction with sequence number"},
      {"cmdPrintLastReceipt", "Print Receipts"},
      {"cmdPrintReceipt", "Print Receipts"},
      {"cmdPrintReport", "Print Report"},
      {"Label26", "IS THE CUSTOMER PRESENT ?"},
      {"cmdCPYes", "Yes"},
      {"cmdCPNo", "No"},
      {"Label27", "OFFER CUSTOMER CASHBACK"},
      {"Label28", "CASHBACK AMOUNT"},
      {"cmdContinueCashback", "Continue Transaction"},
      {"Label31", "CUSTOMER WANTS TO BYPASS PIN ENTRY"},
      {"cmdAllowPinBypass", "Allowed"},
      {"cmdDisallowPinBypass", "Not Allowed"},
      {"Label24", "VOID TRANSACTION"},
      {"Label35", "Void transaction with sequence number"},
      {"cmdVoidSeqNo", "Void Transaction"},
  };
  for (const auto& [name, caption] : captions) EXPECT_EQ(form_[name].Text(), caption) << name;
  EXPECT_EQ(form_.Caption(), "Credit Card Transaction");
  // Every input box, including the voice-authorisation boxes and the read-only status line, must
  // be a text box.
  for (const char* box : {"txtActivate",     "txtKeySwipe",     "txtExpDate",
                          "txtStartDate",    "txtIssue",        "txtCV2",
                          "txtAddress",      "txtPostCode",     "txtRefText",
                          "txtReg",          "txtMileage",      "txtProductRestrict",
                          "txtSuppId",       "txtVoicePhone",   "txtMerchId",
                          "txTVoicePan",     "txtVoiceExpDate", "txtVoiceStartDate",
                          "txtVoiceIssueNo", "txtVoiceAmount",  "txtAuthCode",
                          "txtEftNo",        "txtCashAmount",   "txtVoidSeqNo",
                          "txtStatus"})
    EXPECT_EQ(form_[box].Kind(), platform::forms::ControlKind::kTextBox) << box;
  // All panels share fraContainer's top-left corner and size 7695 x 4335, so showing one hides the
  // rest only because the others are made invisible.
  for (const char* frame : kFrames) {
    const Control& f = form_[frame];
    EXPECT_EQ(f.Container(), &form_["fraContainer"]) << frame;
    EXPECT_EQ(std::vector<Twips>({f.Left(), f.Top(), f.Width(), f.Height()}),
              std::vector<Twips>({0, 0, 7695, 4335}))
        << frame;
  }
  // The authorisation code box is nested two levels down: txtAuthCode is in Frame1, which is in
  // fraReferral.
  EXPECT_EQ(form_["Frame1"].Container(), &form_["fraReferral"]);
  EXPECT_EQ(form_["txtAuthCode"].Container(), &form_["Frame1"]);
  const auto geometry = [&](const char* name) {
    const Control& c = form_[name];
    return std::vector<Twips>({c.Left(), c.Top(), c.Width(), c.Height()});
  };
  // The container is 120 wider than the panels (7815 against 7695). cmdKeyPad and cmdReprint share
  // one slot, and cmdCancel sits at the right.
  EXPECT_EQ(geometry("fraContainer"), std::vector<Twips>({120, 0, 7815, 5895}));
  EXPECT_EQ(geometry("txtStatus"), std::vector<Twips>({0, 4440, 7695, 435}));
  EXPECT_EQ(geometry("cmdKeyPad"), std::vector<Twips>({0, 5040, 1815, 735}));
  EXPECT_EQ(geometry("cmdReprint"), std::vector<Twips>({0, 5040, 1815, 735}));
  EXPECT_EQ(geometry("picLogo"), std::vector<Twips>({2520, 5040, 2655, 735}));
  EXPECT_EQ(geometry("cmdCancel"), std::vector<Twips>({5880, 5040, 1815, 735}));
  // The design size is 7905 x 5865, the size LayoutTable expects for a display mode with no layout
  // of its own.
  EXPECT_EQ(form_.Width(), 7905);
  EXPECT_EQ(form_.Height(), 5865);
}

// No two controls in one frame overlap (cmdKeyPad and cmdReprint share
// their place by design; the panels are stacked), in the standard and in
// the compact layout, and each lies inside its frame.
TEST_F(TransactionFormTest, NothingOverlapsInEitherLayout) {
  // Mode 0 is the standard layout and mode 1 the compact one; each is loaded and closed in turn.
  for (int32_t mode : {0, 1}) {
    settings().lDisplayMode = mode;
    Load();
    const auto& controls = form_.Controls();
    for (size_t i = 0; i < controls.size(); ++i) {
      const Control& a = *controls[i];
      // Controls placed directly on the form have no container and are not bounds-checked.
      if (a.Container() == nullptr) continue;
      const Control& frame = *a.Container();
      // The right edge may pass the frame's width by up to 10 twips, but the bottom edge must fit
      // exactly.
      EXPECT_LE(a.Left() + a.Width(), frame.Width() + 10) << a.Name() << " mode " << mode;
      EXPECT_LE(a.Top() + a.Height(), frame.Height()) << a.Name() << " mode " << mode;
      for (size_t j = i + 1; j < controls.size(); ++j) {
        const Control& b = *controls[j];
        // Only controls sharing one container can overlap visibly, so other pairs are skipped.
        if (b.Container() != a.Container()) continue;
        // The panels are stacked by design, so a frame-to-frame pair is never counted as an
        // overlap.
        if (a.Kind() == platform::forms::ControlKind::kFrame &&
            b.Kind() == platform::forms::ControlKind::kFrame)
          continue;
        // This skip covers the pair only in this order, so it relies on cmdKeyPad coming before
        // cmdReprint in Controls().
        if (a.Name() == "cmdKeyPad" && b.Name() == "cmdReprint") continue;
        // Two rectangles are apart when one lies wholly to the left, right, top or bottom of the
        // other. Edges that touch count as apart.
        const bool apart = a.Left() + a.Width() <= b.Left() || b.Left() + b.Width() <= a.Left() ||
                           a.Top() + a.Height() <= b.Top() || b.Top() + b.Height() <= a.Top();
        EXPECT_TRUE(apart) << a.Name() << " and " << b.Name() << " mode " << mode;
      }
    }
    form_.CloseUnanswered();
  }
}

// State numbers 1, 8 and 11 all use fraGeneric. Numbers without a panel leave the previous panel
// showing, but every call still repaints the window exactly once.
TEST_F(TransactionFormTest, ShowPanelShowsOneFrameAndRepaints) {
  Load();
  const std::pair<int32_t, const char*> shown[] = {
      {1, "fraGeneric"},    {8, "fraGeneric"},     {11, "fraGeneric"},
      {2, "fraActivation"}, {3, "fraInsertSwipe"}, {6, "fraError"},
      {10, "fraTransInfo"}, {12, "fraReferral"},   {13, "fraConfirm"},
      {17, "fraDuplicate"}, {18, "fraReport"},     {20, "fraCustomerPresent"},
      {21, "fraCashback"},  {22, "fraPinByPass"},  {23, "fraVoidTransaction"}};
  for (const auto& [number, frame] : shown) {
    // Starting each row from the void panel means a mapped number is seen switching panels. For 23
    // itself only the repaint is proved.
    peer_.ShowPanel(23);
    const int before = window_.repaints;
    peer_.ShowPanel(number);
    EXPECT_EQ(VisiblePanel(form_), frame) << number;
    EXPECT_EQ(window_.repaints, before + 1) << number;
  }
  for (int32_t number : {0, 4, 5, 7, 9, 14, 15, 16, 19, 24, -1}) {
    // The confirm panel is the baseline here, so an unmapped number must leave fraConfirm visible.
    peer_.ShowPanel(13);
    const int before = window_.repaints;
    peer_.ShowPanel(number);
    EXPECT_EQ(VisiblePanel(form_), "fraConfirm") << number;
    EXPECT_EQ(window_.repaints, before + 1) << number;
  }
}

// Window size and place by display mode, startup position and screen.
TEST_F(TransactionFormTest, LayoutTable) {
  // Screen and frame sizes describe the fake window, and the addin and twips fields feed the
  // custom and fixed modes. The expected width and height are outer except in modes 1 and 7.
  struct Case {
    int32_t display_mode;
    int32_t position;
    Twips screen_w, screen_h, frame_w, frame_h;
    Twips addin_w = 0, addin_h = 0, left_twips = 0, top_twips = 0;
    Twips width, height;  // outer
    Twips left, top;      // -1: not moved
    const char* why;
  };
  // Centring rounds halves to even. For example, (15360 - 7995) / 2 = 3682.5 becomes 3682, and
  // (11520 - 6350) / 2 = 2585. Position 4 gives 15360 - 7995 = 7365 and 11520 - 6350 = 5170. A
  // custom 9000 x 7000 at position 3 gets left 0 and top 11520 - 7000 = 4520. On a 6000 x 4000
  // screen, -997.5 becomes -998 and the top is -1175.
  const Case cases[] = {
      {0, 0, 15360, 11520, 0, 0, 0, 0, 0, 0, 7995, 6350, 3682, 2585, "standard, centred"},
      {0, 0, 15361, 11521, 0, 0, 0, 0, 0, 0, 7995, 6350, 3683, 2586,
       "halves go to the even neighbour (3683, 2585.5 -> 2586)"},
      {0, 0, 15363, 11519, 0, 0, 0, 0, 0, 0, 7995, 6350, 3684, 2584, "3684, 2584.5 -> 2584"},
      {0, 0, 15360, 11520, 90, 485, 0, 0, 0, 0, 7995, 6350, 3682, 2585,
       "a frame: the sizes are outer"},
      {1, 1, 15360, 11520, 0, 0, 0, 0, 0, 0, 7125, 5865, 0, 0, "compact keeps the height"},
      {2, 2, 15360, 11520, 0, 0, 0, 0, 0, 0, 15360, 11520, 0, 0, "custom 0 x 0: the screen"},
      {2, 3, 15360, 11520, 0, 0, 9000, 7000, 0, 0, 9000, 7000, 0, 4520, "custom size"},
      {0, 4, 15360, 11520, 0, 0, 0, 0, 0, 0, 7995, 6350, 7365, 5170, "bottom right"},
      {0, 5, 15360, 11520, 0, 0, 0, 0, 1234, 567, 7995, 6350, 1234, 567, "fixed"},
      {0, 6, 15360, 11520, 0, 0, 0, 0, 1234, 567, 7995, 6350, -1, -1, "6: not moved"},
      {7, -1, 15360, 11520, 0, 0, 0, 0, 0, 0, 7905, 5865, -1, -1, "other mode: design size"},
      {0, 0, 6000, 4000, 0, 0, 0, 0, 0, 0, 7995, 6350, -998, -1175,
       "a screen smaller than the window"},
  };
  for (const Case& c : cases) {
    settings().lDisplayMode = c.display_mode;
    settings().lStartupPosition = c.position;
    settings().lAddinWidth = c.addin_w;
    settings().lAddinHeight = c.addin_h;
    settings().lLeftTwips = c.left_twips;
    settings().lTopTwips = c.top_twips;
    // The window is replaced with each case's screen and frame sizes; Load attaches the new one.
    window_ = fakes::TransactionTestWindow(c.screen_w, c.screen_h, c.frame_w, c.frame_h);
    Load();
    EXPECT_EQ(form_.OuterWidth(), c.width) << c.why;
    // In compact mode the inner height stays at 5865 and the frame height is added on top of it.
    EXPECT_EQ(form_.OuterHeight(), c.height + (c.display_mode == 1 ? c.frame_h : 0)) << c.why;
    // Standard placement subtracts the frame from the outer width, so a 90-wide frame gives 7995 -
    // 90 = 7905. In modes 1 and 7 the expected width is the inner one.
    EXPECT_EQ(form_.Width(), c.width - (c.display_mode == 1 || c.display_mode == 7 ? 0 : c.frame_w))
        << c.why;
    EXPECT_EQ(window_.left, c.left) << c.why;
    EXPECT_EQ(window_.top, c.top) << c.why;
    form_.CloseUnanswered();
  }
}

TEST_F(TransactionFormTest, CentreContainerRoundsHalvesToEven) {
  // Standard: (7995 - 7695) / 2 - 40 = 110; (6350 - 5895) / 2 = 227.5 -> 228, - 190 = 38.
  Load();
  EXPECT_EQ(form_["fraContainer"].Left(), 110);
  EXPECT_EQ(form_["fraContainer"].Top(), 38);
  form_.CloseUnanswered();
  // Compact: (7125 - 6855) / 2 - 40 = 95; (5865 - 5895) / 2 = -15, - 190 = -205.
  settings().lDisplayMode = 1;
  Load();
  EXPECT_EQ(form_["fraContainer"].Left(), 95);
  EXPECT_EQ(form_["fraContainer"].Top(), -205);
  form_.CloseUnanswered();
  // Custom 8000 x 6001: 152.5 -> 152, - 40 = 112; 53 - 190 = -137; 8002: 153.5 -> 154.
  settings().lDisplayMode = 2;
  settings().lAddinWidth = 8000;
  settings().lAddinHeight = 6001;
  Load();
  EXPECT_EQ(form_["fraContainer"].Left(), 112);
  EXPECT_EQ(form_["fraContainer"].Top(), -137);
  form_.CloseUnanswered();
  // Only the width changes, so only the left offset is checked again: (8002 - 7695) / 2 = 153.5
  // becomes 154, and 154 - 40 = 114.
  settings().lAddinWidth = 8002;
  Load();
  EXPECT_EQ(form_["fraContainer"].Left(), 114);
}

// In compact mode the container and every panel shrink from 7815 and 7695 to 6855, and controls
// are moved or narrowed to fit.
TEST_F(TransactionFormTest, CompactLayoutControlByControl) {
  settings().lDisplayMode = 1;
  Load();
  EXPECT_EQ(form_.Width(), 7125);
  EXPECT_EQ(form_.Height(), 5865);
  EXPECT_EQ(form_["fraContainer"].Width(), 6855);
  for (const char* frame : kFrames) EXPECT_EQ(form_[frame].Width(), 6855) << frame;
  // Each entry names a control and gives its expected left and width. cmdInsertSwipe and
  // cmdSplitTender share the slot at 5160.
  const std::vector<std::pair<const char*, std::pair<Twips, Twips>>> rows = {
      {"txtStatus", {0, 6855}},
      {"cmdCancel", {5050, 1815}},
      {"picLogo", {2100, 2655}},
      {"Label31", {120, 6615}},
      {"capConfirmState", {120, 6615}},
      {"Frame1", {120, 6615}},
      {"capErrorMsg", {120, 6615}},
      {"cmdAllowPinBypass", {1440, 1695}},
      {"cmdCPNo", {3720, 1695}},
      {"Label28", {720, 2415}},
      {"cmdComplete", {2520, 1815}},
      {"Label35", {360, 3375}},
      {"txtVoidSeqNo", {3960, 855}},
      {"cmdVoidSeqNo", {4920, 1695}},
      {"cmdConfirmAuth", {1560, 1695}},
      {"cmdConfirmCancel", {3360, 1695}},
      {"cmdAuthorise", {2760, 1695}},
      {"cmdDecline", {4680, 1695}},
      {"txTVoicePan", {1560, 2295}},
      {"txtVoiceAmount", {5040, 1335}},
      {"txtVoiceIssueNo", {5040, 735}},
      {"cmdRestartTxn", {4440, 2295}},
      {"label100", {2160, 2415}},
      {"txtActivate", {2040, 2655}},
      {"cmdActivate", {2280, 2175}},
      {"cmdChip", {240, 1455}},
      {"cmdTap", {1800, 1455}},
      {"cmdSwipe", {3600, 1455}},
      {"cmdInsertSwipe", {5160, 1455}},
      {"cmdSplitTender", {5160, 1455}},
      {"txtKeySwipe", {240, 6375}},
      {"txtReg", {5400, 1335}},
      {"txtProductRestrict", {5400, 1335}},
      {"txtRefText", {1440, 5295}},
  };
  for (const auto& [name, lw] : rows) {
    EXPECT_EQ(form_[name].Left(), lw.first) << name;
    EXPECT_EQ(form_[name].Width(), lw.second) << name;
  }
}

// The fields Form_Load sets, after a run that left them set; the others
// keep their values; the controls start from their design values.
TEST_F(TransactionFormTest, SecondLoadResetsWhatLoadSets) {
  // The first run leaves state behind: flags, prompt, status text, a visible split-tender button
  // and mileage required on the shared state.
  Load();
  peer_.SetCancelled(true);
  peer_.SetCustomerPresent(false);
  peer_.SetAccepted(true);
  peer_.SetConfirmBusy(true);
  peer_.SetMerchantReceiptFirst(true);
  peer_.SetInsertSwipePrompt("INSERT CARD");
  form_["txtStatus"].SetText("left over");
  form_["cmdSplitTender"].SetVisible(true);
  CreditCardCommon::State().bMileageRequired = true;
  form_.CloseUnanswered();
  // Closing releases the payment-client objects, and the next Load must create them again.
  EXPECT_FALSE(peer_.HasClientObjects());
  // The logo setting changes between loads, so its visibility must be re-read on each Load.
  settings().bDisplayHalcyraLogo = true;
  Load();
  EXPECT_FALSE(form_.bCancelled());
  EXPECT_TRUE(form_.bCustomerPresent());
  EXPECT_FALSE(peer_.ConfirmBusy());
  EXPECT_EQ(peer_.InsertSwipePrompt(), "INSERT OR SWIPE CARD");
  EXPECT_EQ(form_["txtStatus"].Text(), "");
  EXPECT_FALSE(form_["cmdSplitTender"].Visible());
  EXPECT_TRUE(form_["picLogo"].Visible());
  // Load clears bMileageRequired even though it belongs to the shared state rather than the form.
  EXPECT_FALSE(CreditCardCommon::State().bMileageRequired);
  EXPECT_TRUE(peer_.HasClientObjects());
  EXPECT_TRUE(peer_.HasReceiptInfo());
  EXPECT_EQ(peer_.TransInfo().lResponseCode, qvclient::QVTRANSINFO_RC_NONE);
  // Each load arms tmrStart with a 50 ms interval.
  EXPECT_EQ(TimerState("tmrStart"), (ManualTimers::State{Millis(50), true}));
  // Topmost is requested only when bAlwaysOnTop is set, as the third load shows.
  EXPECT_EQ(window_.top_most, 0);
  form_.CloseUnanswered();
  settings().bDisplayHalcyraLogo = false;
  settings().bAlwaysOnTop = true;
  Load();
  EXPECT_FALSE(form_["picLogo"].Visible());
  EXPECT_EQ(window_.top_most, 1);
}

TEST_F(TransactionFormTest, StatusLineTakesNoTyping) {
  Load();
  // Typed keys are dropped, so the status line shows only what the form writes to it.
  form_["txtStatus"].Type("abc");
  EXPECT_EQ(form_["txtStatus"].Text(), "");
  EXPECT_TRUE(form_["txtStatus"].TakesNoTyping());
}

// ---- DisplayState as one table ----

enum Tri { kOff, kOn, kKept };

struct Expect {
  std::string panel;  // "" the panel is not changed (fraGeneric stays, as loaded)
  // Compared with cmdKeyPad and cmdCancel after DisplayState; kKept is resolved against the row's
  // before flag.
  Tri keypad = kKept;
  Tri cancel = kKept;
  // The expected active control's name; "" means no control has focus.
  std::string focus;
  // If txtStatus is not listed here, DisplayState must have emptied it.
  std::vector<std::pair<const char*, const char*>> texts;
  std::vector<std::pair<const char*, bool>> enabled;
  // If cmdReprint is not listed here, it must end hidden even though the loop shows it first.
  std::vector<std::pair<const char*, bool>> visible;
  std::optional<ManualTimers::State> insert_swipe;  // nothing: disabled
  // Expected enabled flag of tmrStatus. When it is on, the 350 ms interval the loop set must be
  // kept.
  bool status_timer = false;
  std::vector<std::pair<const char*, Twips>> lefts;
  std::string mask = "-";  // of txtKeySwipe, "-" not checked
};

// One DisplayState case. setup runs after Load and before the state is set.
struct Row {
  const char* why;
  int32_t state;
  std::function<void(AddinSettings&, TransactionFormTestPeer&)> setup;
  Expect expect;
};

void NoSetup(AddinSettings&, TransactionFormTestPeer&) {}

// An authorised record with verification `cv` of type `type`.
std::function<void(AddinSettings&, TransactionFormTestPeer&)> Confirm(
    int32_t response, bool cancelled, bool accepted, int32_t cv = 0, int32_t type = 1,
    std::function<void(AddinSettings&, TransactionFormTestPeer&)> more = NoSetup) {
  // Captured by value because the lambda outlives the call. strMessage should appear as
  // capbankMessage and strCV2AVSRespMessage as capCv2Avs. more runs last, so it can override
  // anything set here.
  return [=](AddinSettings& s, TransactionFormTestPeer& p) {
    auto& t = p.TransInfo();
    t.lResponseCode = static_cast<qvclient::QVTRANSINFO_RESPONSECODE>(response);
    t.bTransactionCancelled = cancelled;
    t.lCustomerVerification = static_cast<qvclient::QVTRANSINFO_CUSTOMERVERIFICATION>(cv);
    t.lTransactionType = static_cast<qvclient::QVTRANSINFO_TRANSTYPES>(type);
    t.strMessage = "BANK SAYS";
    t.strCV2AVSRespMessage = "CV2 MATCHED";
    p.SetAccepted(accepted);
    more(s, p);
  };
}

std::vector<Row> DisplayRows() {
  // Used for states with no display of their own: fraGeneric stays as loaded, keypad and cancel
  // keep their values, no control gets focus and cmdReprint is hidden. State 11 is among them,
  // even though ShowPanel maps 11 to fraGeneric.
  const auto common_only = Expect{"fraGeneric", kKept, kKept, "", {}, {}, {{"cmdReprint", false}}};
  // The rows cover every state that changes the display. Card waits 3, 5 and 9 arm tmrInsertSwipe
  // at 200, 300 and 300 ms. States 7 and 14 turn on tmrStatus. The reader-off wait puts cmdSwipe
  // at 3960, or at 3600 when compact. For state 13, response 1 is the authorised case, 3 declined
  // and 2 referred; verification and type choose the signature prompt.
  std::vector<Row> rows = {
      {"0: the common part only", 0, NoSetup, common_only},
      {"-1: the common part only", -1, NoSetup, common_only},
      {"24: the common part only", 24, NoSetup, common_only},
      {"25: the common part only", 25, NoSetup, common_only},
      {"11: the common part only", 11, NoSetup, common_only},
      {"1 connecting",
       1,
       NoSetup,
       {"fraGeneric", kOff, kOff, "", {{"capGenMessage", "CONNECTING TO SERVER"}}}},
      {"2 activation",
       2,
       NoSetup,
       {"fraActivation", kOn, kOn, "txtActivate", {{"txtActivate", ""}}, {{"cmdActivate", false}}}},
      {"3 card wait, reader status on",
       3,
       [](AddinSettings& s, TransactionFormTestPeer& p) {
         // With the reader status on, the prompt set here is shown as is, and the chip, tap and
         // swipe buttons are hidden.
         s.bCardReaderStatus = true;
         p.SetInsertSwipePrompt("INSERT CARD");
       },
       {"fraInsertSwipe",
        kOff,
        kKept,
        "txtKeySwipe",
        {{"capInsertSwipeMsg", "INSERT CARD"}, {"cmdInsertSwipe", "Key Enter Card"}},
        {{"txtKeySwipe", true}, {"cmdInsertSwipe", true}},
        {{"cmdSwipe", false}, {"cmdChip", false}, {"cmdTap", false}},
        ManualTimers::State{Millis(200), true},
        false,
        {},
        "*"}},
      {"3 card wait, reader status off",
       3,
       NoSetup,
       {"fraInsertSwipe",
        kOff,
        kKept,
        "txtKeySwipe",
        {{"capInsertSwipeMsg", "INSERT OR SWIPE CARD"}},
        {},
        {{"cmdSwipe", false}, {"cmdChip", true}, {"cmdTap", true}},
        ManualTimers::State{Millis(200), true},
        false,
        {{"cmdChip", 240}},
        "*"}},
      {"4 key card",
       4,
       NoSetup,
       {"fraInsertSwipe",
        kOn,
        kOn,
        "txtKeySwipe",
        {{"capInsertSwipeMsg", "PLEASE KEY CARD NUMBER"}, {"cmdInsertSwipe", "Process"}},
        {{"cmdInsertSwipe", false}, {"txtKeySwipe", true}},
        {{"cmdSwipe", false}, {"cmdChip", false}, {"cmdTap", false}},
        std::nullopt,
        false,
        {},
        ""}},
      {"5 swipe, external reader",
       5,
       [](AddinSettings& s, TransactionFormTestPeer& p) {
         // With an external reader the key-swipe box is disabled, the swipe button appears at 240,
         // and the panel message moves to the status line.
         s.bExternalSwipe = true;
         p.SetPanelMessage("SWIPE AGAIN");
       },
       {"fraInsertSwipe",
        kOff,
        kOn,
        "",
        {{"capInsertSwipeMsg", "PLEASE SWIPE CARD"}, {"txtStatus", "SWIPE AGAIN"}},
        {{"txtKeySwipe", false}},
        {{"cmdSwipe", true}, {"cmdChip", false}},
        ManualTimers::State{Millis(300), true},
        false,
        {{"cmdSwipe", 240}},
        "*"}},
      {"5 swipe, no external reader",
       5,
       [](AddinSettings&, TransactionFormTestPeer& p) { p.SetPanelMessage(""); },
       {"fraInsertSwipe",
        kOff,
        kOn,
        "txtKeySwipe",
        {},
        {{"txtKeySwipe", true}},
        {{"cmdChip", false}},
        ManualTimers::State{Millis(300), true}}},
      {"6 error, not fatal",
       6,
       [](AddinSettings&, TransactionFormTestPeer& p) { p.SetPanelMessage("IT FAILED"); },
       {"fraError",
        kOff,
        kOn,
        "",
        {{"capErrorMsg", "IT FAILED"}},
        {{"cmdContinueTxn", true}, {"cmdRestartTxn", true}}}},
      {"6 error, fatal",
       6,
       [](AddinSettings&, TransactionFormTestPeer& p) { p.SetFatalError(true); },
       {"fraError", kOff, kOn, "", {}, {{"cmdContinueTxn", false}, {"cmdRestartTxn", false}}}},
      {"7 processing",
       7,
       NoSetup,
       {"fraGeneric",
        kOff,
        kOff,
        "",
        {{"capGenMessage", "PROCESSING TRANSACTION"}},
        {},
        {},
        std::nullopt,
        true}},
      {"14 processing",
       14,
       NoSetup,
       {"fraGeneric",
        kOff,
        kOff,
        "",
        {{"capGenMessage", "PROCESSING TRANSACTION"}},
        {},
        {},
        std::nullopt,
        true}},
      {"8 disconnecting",
       8,
       NoSetup,
       {"fraGeneric",
        kOff,
        kOff,
        "",
        {{"capGenMessage", "DIS-CONNECTING FROM SERVER"}},
        {{"cmdSplitTender", false}}}},
      {"9 reader wait, reader status on",
       9,
       [](AddinSettings& s, TransactionFormTestPeer&) {
         // Both settings on: the reader wait keeps the key box disabled and shows only the swipe
         // button.
         s.bCardReaderStatus = true;
         s.bExternalSwipe = true;
       },
       {"fraInsertSwipe",
        kOff,
        kOn,
        "",
        {{"cmdInsertSwipe", "Key Enter Card"}},
        {{"txtKeySwipe", false}},
        {{"cmdSwipe", true}, {"cmdChip", false}, {"cmdTap", false}},
        ManualTimers::State{Millis(300), true},
        false,
        {{"cmdSwipe", 240}},
        "*"}},
      {"9 reader wait, reader status off",
       9,
       NoSetup,
       {"fraInsertSwipe",
        kOff,
        kOn,
        "",
        {},
        {},
        {{"cmdChip", true}, {"cmdTap", true}},
        ManualTimers::State{Millis(300), true},
        false,
        {{"cmdSwipe", 3960}, {"cmdChip", 240}}}},
      {"9 reader wait, compact",
       9,
       [](AddinSettings& s, TransactionFormTestPeer&) { s.lDisplayMode = 1; },
       {"fraInsertSwipe",
        kOff,
        kOn,
        "",
        {},
        {},
        {},
        ManualTimers::State{Millis(300), true},
        false,
        {{"cmdSwipe", 3600}}}},
      {"10 extra information",
       10,
       NoSetup,
       {"fraTransInfo", kOn, kOn, "txtExpDate", {{"txtExpDate", ""}, {"txtReg", "AB12CDE"}}}},
      {"10, the first enabled box takes the focus",
       10,
       [](AddinSettings&, TransactionFormTestPeer&) {},
       {"fraTransInfo", kOn, kOn, "txtMileage"}},
      {"12 referral", 12, NoSetup, {"fraReferral", kOn, kOff, "txtAuthCode"}},
      {"15 finished", 15, NoSetup, {"fraGeneric", kOff, kOn}},
      {"16 printing",
       16,
       NoSetup,
       {"fraGeneric", kOff, kOff, "", {{"capGenMessage", "PRINTING RECEIPT"}}}},
      {"19 printing",
       19,
       NoSetup,
       {"fraGeneric", kOff, kOff, "", {{"capGenMessage", "PRINTING RECEIPT"}}}},
      {"17 duplicate",
       17,
       NoSetup,
       {"fraDuplicate", kOn, kOn, "txtEftNo", {{"txtEftNo", ""}}, {{"cmdPrintReceipt", false}}}},
      {"18 Z report",
       18,
       NoSetup,
       {"fraReport", kOff, kOn, "", {{"capReportType", "PRINT Z-REPORT"}}}},
      {"18 X report",
       18,
       [](AddinSettings&, TransactionFormTestPeer&) {
         // Written to the shared state, not the settings passed in. After ResetFields the default
         // report type gives the Z-report caption.
         CreditCardCommon::State().lReportType = REPORTHOOK_RT_XREPORT;
       },
       {"fraReport", kOff, kOn, "", {{"capReportType", "PRINT X-REPORT"}}}},
      {"20 customer present", 20, NoSetup, {"fraCustomerPresent", kOff, kOn}},
      {"21 cashback",
       21,
       NoSetup,
       {"fraCashback",
        kOn,
        kOn,
        "txtCashAmount",
        {{"txtCashAmount", ""}},
        {{"cmdContinueCashback", true}}}},
      {"22 PIN bypass",
       22,
       NoSetup,
       {"fraPinByPass",
        kKept,
        kKept,
        "cmdAllowPinBypass",
        {},
        {{"cmdAllowPinBypass", true}, {"cmdDisallowPinBypass", true}}}},
      {"23 void",
       23,
       NoSetup,
       {"fraVoidTransaction",
        kOn,
        kOn,
        "txtVoidSeqNo",
        {{"txtVoidSeqNo", ""}},
        {{"cmdVoidSeqNo", false}}}},
      // 13, the four cases.
      {"13a authorised, signature of a sale",
       13,
       Confirm(1, false, false, 3, 1),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdConfirmAuth",
        {{"capConfirmState", "TRANSACTION HAS BEEN AUTHORISED"},
         {"capbankMessage", "BANK SAYS"},
         {"capCv2Avs", "CV2 MATCHED"},
         {"capCheckSignature", "CHECK CUSTOMER'S SIGNATURE"}},
        {{"cmdConfirmAuth", true}, {"cmdConfirmCancel", true}},
        {{"cmdConfirmAuth", true},
         {"cmdConfirmCancel", true},
         {"cmdComplete", false},
         {"cmdReprint", false},
         {"cmdKeyPad", true}}}},
      {"13a refund with PIN and signature",
       13,
       Confirm(1, false, false, 4, 6),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdConfirmAuth",
        {{"capCheckSignature", "SIGN CUSTOMER'S RECEIPT"}}}},
      {"13a final refund",
       13,
       Confirm(1, false, false, 3, 9),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdConfirmAuth",
        {{"capCheckSignature", "SIGN CUSTOMER'S RECEIPT"}}}},
      {"13a pre-authorised refund, signature on the merchant copy",
       13,
       Confirm(1, false, false, 3, 8,
               [](AddinSettings& s, TransactionFormTestPeer&) { s.bRefundSigOnMerchCopy = true; }),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdConfirmAuth",
        {{"capCheckSignature", "CHECK CUSTOMER'S SIGNATURE"}}}},
      {"13a PIN only keeps the prompt",
       13,
       Confirm(1, false, false, 1, 1),
       {"fraConfirm", kOff, kOff, "cmdConfirmAuth", {{"capCheckSignature", "KEPT"}}}},
      {"13a customer not present clears the prompt",
       13,
       Confirm(1, false, false, 3, 1,
               [](AddinSettings&, TransactionFormTestPeer& p) { p.SetCustomerPresent(false); }),
       {"fraConfirm", kOff, kOff, "cmdConfirmAuth", {{"capCheckSignature", ""}}}},
      {"13a reprint offered with bRePrintReceipt",
       13,
       Confirm(1, false, false, 0, 1,
               [](AddinSettings& s, TransactionFormTestPeer&) { s.bRePrintReceipt = true; }),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdConfirmAuth",
        {},
        {},
        {{"cmdReprint", true}, {"cmdKeyPad", false}}}},
      {"13a reprint not offered: the customer copy is not printed",
       13,
       Confirm(1, false, false, 0, 1,
               [](AddinSettings& s, TransactionFormTestPeer&) {
                 // With this receipt bit set, the reprint button stays hidden and the keypad shows
                 // despite bRePrintReceipt.
                 s.bRePrintReceipt = true;
                 s.lPrintReceiptsBitmap = 1 << 4;
               }),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdConfirmAuth",
        {},
        {},
        {{"cmdReprint", false}, {"cmdKeyPad", true}}}},
      {"13a merchant copy last: reprint decided by the merchant copy",
       13,
       Confirm(1, false, false, 0, 1,
               [](AddinSettings& s, TransactionFormTestPeer& p) {
                 // Same settings as the previous row, but the merchant copy printed first is
                 // enough to offer the reprint again.
                 s.bRePrintReceipt = true;
                 s.lPrintReceiptsBitmap = 1 << 4;
                 p.SetMerchantReceiptFirst(true);
               }),
       {"fraConfirm", kOff, kOff, "cmdConfirmAuth", {}, {}, {{"cmdReprint", true}}}},
      {"13b authorised and cancelled",
       13,
       Confirm(1, true, false, 3, 1),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdComplete",
        {{"capConfirmState", "TRANSACTION HAS BEEN CANCELLED"},
         {"capbankMessage", ""},
         {"capCheckSignature", ""}},
        {{"cmdConfirmAuth", false}, {"cmdConfirmCancel", false}},
        {{"cmdConfirmAuth", false}, {"cmdConfirmCancel", false}, {"cmdComplete", true}}}},
      {"13c authorised and accepted",
       13,
       Confirm(1, false, true, 3, 1),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdComplete",
        {{"capConfirmState", "TRANSACTION HAS BEEN AUTHORISED"},
         {"capbankMessage", "BANK SAYS"},
         {"capCv2Avs", "CV2 MATCHED"},
         {"capCheckSignature", ""}},
        {{"cmdConfirmAuth", false}},
        {{"cmdConfirmAuth", false}, {"cmdConfirmCancel", false}, {"cmdComplete", true}}}},
      {"13d declined",
       13,
       Confirm(3, false, false),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdComplete",
        {{"capConfirmState", "TRANSACTION HAS BEEN DECLINED"}, {"capbankMessage", "BANK SAYS"}},
        {},
        {{"cmdConfirmAuth", false}, {"cmdComplete", true}}}},
      {"13d referred",
       13,
       Confirm(2, false, false),
       {"fraConfirm",
        kOff,
        kOff,
        "cmdComplete",
        {{"capConfirmState", "TRANSACTION HAS BEEN DECLINED"}}}},
  };
  return rows;
}

// Each row runs twice, with keypad and Cancel enabled or disabled beforehand, so kKept rows prove
// that DisplayState leaves those buttons alone.
TEST_F(TransactionFormTest, DisplayStateTable) {
  for (const Row& row : DisplayRows()) {
    for (bool before : {false, true}) {
      // Row setups change settings and state, so both are reset at the start of every pass.
      CreditCardCommon::Settings().Reset();
      CreditCardCommon::State().ResetFields();
      // The layout is chosen at Load, so the compact row is recognised from its description before
      // loading.
      const bool compact = std::string(row.why).find("compact") != std::string::npos;
      settings().lDisplayMode = compact ? 1 : 0;
      Load();
      row.setup(settings(), peer_);
      // Seeded values that DisplayState either clears or keeps: state 10 keeps "AB12CDE" in
      // txtReg, and a PIN-only confirm keeps "KEPT".
      form_["txtReg"].SetText("AB12CDE");
      form_["capCheckSignature"].SetText("KEPT");
      // For the row named "first enabled", the seven boxes before txtMileage are disabled, so
      // focus must skip to txtMileage.
      if (std::string(row.why).find("first enabled") != std::string::npos)
        for (const char* box : {"txtExpDate", "txtStartDate", "txtIssue", "txtCV2", "txtAddress",
                                "txtPostCode", "txtReg"})
          form_[box].SetEnabled(false);
      form_["cmdKeyPad"].SetEnabled(before);
      form_["cmdCancel"].SetEnabled(before);
      // Everything DisplayState might turn off is turned on first, so each expected off value must
      // come from DisplayState itself.
      form_["cmdReprint"].SetVisible(true);
      form_["txtStatus"].SetText("old status");
      form_.Timer("tmrStatus").SetInterval(Millis(350));
      form_.Timer("tmrStatus").SetEnabled(true);
      form_.Timer("tmrInsertSwipe").SetEnabled(true);
      peer_.SetState(row.state);
      peer_.DisplayState();
      const std::string why = std::string(row.why) + (before ? " (on before)" : " (off before)");
      const Expect& e = row.expect;
      EXPECT_EQ(VisiblePanel(form_), e.panel) << why;
      const auto tri = [&](Tri t) { return t == kKept ? before : t == kOn; };
      EXPECT_EQ(form_["cmdKeyPad"].Enabled(), tri(e.keypad)) << why;
      EXPECT_EQ(form_["cmdCancel"].Enabled(), tri(e.cancel)) << why;
      const Control* focus = form_.ActiveControl();
      EXPECT_EQ(focus ? focus->Name() : std::string(), e.focus) << why;
      bool status_set = false;
      for (const auto& [name, text] : e.texts) {
        EXPECT_EQ(form_[name].Text(), text) << why << " " << name;
        status_set |= std::string(name) == "txtStatus";
      }
      if (!status_set) {
        EXPECT_EQ(form_["txtStatus"].Text(), "") << why;
      }
      for (const auto& [name, on] : e.enabled)
        EXPECT_EQ(form_[name].Enabled(), on) << why << " " << name;
      bool reprint_set = false;
      for (const auto& [name, on] : e.visible) {
        EXPECT_EQ(form_[name].Visible(), on) << why << " " << name;
        reprint_set |= std::string(name) == "cmdReprint";
      }
      if (!reprint_set) {
        EXPECT_FALSE(form_["cmdReprint"].Visible()) << why;
      }
      for (const auto& [name, left] : e.lefts)
        EXPECT_EQ(form_[name].Left(), left) << why << " " << name;
      // Dereferenced without a check: tmrInsertSwipe must be registered by the form.
      const ManualTimers::State insert = *TimerState("tmrInsertSwipe");
      if (e.insert_swipe) {
        EXPECT_EQ(insert, *e.insert_swipe) << why;
      } else {
        EXPECT_FALSE(insert.enabled) << why;
      }
      EXPECT_EQ(TimerState("tmrStatus")->enabled, e.status_timer) << why;
      if (e.status_timer) {
        EXPECT_EQ(TimerState("tmrStatus")->interval, Millis(350)) << why;
      }
      // The password character of txtKeySwipe is checked only for insert-swipe rows that name one;
      // "-" opts out.
      if (e.mask != "-" && e.panel == "fraInsertSwipe") {
        EXPECT_EQ(form_["txtKeySwipe"].PasswordChar(), e.mask) << why;
      }
      // On the insert-swipe panel the key box's background follows its enabled flag: window
      // background when enabled, button face when not.
      if (e.panel == "fraInsertSwipe") {
        const Control& box = form_["txtKeySwipe"];
        EXPECT_EQ(box.BackColour(),
                  box.Enabled() ? SystemColour::kWindowBackground : SystemColour::kButtonFace)
            << why;
      }
      form_.CloseUnanswered();
    }
  }
}

// ---- the exit path ----

// Form_Unload as a table: the record's response and cancelled flag, Cancel
// pressed, a sale with cashback → bTransactionComplete and the tender's
// cash. Only an authorised record that nobody cancelled completes.
TEST_F(TransactionFormTest, ExitPathTable) {
  // Inputs are the record's response, its cancelled flag, the form's Cancel flag and the type;
  // outputs are the completion flag and the tender's cash.
  struct Case {
    int32_t response;
    bool record_cancelled;
    bool cancelled;
    int32_t type;
    bool complete;
    int32_t cash;
  };
  std::vector<Case> cases;
  // 7 responses × 2 × 2 × 2 types gives 56 cases. For example, response 1 with neither cancel and
  // type 2 completes and takes the record's "2000" as the tender's cash; all other cases keep 500.
  for (int32_t response = 0; response <= 6; ++response)
    for (bool record_cancelled : {false, true})
      for (bool cancelled : {false, true})
        for (int32_t type : {1, 2}) {
          const bool complete = response == 1 && !record_cancelled && !cancelled;
          cases.push_back({response, record_cancelled, cancelled, type, complete,
                           complete && type == 2 ? 2000 : 500});
        }
  settings().lOperatingMode = 1;  // no card to remove
  for (const Case& c : cases) {
    const std::string why = "response " + std::to_string(c.response) + " cancelled " +
                            std::to_string(c.record_cancelled) + " Cancel " +
                            std::to_string(c.cancelled) + " type " + std::to_string(c.type);
    AddinState& state = CreditCardCommon::State();
    state.oTender.InitialiseTender(0, 1500, 0, 500);
    // Preset to the opposite of the expectation, so Unload must write the flag itself.
    state.bTransactionComplete = !c.complete;
    Load();
    auto& t = peer_.TransInfo();
    t.lResponseCode = static_cast<qvclient::QVTRANSINFO_RESPONSECODE>(c.response);
    t.bTransactionCancelled = c.record_cancelled;
    t.lTransactionType = static_cast<qvclient::QVTRANSINFO_TRANSTYPES>(c.type);
    t.strCashAmount = "2000";
    t.strAuthCode = "AUTH42";
    peer_.SetCancelled(c.cancelled);
    peer_.SetState(STATE_FINISHED);
    // A close is refused while Cancel is disabled, so it is enabled before each Unload.
    form_["cmdCancel"].SetEnabled(true);
    // Unload returns true when the window actually closes.
    ASSERT_TRUE(form_.Unload()) << why;
    EXPECT_EQ(state.bTransactionComplete, c.complete) << why;
    EXPECT_EQ(state.oTender.GetCashAmount(0), c.cash) << why;
    // The record is copied to the shared state whether or not the run completed.
    ASSERT_TRUE(state.oQvTransInfo) << why;
    EXPECT_EQ(state.oQvTransInfo->strAuthCode, "AUTH42") << why;
    EXPECT_FALSE(peer_.HasClientObjects()) << why;
    EXPECT_TRUE(peer_.HasReceiptInfo()) << "lives until the window is unloaded";
    // After closing, the form reports STATE_DISCONNECTING with the cancel no longer busy.
    EXPECT_EQ(form_.lState(), STATE_DISCONNECTING) << why;
    EXPECT_FALSE(form_.bCancelBusy()) << why;
  }
}

TEST_F(TransactionFormTest, ExitPathByMode) {
  settings().lOperatingMode = 1;
  AddinState& state = CreditCardCommon::State();
  // A fuel-card balance finished: the record is copied and the run complete.
  state.bFuelBalanceMode = true;
  // Cleared first so a record present afterwards can only have come from this Unload.
  state.oQvTransInfo.reset();
  Load();
  peer_.TransInfo().strAuthCode = "FUEL";
  peer_.SetState(STATE_FINISHED);
  form_["cmdCancel"].SetEnabled(true);
  ASSERT_TRUE(form_.Unload());
  EXPECT_TRUE(state.bTransactionComplete);
  ASSERT_TRUE(state.oQvTransInfo);
  EXPECT_EQ(state.oQvTransInfo->strAuthCode, "FUEL");
  // Not finished: nothing copied.
  state.oQvTransInfo.reset();
  state.bTransactionComplete = false;
  Load();
  // A fuel balance that did not finish copies no record and leaves the run incomplete.
  peer_.SetState(STATE_ERROR);
  form_["cmdCancel"].SetEnabled(true);
  ASSERT_TRUE(form_.Unload());
  EXPECT_FALSE(state.oQvTransInfo);
  EXPECT_FALSE(state.bTransactionComplete);
  // Void, duplicate and report runs copy nothing.
  state.bFuelBalanceMode = false;
  // Each mode is set through a pointer to member, checked, then cleared before the next. An
  // authorised record is still not copied in these modes.
  for (bool AddinState::*mode :
       {&AddinState::bVoidMode, &AddinState::bReceiptMode, &AddinState::bReportMode}) {
    state.*mode = true;
    Load();
    peer_.TransInfo().lResponseCode = qvclient::QVTRANSINFO_RC_AUTHORISED;
    form_["cmdCancel"].SetEnabled(true);
    ASSERT_TRUE(form_.Unload());
    EXPECT_FALSE(state.oQvTransInfo);
    EXPECT_FALSE(state.bTransactionComplete);
    state.*mode = false;
  }
}

// A close while Cancel is disabled is refused and changes nothing; Cancel
// in the card wait only marks the cancel, the wait's tick closes; in any
// other state it closes at once; a second click while busy does nothing.
TEST_F(TransactionFormTest, CancelAndTheRefusedClose) {
  settings().lOperatingMode = 1;
  Load();
  peer_.SetState(STATE_CONFIRM);
  // With Cancel disabled, Unload returns false and the form, its state and its client objects stay
  // as they were.
  form_["cmdCancel"].SetEnabled(false);
  EXPECT_FALSE(form_.Unload());
  EXPECT_TRUE(form_.Loaded());
  EXPECT_EQ(form_.lState(), STATE_CONFIRM);
  EXPECT_TRUE(peer_.HasClientObjects());

  for (int32_t wait : {STATE_WAIT_CARD, STATE_WAIT_CARD_READER}) {
    peer_.SetState(wait);
    peer_.DisplayState();
    form_["cmdCancel"].SetEnabled(true);
    // In either wait the click only marks the cancel as pending and busy. The close waits for the
    // next tmrInsertSwipe tick.
    form_["cmdCancel"].Click();
    EXPECT_TRUE(form_.Loaded());
    EXPECT_TRUE(form_.bCancelPending());
    EXPECT_TRUE(form_.bCancelled());
    EXPECT_TRUE(form_.bCancelBusy());
    ASSERT_TRUE(timers_.Tick("tmrInsertSwipe"));
    EXPECT_FALSE(form_.Loaded()) << wait;
    // Reloaded so the next iteration starts from an open form.
    Load();
  }
  // The card wait's tick without a pending Cancel goes on waiting.
  peer_.SetState(STATE_WAIT_CARD);
  peer_.DisplayState();
  // Without a pending cancel the tick leaves the form open and re-arms tmrInsertSwipe.
  ASSERT_TRUE(timers_.Tick("tmrInsertSwipe"));
  EXPECT_TRUE(form_.Loaded());
  EXPECT_TRUE(TimerState("tmrInsertSwipe")->enabled);

  for (int32_t other : {STATE_KEY_CARD, STATE_VOID, STATE_DUPLICATE, STATE_ERROR}) {
    peer_.SetState(other);
    peer_.DisplayState();
    // Outside the card waits the click closes the window within the click and leaves no pending
    // cancel.
    form_["cmdCancel"].Click();
    EXPECT_FALSE(form_.Loaded()) << other;
    EXPECT_FALSE(form_.bCancelPending()) << other;
    Load();
  }
  // Busy: the second click does nothing.
  peer_.SetState(STATE_WAIT_CARD);
  peer_.DisplayState();
  // The first click only marks the cancel as busy. The second click, in a state that would
  // otherwise close at once, is ignored.
  form_["cmdCancel"].Click();
  peer_.SetState(STATE_KEY_CARD);
  form_["cmdCancel"].Click();
  EXPECT_TRUE(form_.Loaded());
}

// The status line shows the payment client's status text on each tick of
// tmrStatus; the code is not used.
TEST_F(TransactionFormTest, StatusTimerShowsTheClientsStatusText) {
  Load();
  form_.Timer("tmrStatus").SetInterval(Millis(350));
  form_.Timer("tmrStatus").SetEnabled(true);
  form_["txtStatus"].SetText("before");
  ASSERT_TRUE(timers_.Tick("tmrStatus"));
  int32_t code = 0;
  std::string message;
  // The session is asked for its status the same way so the test can compare the text; the code is
  // discarded.
  qvclient::QVClientSession().GetStatusCodeAndMessage(code, message);
  EXPECT_EQ(form_["txtStatus"].Text(), message);
}

// A close asked for while one of the window's payment-client calls waits
// (Cancel enabled, as in the card wait) runs once, as soon as that call has
// returned; the handler that made the call then does nothing more.
TEST_F(TransactionFormTest, CloseDuringAClientCallRunsWhenItReturns) {
  settings().lOperatingMode = 1;
  Load();
  peer_.SetState(STATE_WAIT_CARD);
  form_["cmdCancel"].SetEnabled(true);
  bool inside_loaded = false;
  // ClientCall runs the lambda as though a payment-client call were waiting, and returns whether
  // the calling handler may go on.
  const bool goes_on = peer_.ClientCall([&] {
    // During the call, Unload is deferred and returns false; asking twice still gives only one
    // close.
    EXPECT_FALSE(form_.Unload()) << "not inside the call";
    form_["cmdCancel"].SetEnabled(true);
    EXPECT_FALSE(form_.Unload()) << "asked twice, runs once";
    inside_loaded = form_.Loaded();
    EXPECT_TRUE(peer_.HasClientObjects());
  });
  // The form was still loaded inside the call, and it is closed afterwards, in
  // STATE_DISCONNECTING.
  EXPECT_TRUE(inside_loaded);
  EXPECT_FALSE(goes_on);
  EXPECT_FALSE(form_.Loaded());
  EXPECT_EQ(form_.lState(), STATE_DISCONNECTING);
  // With no close asked for, the handler goes on.
  Load();
  EXPECT_TRUE(peer_.ClientCall([] {}));
  EXPECT_TRUE(form_.Loaded());
}

// The card wait's tick: the capture requests in their order of precedence,
// the close conditions and the timer restart. The payment client has no
// link here: the remove card fails (its result is not used). Without the
// card-enquiry setting the record comes from the capture: a keyed capture
// asks for the extra details, the others enter the authorisation, which
// fails for want of the link.
TEST_F(TransactionFormTest, CardWaitTickRequestsAndCloses) {
  // entry_mode -1 means the mode must be unchanged. closed and timer describe the form after the
  // tick.
  struct Case {
    const char* what;
    int32_t state;
    bool key_enter, swipe, chip, tap, split;
    bool customer_not_present, e2ee;
    int32_t entry_mode;  // -1: unchanged
    int32_t after;       // the state after the tick
    bool closed, timer;
  };
  // The rows fix the order: key enter wins over swipe, swipe over chip, and chip over tap. Split
  // tender closes even when a request came first. Chip records entry mode 0, a reader swipe 2, a
  // tap 4, and key entry with E2EE on the pad 3.
  const Case cases[] = {
      {"chip", 3, false, false, true, false, false, false, false, 0, STATE_ERROR},
      {"tap", 9, false, false, false, true, false, false, false, 4, STATE_ERROR},
      {"swipe before chip and tap", 3, false, true, true, true, false, false, false, 2,
       STATE_ERROR},
      {"chip before tap", 3, false, false, true, true, false, false, false, 0, STATE_ERROR},
      {"key enter first: key card", 3, true, true, true, true, false, false, false, -1,
       STATE_KEY_CARD},
      {"key enter, customer not present", 3, true, false, false, false, false, true, true, -1,
       STATE_CUSTOMER_PRESENT},
      {"key enter with E2EE keys on the pad", 9, true, false, false, false, false, false, true, 3,
       STATE_TRANS_INFO},
      {"split tender closes", 3, false, false, false, false, true, false, false, -1,
       STATE_DISCONNECTING, true},
      {"split tender after a request closes too", 3, false, false, true, false, true, false, false,
       0, STATE_DISCONNECTING, true},
      {"nothing in 3 waits", 3, false, false, false, false, false, false, false, -1,
       STATE_WAIT_CARD, false, true},
      {"nothing in 5 waits", 5, false, false, false, false, false, false, false, -1,
       STATE_SWIPE_CARD, false, true},
      {"nothing in 9 waits", 9, false, false, false, false, false, false, false, -1,
       STATE_WAIT_CARD_READER, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().lOperatingMode = 1;
    settings().bCustomerNotPresent = c.customer_not_present;
    settings().bE2EEEnabled = c.e2ee;
    // Shared state is not reset between cases, so the split flag left by an earlier case is
    // cleared here.
    CreditCardCommon::State().bSplitTenderRequested = false;
    Load();
    peer_.SetState(c.state);
    peer_.DisplayState();
    peer_.SetRequests(c.key_enter, c.swipe, c.chip, c.tap);
    peer_.SetSplitTenderPressed(c.split);
    // Kept so that rows with -1 can check that the tick left the entry mode unchanged.
    const int32_t before_mode = form_.lEntryMode();
    ASSERT_TRUE(timers_.Tick("tmrInsertSwipe"));
    EXPECT_EQ(form_.lState(), c.after);
    EXPECT_EQ(form_.lEntryMode(), c.entry_mode < 0 ? before_mode : c.entry_mode);
    EXPECT_EQ(!form_.Loaded(), c.closed);
    // The split-tender flag on the shared state follows the button press, whether or not a capture
    // was requested.
    EXPECT_EQ(CreditCardCommon::State().bSplitTenderRequested, c.split);
    // Every request flag is consumed by the tick, including those that lost on precedence.
    EXPECT_FALSE(peer_.AnyRequest());
    EXPECT_FALSE(TimerState("tmrStatus")->enabled);
    if (c.after == STATE_ERROR) {
      // The authorisation was entered; no switch is connected here.
      EXPECT_EQ(form_.strPanelMessage(), "CONNECTION TO SERVER CLOSED");
    }
    // Closed forms have no timer left to check and need no further close.
    if (!c.closed) {
      EXPECT_EQ(TimerState("tmrInsertSwipe")->enabled, c.timer);
      form_.CloseUnanswered();
    }
  }
}

// A keyboard reader types into the key-swipe box: every key, Enter too,
// lands in the swipe buffer in order, and the tick takes the track from it.
TEST_F(TransactionFormTest, KeyboardSwipeInTheCardWait) {
  const std::string track = ";4761739001010010=22122011143804400000?";
  struct Case {
    const char* what;
    const char* start_id;
    const char* end_id;
    std::string typed;
    std::string found;  // "" keeps waiting
  };
  // Every row with a track found expects one starting with ';' and ending in '?'. The last row
  // shows that the text between the last start sentinel and the last end sentinel is kept. A
  // 20-character entry ending in '?' without Enter leaves the wait and the buffer as they were.
  const Case cases[] = {
      {"framed among noise", "3B", "3F", "xx" + track + "\r", track},
      {"twenty characters", "3B", "3F", track.substr(0, 19) + "?", ""},
      {"track 1 before track 2", "3B", "3F", "%B4761739001010010^CARD/TEST^2212201?" + track + "\r",
       track},
      {"other sentinels: the last % and the last ?", "25", "3F", "%ab?%4761739001010010=2212?\r",
       ";4761739001010010=2212?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().lOperatingMode = 1;
    settings().strTrackStartId = c.start_id;
    settings().strTrackEndId = c.end_id;
    Load();
    peer_.SetState(STATE_WAIT_CARD);
    peer_.DisplayState();
    form_["txtKeySwipe"].Type(c.typed);
    // The buffer holds exactly what was typed, Enter included and nothing filtered, before the
    // tick reads it.
    EXPECT_EQ(peer_.SwipeData(), c.typed);
    ASSERT_TRUE(timers_.Tick("tmrInsertSwipe"));
    if (c.found.empty()) {
      EXPECT_EQ(form_.lState(), STATE_WAIT_CARD);
      EXPECT_TRUE(TimerState("tmrInsertSwipe")->enabled);
      EXPECT_EQ(peer_.SwipeData(), c.typed);
    } else {
      // The track goes into the record and out of the buffer.
      EXPECT_EQ(form_.lEntryMode(), 1);
      EXPECT_EQ(peer_.TransInfo().strTrack2Data, c.found);
      EXPECT_EQ(peer_.SwipeData(), "");
      // The authorisation was entered; no switch is connected here.
      EXPECT_EQ(form_.strPanelMessage(), "CONNECTION TO SERVER CLOSED");
    }
    form_.CloseUnanswered();
  }
  // In the reader-only wait the buffer is not read.
  settings().strTrackStartId = "3B";
  Load();
  peer_.SetState(STATE_WAIT_CARD_READER);
  peer_.SetSwipeData("xx" + track);
  peer_.DisplayState();
  // The reader-only wait does not read the till buffer, so its state does not change.
  ASSERT_TRUE(timers_.Tick("tmrInsertSwipe"));
  EXPECT_EQ(form_.lState(), STATE_WAIT_CARD_READER);
  // A card wait that starts drops what was typed before, and so does the
  // close.
  peer_.StartPinPadTransaction(false);
  EXPECT_EQ(peer_.SwipeData(), "");
  peer_.SetSwipeData(track);
  form_.Unload();
  EXPECT_EQ(peer_.SwipeData(), "");
}

// The keyed number: digits only, "Process" from the seventh, Enter moves
// the focus on.
TEST_F(TransactionFormTest, KeyedNumberBox) {
  settings().lOperatingMode = 1;
  Load();
  peer_.SetState(STATE_KEY_CARD);
  peer_.DisplayState();
  Control& box = form_["txtKeySwipe"];
  ASSERT_TRUE(box.SetFocus());
  // The letter is dropped, so six digits remain and Process stays disabled until the seventh
  // digit.
  box.Type("12a3456");
  EXPECT_EQ(box.Text(), "123456");
  EXPECT_FALSE(form_["cmdInsertSwipe"].Enabled());
  box.Type("7");
  EXPECT_TRUE(form_["cmdInsertSwipe"].Enabled());
  // In the key-card state typing goes to the box only, not to the swipe buffer.
  EXPECT_EQ(peer_.SwipeData(), "");
  // Enter moves focus away without adding anything to the number.
  box.Type("\r");
  EXPECT_EQ(box.Text(), "1234567");
  EXPECT_FALSE(box.HasFocus());
  // "Process" runs the enquiry at once: keyed, the number into the record
  // and out of the box, the extra details asked.
  form_["cmdInsertSwipe"].Click();
  EXPECT_EQ(form_.lEntryMode(), 3);
  EXPECT_EQ(form_.lState(), STATE_TRANS_INFO);
  EXPECT_EQ(VisiblePanel(form_), "fraTransInfo");
  EXPECT_EQ(peer_.TransInfo().strPAN, "1234567");
  EXPECT_EQ(box.Text(), "");
  EXPECT_FALSE(peer_.AnyRequest());
}

// Auto-accept: only an authorised record in the confirm state, PIN-verified
// with the PIN setting or tapped unverified with the tap setting.
TEST_F(TransactionFormTest, AutoAcceptTable) {
  using namespace qvclient;
  struct Case {
    const char* what;
    QVTRANSINFO_RESPONSECODE response;
    int32_t state;
    QVTRANSINFO_CUSTOMERVERIFICATION cv;
    QVTRANSINFO_DATAENTRY entry;
    bool on_pin, on_tap, qualifies;
  };
  const Case cases[] = {
      {"online PIN", QVTRANSINFO_RC_AUTHORISED, STATE_CONFIRM, QVTRANSINFO_CV_ONLINEPIN,
       QVTRANSINFO_DE_DIPPED, true, false, true},
      {"offline PIN", QVTRANSINFO_RC_AUTHORISED, STATE_CONFIRM, QVTRANSINFO_CV_OFFLINEPIN,
       QVTRANSINFO_DE_DIPPED, true, false, true},
      {"PIN without the setting", QVTRANSINFO_RC_AUTHORISED, STATE_CONFIRM,
       QVTRANSINFO_CV_ONLINEPIN, QVTRANSINFO_DE_DIPPED, false, true, false},
      {"tapped unverified", QVTRANSINFO_RC_AUTHORISED, STATE_CONFIRM, QVTRANSINFO_CV_NONE,
       QVTRANSINFO_DE_TAPPED, false, true, true},
      {"tapped with signature", QVTRANSINFO_RC_AUTHORISED, STATE_CONFIRM, QVTRANSINFO_CV_SIGNATURE,
       QVTRANSINFO_DE_TAPPED, true, true, false},
      {"declined", QVTRANSINFO_RC_DECLINED, STATE_CONFIRM, QVTRANSINFO_CV_ONLINEPIN,
       QVTRANSINFO_DE_DIPPED, true, true, false},
      {"referral state", QVTRANSINFO_RC_AUTHORISED, STATE_REFERRAL, QVTRANSINFO_CV_ONLINEPIN,
       QVTRANSINFO_DE_DIPPED, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().lOperatingMode = 1;
    settings().bAutoAcceptOnPinVerification = c.on_pin;
    settings().bAutoAcceptTappedNoVerification = c.on_tap;
    Load();
    QVClientTransInfo& t = peer_.TransInfo();
    t.lResponseCode = c.response;
    t.lCustomerVerification = c.cv;
    t.lDataEntry = c.entry;
    peer_.SetState(c.state);
    // Returns false in every row. Qualifying rows still send the confirmation, which fails without
    // a session.
    EXPECT_FALSE(peer_.ApplyAutoAccept());
    if (c.qualifies) {
      // The confirmation is sent; with no session it fails, fatal, with
      // the driver's text.
      EXPECT_EQ(form_.lState(), STATE_ERROR);
      EXPECT_TRUE(form_.bFatalError());
      EXPECT_NE(form_.strPanelMessage().find("ConfirmTransaction() Failed"), std::string::npos)
          << form_.strPanelMessage();
    } else {
      // When auto-accept does not apply, the state stays as it was and its own panel is visible
      // after the call.
      EXPECT_EQ(form_.lState(), c.state);
      EXPECT_EQ(VisiblePanel(form_), c.state == STATE_CONFIRM ? "fraConfirm" : "fraReferral");
    }
    form_.CloseUnanswered();
  }
}

// In fuel-balance mode the start sends nothing and keeps the state; the
// prompt follows the external reader setting.
TEST_F(TransactionFormTest, StartInFuelBalanceModeSendsNothing) {
  for (bool external : {false, true}) {
    settings().lOperatingMode = 1;
    settings().bExternalSwipe = external;
    CreditCardCommon::State().bFuelBalanceMode = true;
    Load();
    peer_.SetState(STATE_WAIT_CARD);
    // Disabled first so the test can see the start enable Cancel again.
    form_["cmdCancel"].SetEnabled(false);
    // In fuel-balance mode the start returns the state it was given and sends nothing to the
    // payment client.
    EXPECT_EQ(peer_.StartPinPadTransaction(false), STATE_WAIT_CARD);
    EXPECT_EQ(peer_.InsertSwipePrompt(), external ? "PLEASE INSERT CARD" : "INSERT OR SWIPE CARD");
    EXPECT_TRUE(form_["cmdCancel"].Enabled());
    EXPECT_FALSE(form_.bFatalError());
    form_.CloseUnanswered();
  }
}

// A reader request that fails (no link here) moves the wait to a till-side
// capture, or to the fatal error with E2EE.
TEST_F(TransactionFormTest, FailedReaderRequest) {
  struct Case {
    bool e2ee, external, not_present;
    int32_t after;
  };
  // Without an external reader the wait falls back to a swipe on the till. With an external reader
  // it falls back to key entry, or to the customer-present question when the customer is not
  // present. With E2EE it ends in a fatal error.
  const Case cases[] = {
      {false, false, false, STATE_SWIPE_CARD}, {false, false, true, STATE_SWIPE_CARD},
      {false, true, false, STATE_KEY_CARD},    {false, true, true, STATE_CUSTOMER_PRESENT},
      {true, true, false, STATE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    settings().lOperatingMode = 1;
    settings().bCardReaderStatus = true;
    settings().bE2EEEnabled = c.e2ee;
    settings().bExternalSwipe = c.external;
    settings().bCustomerNotPresent = c.not_present;
    Load();
    // An external reader uses the reader-only wait, and otherwise the general card wait.
    peer_.SetState(c.external ? STATE_WAIT_CARD_READER : STATE_WAIT_CARD);
    peer_.DisplayState();
    ASSERT_TRUE(timers_.Tick("tmrInsertSwipe"));
    EXPECT_EQ(form_.lState(), c.after);
    EXPECT_EQ(form_.strPanelMessage(), "CARD READER IS NOT AVAILABLE");
    EXPECT_EQ(form_.bFatalError(), c.e2ee);
    // Only the fallback to a till swipe keeps tmrInsertSwipe running; every other outcome stops
    // it.
    EXPECT_EQ(TimerState("tmrInsertSwipe")->enabled, c.after == STATE_SWIPE_CARD);
    form_.CloseUnanswered();
  }
}

}  // namespace
}  // namespace ccaddin
