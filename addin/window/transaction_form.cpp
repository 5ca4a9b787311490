/*
 * Builds and runs the card-payment window. The constructor creates every panel, button and text
 * box once at design geometry. Form_Load resets the per-run flags and client records, sizes and
 * places the window, and arms tmrStart. After that, lState_ holds the current step of the flow:
 * DisplayState redraws the controls for it, while timer ticks and button handlers call the payment
 * client through ClientCall, choose the next state and redraw. Closing goes through Form_Unload,
 * which may refuse or defer, and otherwise logs out, copies the result into the shared AddinState
 * and empties the card-data boxes.
 */
#include "addin/window/transaction_form.h"

#include <array>
#include <exception>
#include <utility>

#include "addin/core/addin_state.h"
#include "addin/core/receipt_question.h"
#include "addin/core/transaction_results.h"
#include "addin/receipts/track_extraction.h"
#include "common/mervasco_string.h"

namespace ccaddin {

using platform::Millis;
using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::Twips;

namespace {

// Design geometry, in twips.
constexpr Twips kClientWidth = 7905;
constexpr Twips kClientHeight = 5865;
// The container is put back to this size in Form_Load. The panels fill its width and stop at 4335,
// which leaves room below for the status box at 4440 and the bottom buttons at 5040.
constexpr Twips kContainerWidth = 7695;
constexpr Twips kContainerHeight = 5895;
constexpr Twips kPanelWidth = 7695;
constexpr Twips kPanelHeight = 4335;
// Every title starts at this left edge and spans kTitleWidth, so it sits inside the 7695-wide
// panel with equal margins: 120 + 7455 + 120 = 7695.
constexpr Twips kTitleLeft = 120;
constexpr Twips kTitleWidth = 7455;
// Compact layout.
constexpr Twips kCompactWindowWidth = 7125;
// ApplyCompactLayout gives this width to the container and to every frame in kFrames. Compact
// titles keep the same 120 margin on each side: 6855 - 6615 = 240.
constexpr Twips kCompactPanelWidth = 6855;
constexpr Twips kCompactTitleWidth = 6615;
// Standard window size.
constexpr Twips kStandardWidth = 7995;
// Outer size for display mode 0. SetOuterSize subtracts the frame metrics, so the whole window,
// border included, comes out at exactly this size.
constexpr Twips kStandardHeight = 6350;

// tmrStart fires once, 50 ms after Form_Load arms it. The tick disables the timer before doing any
// work.
constexpr Millis kStartInterval{50};
// tmrStatus uses this period in every place that enables it: during processing, during key-entry
// card removal and during logout.
constexpr Millis kStatusInterval{350};
// tmrInsertSwipe polls faster while waiting for a card at the till than while waiting on the
// external reader or a swipe.
constexpr Millis kWaitCardInterval{200};
constexpr Millis kWaitReaderInterval{300};

// The panels by ShowPanel's number (1, 8 and 11 share fraGeneric).
struct PanelOf {
  // The number callers pass to ShowPanel; a number missing from kPanels leaves the visible panel
  // unchanged.
  int32_t number;
  // Must be one of the names in kFrames, because only frames listed there are ever hidden.
  const char* frame;
};
// ShowPanel scans this table linearly and keeps the last match. Each number appears once, so there
// is never a choice between two frames.
constexpr std::array<PanelOf, 15> kPanels = {{
    {1, "fraGeneric"},
    {2, "fraActivation"},
    {3, "fraInsertSwipe"},
    {6, "fraError"},
    {8, "fraGeneric"},
    {10, "fraTransInfo"},
    {11, "fraGeneric"},
    {12, "fraReferral"},
    {13, "fraConfirm"},
    {17, "fraDuplicate"},
    {18, "fraReport"},
    {20, "fraCustomerPresent"},
    {21, "fraCashback"},
    {22, "fraPinByPass"},
    {23, "fraVoidTransaction"},
}};
// Every distinct panel frame, each listed once. ShowPanel hides all but the chosen one and
// ApplyCompactLayout narrows each, so a new frame must be added here as well as to kPanels.
constexpr std::array<const char*, 13> kFrames = {
    "fraGeneric",  "fraActivation", "fraInsertSwipe",    "fraError",  "fraTransInfo",
    "fraReferral", "fraConfirm",    "fraDuplicate",      "fraReport", "fraCustomerPresent",
    "fraCashback", "fraPinByPass",  "fraVoidTransaction"};

// The compact layout: Width and Left (0 keeps it) by control.
struct CompactRow {
  // Looked up through C() by name, so the name must match a control the constructor creates.
  const char* control;
  // A value of 0 leaves the design width, so this table can never set a width of 0.
  Twips width;
  // A value of 0 leaves the design left, so this table can never move a control to left 0.
  Twips left;
};
// Applied in order by ApplyCompactLayout after the window and the panels have been narrowed. Lefts
// are given in the coordinates of each control's own parent, so a box inside Frame1 uses Frame1's
// origin.
constexpr CompactRow kCompactRows[] = {
    {"txtStatus", kCompactPanelWidth, 0},
    {"cmdCancel", 0, 5050},
    {"picLogo", 0, 2100},
    {"Label31", kCompactTitleWidth, 0},
    {"Label27", kCompactTitleWidth, 0},
    {"Label26", kCompactTitleWidth, 0},
    {"capReportType", kCompactTitleWidth, 0},
    {"Label20", kCompactTitleWidth, 0},
    {"Label24", kCompactTitleWidth, 0},
    {"Label19", kCompactTitleWidth, 0},
    {"capConfirmState", kCompactTitleWidth, 0},
    {"capbankMessage", kCompactTitleWidth, 0},
    {"capCv2Avs", kCompactTitleWidth, 0},
    {"capCheckSignature", kCompactTitleWidth, 0},
    {"Label10", kCompactTitleWidth, 0},
    {"Label11", kCompactTitleWidth, 0},
    {"Frame1", kCompactTitleWidth, 0},
    {"Label2", kCompactTitleWidth, 0},
    {"Label3", kCompactTitleWidth, 0},
    {"Label1", kCompactTitleWidth, 0},
    {"capInsertSwipeMsg", kCompactTitleWidth, 0},
    {"capGenMessage", kCompactTitleWidth, 0},
    {"Label23", kCompactTitleWidth, 0},
    {"capErrorMsg", kCompactTitleWidth, 0},
    {"cmdAllowPinBypass", 0, 1440},
    {"cmdCPYes", 0, 1440},
    {"cmdDisallowPinBypass", 0, 3720},
    {"cmdCPNo", 0, 3720},
    {"Label28", 0, 720},
    {"cmdContinueCashback", 0, 2520},
    {"cmdPrintReport", 0, 2520},
    {"cmdComplete", 0, 2520},
    {"cmdContinueTransInfo", 0, 2520},
    {"Label21", 0, 360},
    {"Label22", 0, 360},
    {"Label35", 0, 360},
    {"txtEftNo", 0, 3960},
    {"txtVoidSeqNo", 0, 3960},
    {"cmdPrintLastReceipt", 0, 4920},
    {"cmdPrintReceipt", 0, 4920},
    {"cmdVoidSeqNo", 0, 4920},
    {"cmdConfirmAuth", 0, 1560},
    {"cmdConfirmCancel", 0, 3360},
    {"cmdAuthorise", 0, 2760},
    {"cmdDecline", 0, 4680},
    {"txtVoicePhone", 2295, 0},
    {"txtMerchId", 2295, 0},
    {"txTVoicePan", 2295, 0},
    {"txtVoiceAmount", 1335, 5040},
    {"txtVoiceExpDate", 735, 5040},
    {"txtVoiceIssueNo", 735, 5040},
    {"cmdRestartTxn", 0, 4440},
    {"label100", 0, 2160},
    {"txtActivate", 0, 2040},
    {"cmdActivate", 0, 2280},
    {"cmdChip", 1455, 240},
    {"cmdTap", 1455, 1800},
    {"cmdSwipe", 1455, 3600},
    {"cmdInsertSwipe", 1455, 5160},
    {"cmdSplitTender", 1455, 5160},
    {"txtKeySwipe", 6375, 0},
    {"txtReg", 1335, 5400},
    {"txtMileage", 1335, 5400},
    {"txtProductRestrict", 1335, 5400},
    {"txtRefText", 5295, 0},
};

// x / 2 rounded to a whole number, halves to the even neighbour.
Twips HalfToEven(int64_t x) {
  // Both branches truncate toward zero, so half is the integer part of x / 2. For x = -3 that is
  // -1, not -2.
  const int64_t half = x >= 0 ? x / 2 : -((-x) / 2);
  // An even x divides exactly and needs no rounding.
  if (x % 2 == 0) return static_cast<Twips>(half);
  // x odd: the exact value is half ± 0.5; pick the even one.
  const int64_t lower = x >= 0 ? half : half - 1;
  // Worked examples: x = 7 gives lower 3, which is odd, so 4; x = 5 gives 2; x = -3 gives lower
  // -2, which is already even.
  return static_cast<Twips>(lower % 2 == 0 ? lower : lower + 1);
}

// The extra-information boxes in focus order.
constexpr std::array<const char*, 11> kTransInfoFocusOrder = {
    "txtExpDate", "txtStartDate", "txtIssue",           "txtCV2",    "txtAddress", "txtPostCode",
    "txtReg",     "txtMileage",   "txtProductRestrict", "txtSuppId", "txtRefText"};

// The boxes that hold card data: the swipe or keyed number, the keyed
// details and the referral panel's copy of them. They are emptied when the
// window closes.
constexpr std::array<const char*, 9> kCardDataBoxes = {
    "txtKeySwipe", "txtExpDate",      "txtStartDate",      "txtIssue",       "txtCV2",
    "txTVoicePan", "txtVoiceExpDate", "txtVoiceStartDate", "txtVoiceIssueNo"};

}  // namespace

// Runs once for each instance, and TransactionWindow keeps a single one. Sizes that depend on the
// settings or the screen are applied later, in Form_Load.
frmTransaction::frmTransaction() : AddinForm("frmTransaction") {
  SetCaption(kCaption);
  SetSize(kClientWidth, kClientHeight);

  // Every control is created through this helper. It adds the control under a parent (nullptr
  // means the top level), moves it into place and sets its text. The narrower lambdas below fix
  // the kind and some of the geometry.
  const auto add = [this](const char* name, ControlKind kind, Control* in, Twips l, Twips t,
                          Twips w, Twips h, const char* text = "") -> Control& {
    Control& c = Add(name, kind, in);
    c.Move(l, t, w, h);
    c.SetText(text);
    return c;
  };
  const auto label = [&](const char* name, Control* in, Twips l, Twips t, Twips w, Twips h,
                         const char* text = "") -> Control& {
    return add(name, ControlKind::kLabel, in, l, t, w, h, text);
  };
  const auto title = [&](const char* name, Control* in, Twips t, Twips h,
                         const char* text = "") -> Control& {
    // Because all titles share kTitleLeft and kTitleWidth, ApplyCompactLayout can narrow them by
    // name with a single compact width.
    return label(name, in, kTitleLeft, t, kTitleWidth, h, text);
  };
  // Boxes default to 375 twips high, the same as a label row, so a label and its box on one row
  // line up.
  const auto box = [&](const char* name, Control* in, Twips l, Twips t, Twips w,
                       Twips h = 375) -> Control& {
    return add(name, ControlKind::kTextBox, in, l, t, w, h);
  };
  const auto button = [&](const char* name, Control* in, Twips l, Twips t, Twips w, Twips h,
                          const char* text) -> Control& {
    return add(name, ControlKind::kButton, in, l, t, w, h, text);
  };

  // The container holds every panel plus the status box and the bottom buttons. CentreContainer
  // later recomputes its left and top from the outer size.
  Control& fra = add("fraContainer", ControlKind::kFrame, nullptr, 120, 0, 7815, kContainerHeight);
  // Each panel is created at the container's origin at full panel size. The panels therefore
  // overlap exactly, and ShowPanel only has to toggle visibility.
  const auto panel = [&](const char* name) -> Control* {
    Control* frame = &add(name, ControlKind::kFrame, &fra, 0, 0, kPanelWidth, kPanelHeight);
    // Only the generic panel shows until a state chooses one.
    frame->SetVisible(std::string(name) == "fraGeneric");
    return frame;
  };

  // 1, 8, 11.
  Control* p = panel("fraGeneric");
  // DisplayState fills this text for each state it shows here: connecting, processing, printing
  // and disconnecting.
  title("capGenMessage", p, 1200, 495);
  title("Label23", p, 2040, 495, "PLEASE WAIT");

  // 2.
  p = panel("fraActivation");
  title("Label1", p, 240, 735,
        "THIS TILL MUST BE ACTIVATED BEFORE IT CAN BE USED FOR CREDIT CARD PROCESSING");
  label("label100", p, 2640, 1320, 2415, 375, "ENTER ACTIVATION CODE");
  box("txtActivate", p, 2520, 1800, 2655, 435);
  button("cmdActivate", p, 2760, 2520, 2175, 615, "Activate Till");

  // 3.
  p = panel("fraInsertSwipe");
  title("capInsertSwipeMsg", p, 240, 495);
  Control& keyswipe = box("txtKeySwipe", p, 240, 960, 7215, 435);
  // In key-card state the change handler enables Process. In every other state, keystrokes are
  // collected into strSwipeData_ by the key-press handler below.
  keyswipe.OnChange([this] { txtKeySwipe_Change(); });
  keyswipe.OnKeyPress([this](int16_t key) { return txtKeySwipe_KeyPress(key); });
  button("cmdInsertSwipe", p, 5880, 1680, 1575, 615, "Key Enter Card").OnClick([this] {
    cmdInsertSwipe_Click();
  });
  // The capture buttons only raise flags. The next tmrInsertSwipe tick reads them, sets the entry
  // mode and clears them, so a click takes effect only when that timer ticks.
  button("cmdSwipe", p, 3960, 1680, 1575, 615, "Swipe Card").OnClick([this] {
    bSwipePressed_ = true;
  });
  button("cmdChip", p, 240, 1680, 1575, 615, "Chip Card").OnClick([this] { bChipPressed_ = true; });
  button("cmdTap", p, 2100, 1680, 1575, 615, "Tap Card").OnClick([this] { bTapPressed_ = true; });
  // No click handler is attached here. Form_Load hides the button, and tmrStart shows it only when
  // split tender is set and has not yet been requested.
  button("cmdSplitTender", p, 5880, 2520, 1575, 615, "Split Tender");

  // 6.
  p = panel("fraError");
  title("Label2", p, 240, 495, "ERROR OCCURRED");
  title("capErrorMsg", p, 960, 1455);
  // DisplayState enables Continue and Restart only for a non-fatal error.
  button("cmdContinueTxn", p, 1200, 2760, 2295, 615, "Continue Transaction");
  button("cmdRestartTxn", p, 4920, 2760, 2295, 615, "Restart Transaction");

  // 10: two columns of boxes with their labels.
  p = panel("fraTransInfo");
  title("Label3", p, 120, 375, "EXTRA TRANSACTION INFORMATION");
  struct Field {
    const char* box;
    const char* label;
    const char* caption;
    const char* format;
  };
  const Field left_column[] = {
      {"txtExpDate", "lblExpDate", "Expiry Date", "(MMYY)"},
      {"txtStartDate", "lblStartDate", "Start Date", "(MMYY)"},
      {"txtIssue", "lblIssue", "Issue Number", nullptr},
      {"txtCV2", "lblCV2", "CV2 Number", nullptr},
      {"txtAddress", "lblAddress", "Address Digits", nullptr},
      {"txtPostCode", "lblPostCode", "Post Code", nullptr},
  };
  // Rows advance 465 twips: a 375 box plus a 90 gap. The six left rows run from 600 to 600 + 5 ×
  // 465 = 2925, and Reference Text sits at 3390, one row further down.
  Twips row = 600;
  for (const Field& f : left_column) {
    // A field with a format hint gets a shorter caption, 1095 wide, so the hint fits at 1230
    // before the box at 1920. Without a hint the caption takes 1695.
    label(f.label, p, 120, row, f.format ? 1095 : 1695, 375, f.caption);
    // Hint labels take the caption label's name plus Format, for example lblExpDateFormat.
    if (f.format)
      label((std::string(f.label) + "Format").c_str(), p, 1230, row, 660, 375, f.format);
    box(f.box, p, 1920, row, 1335);
    row += 465;
  }
  const Field right_column[] = {
      {"txtReg", "lblReg", "Car Reg", nullptr},
      {"txtMileage", "lblMileage", "Mileage", nullptr},
      {"txtProductRestrict", "lblProductRestrict", "Product Restrict", nullptr},
      {"txtSuppId", "lblSuppId", "Supp ID", nullptr},
  };
  row = 600;
  for (const Field& f : right_column) {
    label(f.label, p, 3600, row, 1695, 375, f.caption);
    // Supp ID is 1335 wide like the left-column boxes. The other right-column boxes are 2055 wide
    // and end at 5400 + 2055 = 7455, the title's right edge.
    box(f.box, p, 5400, row, f.box == std::string("txtSuppId") ? 1335 : 2055);
    row += 465;
  }
  label("lblRefText", p, 120, 3390, 1215, 375, "Reference Text");
  box("txtRefText", p, 1440, 3390, 6015);
  button("cmdContinueTransInfo", p, 2880, 3840, 2295, 435, "Continue Transaction");

  // 12.
  p = panel("fraReferral");
  title("Label10", p, 120, 375, "TRANSACTION HAS BEEN REFERRED");
  title("Label11", p, 495, 375, "PLEASE CALL FOR VOICE AUTHORISATION");
  // Frame1 groups the voice-referral fields. Its children are placed relative to it, so their rows
  // start at 360 inside the frame.
  Control* f1 = &add("Frame1", ControlKind::kFrame, p, kTitleLeft, 960, kTitleWidth, 2655);
  const std::pair<const char*, const char*> voice_left[] = {{"txtVoicePhone", "Phone Number"},
                                                            {"txtMerchId", "Merchant ID"},
                                                            {"txTVoicePan", "Card Number"}};
  row = 360;
  for (const auto& [name, caption] : voice_left) {
    // Labels here are named lbl plus the box name, for example lbltxtVoicePhone.
    label((std::string("lbl") + name).c_str(), f1, 120, row, 1335, 375, caption);
    box(name, f1, 1560, row, 2295);
    row += 465;
  }
  const std::pair<const char*, const char*> voice_right[] = {{"txtVoiceAmount", "Amount"},
                                                             {"txtVoiceExpDate", "Expiry Date"},
                                                             {"txtVoiceStartDate", "Start Date"},
                                                             {"txtVoiceIssueNo", "Issue No"}};
  row = 360;
  for (const auto& [name, caption] : voice_right) {
    label((std::string("lbl") + name).c_str(), f1, 3960, row, 1035, 375, caption);
    // Amount gets a wide 2175 box. The date and issue boxes are 735 wide, which compact layout
    // keeps while moving their left.
    box(name, f1, 5160, row, name == std::string("txtVoiceAmount") ? 2175 : 735);
    row += 465;
  }
  label("lbltxtAuthCode", f1, 120, 2160, 2295, 375, "Enter Voice Auth Code");
  box("txtAuthCode", f1, 2520, 2160, 1335);
  // Placed on the panel, not on Frame1. They sit below the frame, which ends at 960 + 2655 = 3615.
  button("cmdAuthorise", p, 3120, 3720, 1695, 495, "Authorised");
  button("cmdDecline", p, 5040, 3720, 1695, 495, "Declined");

  // 13.
  p = panel("fraConfirm");
  title("Label19", p, 120, 375, "CONFIRM TRANSACTION");
  title("capConfirmState", p, 600, 375);
  title("capbankMessage", p, 1080, 375);
  title("capCv2Avs", p, 1560, 375);
  title("capCheckSignature", p, 2040, 375);
  button("cmdConfirmAuth", p, 1920, 2760, 1695, 615, "Accept Transaction");
  button("cmdConfirmCancel", p, 3960, 2760, 1695, 615, "Cancel Transaction");
  button("cmdComplete", p, 2880, 3480, 1815, 615, "Complete");

  // 17.
  p = panel("fraDuplicate");
  title("Label20", p, 120, 375, "PRINT DUPLICATE RECEIPTS");
  label("Label21", p, 480, 840, 3375, 615,
        "Print duplicate receipts for last credit card transaction");
  button("cmdPrintLastReceipt", p, 5400, 840, 1695, 615, "Print Receipts");
  label("Label22", p, 480, 1920, 3375, 615,
        "Print duplicate receipts for credit card transaction with sequence number");
  // The box sits 120 below the row's top, which centres a 375 box against the 615-high label and
  // button: both centres are at 2227.5.
  box("txtEftNo", p, 4200, 2040, 855);
  button("cmdPrintReceipt", p, 5400, 1920, 1695, 615, "Print Receipts");

  // 18.
  p = panel("fraReport");
  title("capReportType", p, 600, 495);
  button("cmdPrintReport", p, 2880, 1920, 1935, 615, "Print Report");

  // 20.
  p = panel("fraCustomerPresent");
  title("Label26", p, 600, 495, "IS THE CUSTOMER PRESENT ?");
  button("cmdCPYes", p, 1920, 1800, 1695, 615, "Yes");
  button("cmdCPNo", p, 4080, 1800, 1695, 615, "No");

  // 21.
  p = panel("fraCashback");
  title("Label27", p, 240, 375, "OFFER CUSTOMER CASHBACK");
  label("Label28", p, 960, 1080, 2415, 375, "CASHBACK AMOUNT");
  box("txtCashAmount", p, 3600, 1080, 1575);
  button("cmdContinueCashback", p, 2880, 2040, 2295, 615, "Continue Transaction");

  // 22.
  p = panel("fraPinByPass");
  title("Label31", p, 600, 495, "CUSTOMER WANTS TO BYPASS PIN ENTRY");
  button("cmdAllowPinBypass", p, 1920, 1800, 1695, 615, "Allowed");
  button("cmdDisallowPinBypass", p, 4080, 1800, 1695, 615, "Not Allowed");

  // 23.
  p = panel("fraVoidTransaction");
  title("Label24", p, 120, 375, "VOID TRANSACTION");
  label("Label35", p, 480, 1920, 3375, 615, "Void transaction with sequence number");
  box("txtVoidSeqNo", p, 4200, 2040, 855);
  button("cmdVoidSeqNo", p, 5400, 1920, 1695, 615, "Void Transaction");

  // Below the panels.
  Control& status = box("txtStatus", &fra, 0, 4440, 7695, 435);
  status.SetTakesNoTyping(true);
  // Returning 0 for every key, as txtKeySwipe_KeyPress does for Enter, drops all typing. The box
  // therefore shows only what DisplayState, tmrStatus and PollCardReader write.
  status.OnKeyPress([](int16_t) -> int16_t { return 0; });
  // KeyPad and Re-Print share one spot. DisplayConfirm hides KeyPad and shows Re-Print when a
  // reprint is offered, and DisplayState hides Re-Print on every redraw.
  button("cmdKeyPad", &fra, 0, 5040, 1815, 735, "KeyPad");
  button("cmdReprint", &fra, 0, 5040, 1815, 735, "Re-Print Receipt");
  add("picLogo", ControlKind::kLabel, &fra, 2520, 5040, 2655, 735);
  // Cancel's enabled state also acts as a lock. Form_Unload refuses to close while Cancel is
  // disabled, which is how connecting, processing and printing block closing.
  button("cmdCancel", &fra, 5880, 5040, 1815, 735, "&Cancel").OnClick([this] {
    cmdCancel_Click();
  });

  // The timers are created here with no interval and not enabled. Form_Load and DisplayState set
  // both before each use.
  AddTimer("tmrStart").OnTick([this] { tmrStart_Timer(); });
  AddTimer("tmrInsertSwipe").OnTick([this] { tmrInsertSwipe_Timer(); });
  AddTimer("tmrStatus").OnTick([this] { tmrStatus_Timer(); });
  // These run last, after every control they might look up by name exists.
  WireDuplicateControls();
  BindConfirmHandlers();
  WireAuthoriseControls();
}

frmTransaction::~frmTransaction() = default;

// Width() is the client part; the frame metrics add the border. SetOuterSize is the inverse of
// this.
Twips frmTransaction::OuterWidth() const {
  return Width() + WindowMetrics().frame_width;
}

Twips frmTransaction::OuterHeight() const {
  return Height() + WindowMetrics().frame_height;
}

// Without a window, the metrics fall back to the default screen size, and the frame sizes keep
// their default-constructed values. This lets sizing run before a window exists.
AddinWindow::Metrics frmTransaction::WindowMetrics() const {
  if (Window() != nullptr) return Window()->ScreenMetrics();
  AddinWindow::Metrics m;
  m.screen_width = kDefaultScreenWidth;
  m.screen_height = kDefaultScreenHeight;
  return m;
}

// Example: with a frame width of 120, SetOuterSize(7995, h) sets a client width of 7875, and
// OuterWidth then reports 7995 again.
void frmTransaction::SetOuterSize(Twips width, Twips height) {
  const AddinWindow::Metrics m = WindowMetrics();
  SetSize(width - m.frame_width, height - m.frame_height);
}

// ---- layout ----

void frmTransaction::Form_Load() {
  // The single form is reused for every transaction. Each per-run flag, the client records and the
  // helper objects are reset here before tmrStart begins the flow.
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  // Clearing the close bookkeeping first lets a form closed in the last run load again. It also
  // stops a stale pending close from unloading the form after its first client call.
  closed_ = false;
  close_pending_ = false;
  client_calls_ = 0;
  // 1-4.
  C("fraContainer").SetWidth(kContainerWidth);
  // Restored to design size because compact layout narrows the container. Sizing and centring then
  // start from the same base whatever an earlier run left behind.
  C("fraContainer").SetHeight(kContainerHeight);
  // Order matters: PositionWindow and CentreContainer both read the outer size that SizeWindow has
  // just set.
  SizeWindow();
  PositionWindow();
  CentreContainer();
  // 5-6.
  MakeTopMostWhenAlwaysOnTop();
  // The logo is a label with no text and only shows or hides with this setting.
  C("picLogo").SetVisible(s.bDisplayHalcyraLogo);
  // 7-8.
  state.bMileageRequired = false;
  // The required flags live in the shared AddinState, so they are cleared here, before any step of
  // this run can set them.
  state.bRegNoRequired = false;
  state.bSuppIdRequired = false;
  strSwipeData_.clear();
  bSwipePressed_ = bKeyEnterPressed_ = bCancelPending_ = false;
  bChipPressed_ = bTapPressed_ = bSplitTenderPressed_ = bCancelled_ = false;
  // Defaults to present. Mail-order-only runs clear it in ConnectAndLogin, and DisplayConfirm then
  // leaves the signature message empty.
  bCustomerPresent_ = true;
  // 9-10.
  CreateClientObjects();
  // Only the generic panel is forced visible here; the other panels keep whatever an earlier run
  // left until the first ShowPanel.
  C("fraGeneric").SetVisible(true);
  C("fraInsertSwipe").SetVisible(false);
  C("fraCashback").SetVisible(false);
  // 11-13.
  bAccepted_ = false;
  // A new request helper each run, created after the client records so that the connect in
  // tmrStart finds both.
  oQvRequest = std::make_unique<TProcessQvRequest>();
  oTextBoxFormat = std::make_unique<common::TextBoxFormat>();
  C("cmdSplitTender").SetVisible(false);
  // The prompt starts as insert-or-swipe. StartPinPadTransaction and the reader's fallback
  // statuses may change it.
  strInsertSwipePrompt_ = kInsertOrSwipeCard;
  bCancelBusy_ = bRestartBusy_ = bContinueBusy_ = bCashbackBusy_ = false;
  bTransInfoBusy_ = bInsertSwipeBusy_ = bRestarted_ = false;
  // A True left over from an earlier run would leave the confirm buttons
  // dead.
  bConfirmBusy_ = false;
  // 14.
  Timer("tmrStart").SetInterval(kStartInterval);
  // The connect runs from this timer's first tick, after Form_Load has returned, rather than
  // inside Form_Load.
  Timer("tmrStart").SetEnabled(true);
}

// Mode 0 gives the standard size and mode 1 the compact layout. Mode 2 takes the size from the
// settings, where 0 in either dimension means the full screen in that dimension. Any other value
// keeps the design size.
void frmTransaction::SizeWindow() {
  const AddinSettings& s = CreditCardCommon::Settings();
  switch (s.lDisplayMode) {
    case 0:
      SetOuterSize(kStandardWidth, kStandardHeight);
      break;
    case 1:
      ApplyCompactLayout();
      break;
    case 2: {
      // Example: mode 2 with lAddinWidth 0 and lAddinHeight 6000 on a 15360-twip-wide screen gives
      // an outer size of 15360 by 6000.
      const AddinWindow::Metrics m = WindowMetrics();
      SetOuterSize(s.lAddinWidth != 0 ? s.lAddinWidth : m.screen_width,
                   s.lAddinHeight != 0 ? s.lAddinHeight : m.screen_height);
      break;
    }
    default:
      break;
  }
}

void frmTransaction::ApplyCompactLayout() {
  // Only the width changes; passing OuterHeight back keeps the current outer height.
  SetOuterSize(kCompactWindowWidth, OuterHeight());
  C("fraContainer").SetWidth(kCompactPanelWidth);
  // Every frame is narrowed, not just the visible one, so whichever panel is shown later already
  // fits.
  for (const char* frame : kFrames) C(frame).SetWidth(kCompactPanelWidth);
  for (const CompactRow& r : kCompactRows) {
    Control& c = C(r.control);
    if (r.width != 0) c.SetWidth(r.width);
    if (r.left != 0) c.SetLeft(r.left);
  }
}

// Offsets are worked out from the free space left on the screen. The settings choose centre, a
// corner or an explicit position.
void frmTransaction::PositionWindow() {
  const AddinSettings& s = CreditCardCommon::Settings();
  const AddinWindow::Metrics m = WindowMetrics();
  // Worked in int64_t, so a window wider than the screen gives a negative offset and a position
  // partly off screen.
  const int64_t free_width = int64_t{m.screen_width} - OuterWidth();
  const int64_t free_height = int64_t{m.screen_height} - OuterHeight();
  switch (s.lStartupPosition) {
    case 0:
      // Example: a 15360-wide screen and an outer width of 7995 leave 7365, and half of that,
      // 3682.5, rounds to the even 3682.
      window_left_ = HalfToEven(free_width);
      window_top_ = HalfToEven(free_height);
      break;
    case 1:
      window_left_ = 0;
      window_top_ = 0;
      break;
    // Top-right corner.
    case 2:
      window_top_ = 0;
      window_left_ = static_cast<Twips>(free_width);
      break;
    // Bottom-left corner.
    case 3:
      window_top_ = static_cast<Twips>(free_height);
      window_left_ = 0;
      break;
    // Bottom-right corner.
    case 4:
      window_top_ = static_cast<Twips>(free_height);
      window_left_ = static_cast<Twips>(free_width);
      break;
    // Explicit position taken from the settings, in twips.
    case 5:
      window_left_ = s.lLeftTwips;
      window_top_ = s.lTopTwips;
      break;
    // An unknown value skips the move. The window stays where it is, and window_left_ and
    // window_top_ keep their last values.
    default:
      return;
  }
  // The chosen position is stored even without a window, but it is applied only when one exists.
  if (Window() != nullptr) Window()->MoveTo(window_left_, window_top_);
}

void frmTransaction::CentreContainer() {
  Control& fra = C("fraContainer");
  // Example in mode 0: (7995 - 7695) / 2 = 150, and 150 - 40 = 110.
  fra.SetLeft(HalfToEven(int64_t{OuterWidth()} - fra.Width()) - 40);
  // Example in mode 0: (6350 - 5895) / 2 = 227.5, which rounds to 228, and 228 - 190 = 38.
  fra.SetTop(HalfToEven(int64_t{OuterHeight()} - fra.Height()) - 190);
}

void frmTransaction::ShowPanel(int32_t lPanel) {
  const char* shown = nullptr;
  for (const PanelOf& p : kPanels)
    if (p.number == lPanel) shown = p.frame;
  // The frame is chosen by comparing names, not pointers. The repaint below runs even for an
  // unknown number, which leaves visibility unchanged.
  if (shown != nullptr)
    for (const char* frame : kFrames) C(frame).SetVisible(frame == std::string(shown));
  if (Window() != nullptr) Window()->Repaint();
}

// Every client record is replaced with a fresh object, so no field from the previous transaction
// carries over into this run.
void frmTransaction::CreateClientObjects() {
  oSession = std::make_unique<qvclient::QVClientSession>();
  oParms = std::make_unique<qvclient::QVClientParms>();
  oLogin = std::make_unique<qvclient::QVClientLogin>();
  oCardEnquiry = std::make_unique<qvclient::QVClientCardEnquiry>();
  oDccEnquiry = std::make_unique<qvclient::QVClientDccEnquiry>();
  oTransInfo = std::make_unique<qvclient::QVClientTransInfo>();
  oTransaction = std::make_unique<qvclient::QVClientTransaction>();
  oConfirmTransaction = std::make_unique<qvclient::QVClientConfirmTransaction>();
  oReceiptInfo = std::make_unique<qvclient::QVClientReceiptInfo>();
  // Rises by one with each replacement of the records.
  ++lRecordGeneration_;
  // Starting with no response code means a run that never reached the server counts as neither
  // authorised nor declined. DisplayConfirm then shows it as declined, and Form_Unload does not
  // mark it complete.
  oTransInfo->lResponseCode = qvclient::QVTRANSINFO_RC_NONE;
}

// Runs after Form_Unload has copied the result out, and from SetNegativeAnswer. tmrStatus checks
// oSession for null for this reason; other code must not touch these records until
// CreateClientObjects runs again.
void frmTransaction::ReleaseClientObjects() {
  oSession.reset();
  oParms.reset();
  oLogin.reset();
  oCardEnquiry.reset();
  oDccEnquiry.reset();
  oTransInfo.reset();
  oTransaction.reset();
  oConfirmTransaction.reset();
}

// ---- display ----

void frmTransaction::DisplayState() {
  // Every call first clears the status text, stops both polling timers and hides Re-Print. The
  // case for lState_ then turns on only what that state needs, so a state that wants a timer must
  // re-enable it in its case.
  const AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  Control& keypad = C("cmdKeyPad");
  Control& cancel = C("cmdCancel");
  Control& keyswipe = C("txtKeySwipe");
  C("txtStatus").SetText("");
  Timer("tmrInsertSwipe").SetEnabled(false);
  Timer("tmrStatus").SetEnabled(false);
  C("cmdReprint").SetVisible(false);
  // A state outside 1 to 23 returns after that reset. The current panel stays on screen with both
  // timers stopped.
  if (lState_ < 1 || lState_ > 23) return;
  switch (lState_) {
    case STATE_CONNECTING:
      keypad.SetEnabled(false);
      cancel.SetEnabled(false);
      C("capGenMessage").SetText("CONNECTING TO SERVER");
      ShowPanel(1);
      break;
    case STATE_ACTIVATION:
      keypad.SetEnabled(true);
      cancel.SetEnabled(true);
      C("cmdActivate").SetEnabled(false);
      C("txtActivate").SetText("");
      ShowPanel(2);
      C("txtActivate").SetFocus();
      break;
    case STATE_WAIT_CARD:
      keypad.SetEnabled(false);
      keyswipe.SetText("");
      // The box is enabled although no typing is expected here. A keyboard-style card reader types
      // into it, the key-press handler collects the keys, and tmrInsertSwipe looks for a complete
      // track.
      platform::forms::SetControlEnabled(true, keyswipe);
      // Masked with * so card data is not shown as it arrives.
      keyswipe.SetPasswordChar("*");
      C("capInsertSwipeMsg").SetText(strInsertSwipePrompt_);
      C("cmdInsertSwipe").SetText("Key Enter Card");
      C("cmdInsertSwipe").SetEnabled(true);
      Timer("tmrInsertSwipe").SetInterval(kWaitCardInterval);
      Timer("tmrInsertSwipe").SetEnabled(true);
      C("cmdSwipe").SetVisible(false);
      // With reader status on, the chip and tap buttons are hidden because PollCardReader detects
      // inserted and tapped cards itself.
      if (s.bCardReaderStatus) {
        C("cmdChip").SetVisible(false);
        C("cmdTap").SetVisible(false);
      } else {
        C("cmdChip").SetVisible(true);
        C("cmdTap").SetVisible(true);
        C("cmdChip").SetLeft(240);
        C("cmdChip").SetTop(1680);
      }
      ShowPanel(3);
      keyswipe.SetFocus();
      break;
    // Manual entry: plain text, KeyPad enabled and the timer stopped. Process is then driven by
    // txtKeySwipe_Change and cmdInsertSwipe_Click.
    case STATE_KEY_CARD:
      keypad.SetEnabled(true);
      keyswipe.SetText("");
      keyswipe.SetPasswordChar("");
      platform::forms::SetControlEnabled(true, keyswipe);
      cancel.SetEnabled(true);
      Timer("tmrInsertSwipe").SetEnabled(false);
      C("capInsertSwipeMsg").SetText("PLEASE KEY CARD NUMBER");
      C("cmdInsertSwipe").SetText("Process");
      // Process stays disabled until txtKeySwipe_Change sees more than six characters.
      C("cmdInsertSwipe").SetEnabled(false);
      C("cmdSwipe").SetVisible(false);
      C("cmdChip").SetVisible(false);
      C("cmdTap").SetVisible(false);
      ShowPanel(3);
      keyswipe.SetFocus();
      break;
    case STATE_SWIPE_CARD:
      keypad.SetEnabled(false);
      keyswipe.SetText("");
      keyswipe.SetPasswordChar("*");
      // With an external swipe device, the box is disabled and the Swipe button is shown in the
      // first slot instead. Otherwise the box takes focus so it can receive a keyboard swipe.
      platform::forms::SetControlEnabled(!s.bExternalSwipe, keyswipe);
      if (s.bExternalSwipe) {
        C("cmdSwipe").SetVisible(true);
        C("cmdSwipe").SetLeft(240);
      }
      cancel.SetEnabled(true);
      // The interval is set after enabling, but both are in place before the handler returns and
      // the first tick can run.
      Timer("tmrInsertSwipe").SetEnabled(true);
      Timer("tmrInsertSwipe").SetInterval(kWaitReaderInterval);
      C("cmdInsertSwipe").SetText("Key Enter Card");
      C("cmdInsertSwipe").SetEnabled(true);
      C("cmdChip").SetVisible(false);
      C("cmdTap").SetVisible(false);
      C("capInsertSwipeMsg").SetText("PLEASE SWIPE CARD");
      // Shows why a swipe is needed, such as the reader-unavailable message set by PollCardReader.
      C("txtStatus").SetText(strPanelMessage_);
      ShowPanel(3);
      if (!s.bExternalSwipe) keyswipe.SetFocus();
      break;
    case STATE_ERROR:
      keypad.SetEnabled(false);
      C("capErrorMsg").SetText(strPanelMessage_);
      cancel.SetEnabled(true);
      // A fatal error leaves only Cancel, so the operator can end the run but not go on with it.
      C("cmdContinueTxn").SetEnabled(!bFatalError_);
      C("cmdRestartTxn").SetEnabled(!bFatalError_);
      Timer("tmrInsertSwipe").SetEnabled(false);
      ShowPanel(6);
      break;
    // Both processing states share one display, with tmrStatus copying the server's status text
    // every 350 ms.
    case STATE_PROCESSING:
    case STATE_PROCESSING_REQUEST:
      keypad.SetEnabled(false);
      cancel.SetEnabled(false);
      C("capGenMessage").SetText("PROCESSING TRANSACTION");
      ShowPanel(11);
      Timer("tmrStatus").SetInterval(kStatusInterval);
      Timer("tmrStatus").SetEnabled(true);
      break;
    case STATE_DISCONNECTING:
      keypad.SetEnabled(false);
      C("capGenMessage").SetText("DIS-CONNECTING FROM SERVER");
      cancel.SetEnabled(false);
      C("cmdSplitTender").SetEnabled(false);
      ShowPanel(8);
      Timer("tmrInsertSwipe").SetEnabled(false);
      break;
    case STATE_WAIT_CARD_READER:
      keypad.SetEnabled(false);
      keyswipe.SetText("");
      // Disabled, because the card comes from the external reader; tmrInsertSwipe does not look
      // for typed tracks in this state.
      platform::forms::SetControlEnabled(false, keyswipe);
      keyswipe.SetPasswordChar("*");
      C("capInsertSwipeMsg").SetText(strInsertSwipePrompt_);
      C("cmdInsertSwipe").SetText("Key Enter Card");
      C("cmdInsertSwipe").SetEnabled(true);
      cancel.SetEnabled(true);
      if (s.bExternalSwipe) C("cmdSwipe").SetVisible(true);
      Timer("tmrInsertSwipe").SetInterval(kWaitReaderInterval);
      Timer("tmrInsertSwipe").SetEnabled(true);
      if (s.bCardReaderStatus) {
        C("cmdChip").SetVisible(false);
        C("cmdTap").SetVisible(false);
        C("cmdSwipe").SetLeft(240);
      } else {
        C("cmdChip").SetVisible(true);
        C("cmdTap").SetVisible(true);
        C("cmdChip").SetLeft(240);
        C("cmdChip").SetTop(1680);
        // The Swipe button moves to the slot after Chip and Tap: 3600 in compact layout, the same
        // as cmdSwipe's compact left, and 3960 otherwise.
        C("cmdSwipe").SetLeft(s.lDisplayMode == 1 ? 3600 : 3960);
      }
      ShowPanel(3);
      break;
    case STATE_TRANS_INFO: {
      keypad.SetEnabled(true);
      cancel.SetEnabled(true);
      for (const char* name : {"txtExpDate", "txtStartDate", "txtIssue", "txtCV2", "txtAddress",
                               "txtPostCode", "txtRefText", "txtProductRestrict", "txtSuppId"})
        C(name).SetText("");
      ShowPanel(10);
      // Focus goes to the first enabled box in kTransInfoFocusOrder. If none is enabled, focus
      // stays where it was.
      for (const char* name : kTransInfoFocusOrder)
        if (C(name).Enabled()) {
          C(name).SetFocus();
          break;
        }
      UpdateContinueTransInfo();
      break;
    }
    // Keeps only the common reset above and changes no panel.
    case STATE_NO_DISPLAY:
      break;
    case STATE_REFERRAL:
      keypad.SetEnabled(true);
      FillReferralPanel();
      // Cancel is disabled here, so Form_Unload refuses to close; the run only ends through the
      // Authorised or Declined buttons.
      cancel.SetEnabled(false);
      ShowPanel(12);
      C("txtAuthCode").SetFocus();
      break;
    case STATE_CONFIRM:
      DisplayConfirm();
      break;
    // Cancel is enabled so that the Unload that follows a finished run is not refused.
    case STATE_FINISHED:
      keypad.SetEnabled(false);
      cancel.SetEnabled(true);
      break;
    case STATE_PRINTING:
    case STATE_PRINTING_REPORT:
      keypad.SetEnabled(false);
      C("capGenMessage").SetText("PRINTING RECEIPT");
      cancel.SetEnabled(false);
      ShowPanel(11);
      break;
    case STATE_DUPLICATE:
      keypad.SetEnabled(true);
      cancel.SetEnabled(true);
      ShowPanel(17);
      C("txtEftNo").SetText("");
      C("cmdPrintReceipt").SetEnabled(false);
      C("txtEftNo").SetFocus();
      break;
    case STATE_REPORT:
      // Any report type other than the Z-report is shown as an X-report.
      C("capReportType")
          .SetText(state.lReportType == REPORTHOOK_RT_ZREPORT ? "PRINT Z-REPORT"
                                                              : "PRINT X-REPORT");
      keypad.SetEnabled(false);
      cancel.SetEnabled(true);
      ShowPanel(18);
      break;
    case STATE_CUSTOMER_PRESENT:
      keypad.SetEnabled(false);
      cancel.SetEnabled(true);
      ShowPanel(20);
      break;
    case STATE_CASHBACK:
      keypad.SetEnabled(true);
      cancel.SetEnabled(true);
      C("txtCashAmount").SetText("");
      C("cmdContinueCashback").SetEnabled(true);
      ShowPanel(21);
      C("txtCashAmount").SetFocus();
      break;
    // KeyPad and Cancel keep whatever the previous state set.
    case STATE_PIN_BYPASS:
      C("cmdAllowPinBypass").SetEnabled(true);
      C("cmdDisallowPinBypass").SetEnabled(true);
      ShowPanel(22);
      C("cmdAllowPinBypass").SetFocus();
      break;
    case STATE_VOID:
      keypad.SetEnabled(true);
      cancel.SetEnabled(true);
      ShowPanel(23);
      C("txtVoidSeqNo").SetText("");
      C("cmdVoidSeqNo").SetEnabled(false);
      C("txtVoidSeqNo").SetFocus();
      break;
    default:
      break;
  }
}

// Two layouts. An authorised transaction that is not cancelled and not yet accepted shows Accept
// and Cancel Transaction for the operator. Every other case hides them and shows only Complete.
void frmTransaction::DisplayConfirm() {
  const AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  Control& cancel = C("cmdCancel");
  Control& accept = C("cmdConfirmAuth");
  Control& reject = C("cmdConfirmCancel");
  Control& complete = C("cmdComplete");
  C("cmdKeyPad").SetEnabled(false);
  complete.SetVisible(false);
  // Both conditions are needed: IsReprintOffered must answer yes and the reprint setting must be
  // on.
  if (IsReprintOffered() && s.bRePrintReceipt) {
    C("cmdKeyPad").SetVisible(false);
    C("cmdReprint").SetVisible(true);
  }
  const bool cancelled = oTransInfo->bTransactionCancelled;
  const bool authorised = oTransInfo->lResponseCode == qvclient::QVTRANSINFO_RC_AUTHORISED;
  // Used by the three closing outcomes; it turns off Cancel too, so the only way out is Complete.
  const auto end_buttons = [&] {
    cancel.SetEnabled(false);
    accept.SetEnabled(false);
    reject.SetEnabled(false);
    accept.SetVisible(false);
    reject.SetVisible(false);
    complete.SetVisible(true);
  };
  // ApplyAutoAccept sets bAccepted_ when reprint is on. Its second pass through here therefore
  // takes the plain authorised branch, which shows Complete.
  if (authorised && !cancelled && !bAccepted_) {
    C("capConfirmState").SetText("TRANSACTION HAS BEEN AUTHORISED");
    C("capbankMessage").SetText(oTransInfo->strMessage);
    C("capCv2Avs").SetText(oTransInfo->strCV2AVSRespMessage);
    cancel.SetEnabled(false);
    accept.SetVisible(true);
    accept.SetEnabled(true);
    reject.SetVisible(true);
    reject.SetEnabled(true);
    Control& sig = C("capCheckSignature");
    const int32_t verification = oTransInfo->lCustomerVerification;
    // Without a customer present, no signature message is shown.
    if (!bCustomerPresent_) {
      sig.SetText("");
    } else if ((verification == 3 || verification == 4) && !cancelled) {
      // Verification values 3 and 4 get a signature message; any other value leaves
      // capCheckSignature as it was.
      const int32_t type = oTransInfo->lTransactionType;
      // With this setting on, every type gets the check message. Otherwise types 6, 8 and 9 get
      // the sign-receipt text.
      if (s.bRefundSigOnMerchCopy)
        sig.SetText("CHECK CUSTOMER'S SIGNATURE");
      else if (type == 6 || type == 8 || type == 9)
        sig.SetText("SIGN CUSTOMER'S RECEIPT");
      else
        sig.SetText("CHECK CUSTOMER'S SIGNATURE");
    }
    ShowPanel(13);
    accept.SetFocus();
    return;
  }
  // Authorised but cancelled afterwards: the bank message is cleared, while the CV2/AVS text keeps
  // whatever was there before.
  if (authorised && cancelled) {
    C("capConfirmState").SetText("TRANSACTION HAS BEEN CANCELLED");
    C("capbankMessage").SetText("");
    end_buttons();
    C("capCheckSignature").SetText("");
  } else if (authorised) {
    C("capConfirmState").SetText("TRANSACTION HAS BEEN AUTHORISED");
    C("capbankMessage").SetText(oTransInfo->strMessage);
    C("capCv2Avs").SetText(oTransInfo->strCV2AVSRespMessage);
    C("capCheckSignature").SetText("");
    end_buttons();
  } else {
    // Every response other than authorised lands here, including the no-response value set in
    // CreateClientObjects.
    C("capConfirmState").SetText("TRANSACTION HAS BEEN DECLINED");
    C("capbankMessage").SetText(oTransInfo->strMessage);
    end_buttons();
  }
  ShowPanel(13);
  complete.SetFocus();
}

// Asks AskCustomerReceiptRequired with an index chosen by outcome. For cancelled and declined
// transactions it asks twice and offers a reprint if either call says yes.
bool frmTransaction::IsReprintOffered() {
  const qvclient::QVClientTransInfo& t = *oTransInfo;
  const bool cancelled = t.bTransactionCancelled;
  using CreditCardCommon::AskCustomerReceiptRequired;
  // For authorised: one question, using 0 and true when bMerchantReceiptFirst_ is set, and 3 and
  // false otherwise.
  if (t.lResponseCode == qvclient::QVTRANSINFO_RC_AUTHORISED && !cancelled)
    return bMerchantReceiptFirst_ ? AskCustomerReceiptRequired(0, t, true)
                                  : AskCustomerReceiptRequired(3, t, false);
  // Reached only when cancelled, since the uncancelled authorised case has returned above.
  if (t.lResponseCode == qvclient::QVTRANSINFO_RC_AUTHORISED) {
    const bool customer = AskCustomerReceiptRequired(5, t, false);
    const bool merchant = AskCustomerReceiptRequired(2, t, true);
    return customer || merchant;
  }
  if (t.lResponseCode == qvclient::QVTRANSINFO_RC_DECLINED) {
    const bool customer = AskCustomerReceiptRequired(4, t, false);
    const bool merchant = AskCustomerReceiptRequired(1, t, true);
    return customer || merchant;
  }
  // No response code, or any other value, offers no reprint.
  return false;
}

// ---- the flow ----

bool frmTransaction::ClientCall(const std::function<void()>& call) {
  // Counts calls in progress, so a nested call keeps it above zero. Form_Unload reads the count to
  // decide whether to defer closing.
  ++client_calls_;
  try {
    call();
  } catch (...) {
    // On an exception the count is restored, but any pending close is left for a later call; the
    // exception then passes to the caller.
    --client_calls_;
    throw;
  }
  --client_calls_;
  // The call that brings the count back to zero runs a close Form_Unload deferred. Example: Cancel
  // during Connect sets close_pending_; when Connect returns the count drops to 0 and Unload runs
  // here.
  if (client_calls_ == 0 && close_pending_ && !Closed()) {
    close_pending_ = false;
    Unload();
  }
  // Callers stop when this is false, because the form may have closed during or just after the
  // call and its client records may be gone.
  return !Closed();
}

void frmTransaction::tmrStart_Timer() {
  // Disabled first, so the tick runs once. Form_Unload re-arms it after a restart, with
  // bRestarted_ set.
  Timer("tmrStart").SetEnabled(false);
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  bool unload = false;
  try {
    lState_ = STATE_CONNECTING;
    DisplayState();
    // Starts at STATE_ERROR, so a throw before ConnectAndLogin chooses a state leaves the error
    // value.
    int32_t lNext = STATE_ERROR;
    ConnectAndLogin(lNext);
    if (Closed()) return;
    lState_ = lNext;
    const bool error = lNext == STATE_ERROR;
    // Any special mode skips the semi-integrated and PIN-pad starts below.
    const bool mode_set =
        state.bReceiptMode || state.bVoidMode || state.bReportMode || state.bTokenMode;
    // Semi-integrated operation (lOperatingMode other than 0) with no special mode: either ask
    // whether the customer is present, or authorise straight away.
    if (!error && s.lOperatingMode != 0 && !mode_set) {
      lState_ = s.bCustomerNotPresent ? STATE_CUSTOMER_PRESENT : AuthoriseSemiIntegrated();
    } else if (error && state.bReportMode && s.bAutoRunReport) {
      // An auto-run report that failed to connect finishes without marking the transaction
      // complete.
      state.bTransactionComplete = false;
      lState_ = STATE_FINISHED;
    } else if (!error && state.bReportMode && s.bAutoRunReport) {
      C("cmdCancel").SetEnabled(false);
      // Cancel is disabled while the report prints, so a close cannot cut it short.
      PrintReport();
      lState_ = STATE_FINISHED;
    } else if (!error && s.lOperatingMode == 0 && !mode_set && !s.bMailOrderOnly &&
               s.bCardReaderStatus) {
      // In fuel-balance mode this only chooses the card prompt.
      lState_ = StartPinPadTransaction(bRestarted_);
    }
    // When no branch above applies, lState_ keeps the value ConnectAndLogin chose.
    if (Closed()) return;
    DisplayState();
    if (lState_ == STATE_FINISHED) {
      C("cmdCancel").SetEnabled(true);
      unload = true;
    } else if (lState_ != STATE_ERROR && !state.bReceiptMode && !state.bReportMode &&
               !state.bVoidMode) {
      // Shown only for an ordinary sale flow, when split tender is allowed and has not been asked
      // for yet.
      C("cmdSplitTender").SetVisible(s.bSplitTender && !state.bSplitTenderRequested);
    }
  } catch (...) {
  }
  // Runs outside the try, so a finished run closes after DisplayState has drawn the final state.
  if (unload && !Closed()) Unload();
}

// Writes the next state into lNextState and leaves lState_ alone, except in the mail-order E2EE
// branch. On a closed form it returns without re-enabling Cancel.
void frmTransaction::ConnectAndLogin(int32_t& lNextState) {
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  try {
    lNextState = STATE_ERROR;
    // Cancel stays disabled during connect and login, so Form_Unload refuses to close until they
    // finish.
    C("cmdCancel").SetEnabled(false);
    bFatalError_ = false;
    // Holds the helper's result code; 0 stays in place if the call returns early.
    int32_t connected = 0;
    if (!ClientCall([&] {
          connected =
              oQvRequest->Connect(*oSession, *oParms, s.strConfigFileLocation, s.strConfigFileName);
        }))
      return;
    // An unusable key file means the till has to be activated, not that an error occurred.
    if (connected == TProcessQvRequest::kKeyFileUnusable) {
      lNextState = STATE_ACTIVATION;
    } else if (connected == TProcessQvRequest::kLinkFailed) {
      strPanelMessage_ = oQvRequest->strErrorMessage();
      bFatalError_ = true;
      lNextState = STATE_ERROR;
    } else if (connected == TProcessQvRequest::kOk) {
      int32_t login = 0;
      if (!ClientCall([&] {
            login = oQvRequest->ProcessLogin(*oLogin, s.strQuorvaneMerchantId,
                                             s.strQuorvaneClientId, s.strQuorvanePassword);
          }))
        return;
      // Login failures are fatal: the error panel offers only Cancel.
      if (login == TProcessQvRequest::kLoginRefused) {
        strPanelMessage_ = "LOGIN TO SERVER FAILED";
        bFatalError_ = true;
        lNextState = STATE_ERROR;
      } else if (login == TProcessQvRequest::kUnexpected ||
                 login == TProcessQvRequest::kLinkFailed) {
        bFatalError_ = true;
        strPanelMessage_ = kConnectionClosedText;
        lNextState = STATE_ERROR;
      } else if (state.bVoidMode) {
        // A reference number passed in means act on it at once and finish; 0 means ask for the
        // number on the panel.
        if (state.lTransactionRefNo != 0) {
          VoidTransaction(state.lTransactionRefNo);
          lNextState = STATE_FINISHED;
        } else {
          lNextState = STATE_VOID;
        }
      } else if (state.bReceiptMode) {
        if (state.lTransactionRefNo != 0) {
          ReprintTransactionReceipts(state.lTransactionRefNo);
          lNextState = STATE_FINISHED;
        } else {
          lNextState = STATE_DUPLICATE;
        }
      } else if (state.bReportMode) {
        lNextState = STATE_REPORT;
      } else if (state.bTokenMode) {
        // Token mode goes straight to the card enquiry, and its result becomes the next state.
        lNextState = RunCardEnquiry();
      } else if (s.bMailOrderOnly) {
        // Mail-order runs never have a customer present, which DisplayConfirm reads for the
        // signature message.
        bCustomerPresent_ = false;
        if (s.bE2EEEnabled) {
          lState_ = STATE_PROCESSING;
          // Uses entry mode 3, the same mode cmdInsertSwipe_Click sets for key entry. Processing
          // is drawn before the enquiry runs.
          lEntryMode_ = 3;
          DisplayState();
          lNextState = RunCardEnquiry();
        } else {
          lNextState = STATE_KEY_CARD;
        }
      } else {
        // Normal runs wait for a card, either on the external reader or at the till.
        lNextState = s.bExternalSwipe ? STATE_WAIT_CARD_READER : STATE_WAIT_CARD;
      }
    }
  } catch (...) {
  }
  // If the form closed during a call, Cancel is left alone.
  if (Closed()) return;
  C("cmdCancel").SetEnabled(true);
}

// Ends the server session. The card release and the logout-disconnect pair are in separate try
// blocks, so a failure to release still lets logout run; an exception in logout skips disconnect.
void frmTransaction::LogoutAndDisconnect() {
  const AddinSettings& s = CreditCardCommon::Settings();
  C("cmdCancel").SetEnabled(false);
  // tmrStatus shows the server's status text while the card release runs.
  Timer("tmrStatus").SetInterval(kStatusInterval);
  Timer("tmrStatus").SetEnabled(true);
  try {
    // The card is released only in operating mode 0.
    if (s.lOperatingMode == 0) {
      qvclient::QVClientRemoveCard remove;
      ClientCall([&] { (void)remove.RemoveCard(); });
    }
  } catch (...) {
  }
  // tmrStatus is stopped before logout, so the status text freezes at its last value.
  Timer("tmrStatus").SetEnabled(false);
  try {
    ClientCall([&] { (void)oQvRequest->ProcessLogout(*oLogin); });
    ClientCall([&] { (void)oQvRequest->Disconnect(*oSession); });
  } catch (...) {
  }
  C("cmdCancel").SetEnabled(true);
}

// Setting Cancel to true keeps the window open. Three cases refuse to close before any teardown:
// Cancel disabled, a payment-client call in progress, and a restart, which reconnects instead.
void frmTransaction::Form_Unload(bool& Cancel) {
  if (!C("cmdCancel").Enabled()) {
    // bCancelBusy_ is cleared so that a later Cancel click can try again.
    bCancelBusy_ = false;
    Cancel = true;
    return;
  }
  // The close is deferred, and ClientCall runs Unload once the outermost call returns.
  if (client_calls_ > 0) {
    // Runs once the payment-client call below has returned.
    close_pending_ = true;
    Cancel = true;
    return;
  }
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  try {
    // A restart logs out and goes back to the card wait. tmrStart then reconnects with bRestarted_
    // set, which StartPinPadTransaction reads.
    if (lState_ == STATE_RESTART) {
      LogoutAndDisconnect();
      lState_ = s.bExternalSwipe ? STATE_WAIT_CARD_READER : STATE_WAIT_CARD;
      DisplayState();
      bRestarted_ = true;
      Timer("tmrStart").SetInterval(kStartInterval);
      Timer("tmrStart").SetEnabled(true);
      Cancel = true;
      return;
    }
    // In fuel-balance mode, a finished run copies its record and marks itself complete before the
    // logout.
    if (state.bFuelBalanceMode && lState_ == STATE_FINISHED) {
      CreditCardCommon::CopyTransInfo(*oTransInfo);
      state.bTransactionComplete = true;
    }
    // Drawn before logout, so the operator sees the disconnect message while it runs.
    lState_ = STATE_DISCONNECTING;
    DisplayState();
    LogoutAndDisconnect();
    // Every special mode skips this copy; fuel balance did its own copy above.
    if (!state.bReceiptMode && !state.bReportMode && !state.bVoidMode && !state.bFuelBalanceMode) {
      CreditCardCommon::CopyTransInfo(*oTransInfo);
      // Only an authorised record that was not cancelled completes the
      // transaction: a referred, unconfirmed or failed one is not paid.
      const bool complete = oTransInfo->lResponseCode == qvclient::QVTRANSINFO_RC_AUTHORISED &&
                            !oTransInfo->bTransactionCancelled && !bCancelled_;
      // Sale-with-cash writes the cash amount back to the tender before completion is recorded.
      if (complete && oTransInfo->lTransactionType == qvclient::QVTRANSINFO_TT_SWC)
        state.oTender.UpdateCashAmount(state.lTenderIndex,
                                       common::MervascoString::SafeCLng(oTransInfo->strCashAmount));
      state.bTransactionComplete = complete;
    }
    // Runs after the copy above, because the copy reads oTransInfo.
    ReleaseClientObjects();
    if (Window() != nullptr) Window()->Repaint();
    bCancelBusy_ = false;
  } catch (...) {
  }
  // Outside the try, so even if teardown throws, the card data is still wiped and the form is
  // marked closed.
  strSwipeData_.clear();
  for (const char* box : kCardDataBoxes) C(box).SetText("");
  closed_ = true;
}

// Marks the form closed and drops the client records, without logging out or writing any result to
// AddinState.
void frmTransaction::SetNegativeAnswer() {
  closed_ = true;
  ReleaseClientObjects();
}

// bCancelBusy_ blocks repeat clicks; Form_Unload clears it when it refuses to close or when it
// finishes. bCancelled_ stops Form_Unload from marking the transaction complete.
void frmTransaction::cmdCancel_Click() {
  if (bCancelBusy_) return;
  bCancelBusy_ = true;
  bCancelled_ = true;
  // During a card wait the close is left to the next tmrInsertSwipe tick. That tick skips the
  // enquiry and calls Unload itself, so no reader call is in progress when the close happens.
  if (lState_ == STATE_WAIT_CARD || lState_ == STATE_WAIT_CARD_READER) {
    bCancelPending_ = true;
    return;
  }
  Unload();
}

void frmTransaction::tmrStatus_Timer() {
  // The session is null after ReleaseClientObjects, so a late tick does nothing.
  if (!oSession) return;
  int32_t code = 0;
  std::string message;
  try {
    oSession->GetStatusCodeAndMessage(code, message);
  } catch (...) {
    // A failing status call leaves the status text as it was.
    return;
  }
  C("txtStatus").SetText(message);
}

void frmTransaction::RepaintWindow() {
  if (Window() != nullptr) Window()->Repaint();
}

// One tick of the card wait: the capture buttons' requests, the reader
// poll, a swipe typed by a keyboard reader, then the card enquiry once the
// capture is decided.
void frmTransaction::tmrInsertSwipe_Timer() {
  // Each tick handles at most one button request, in the order key enter, swipe, chip, tap and
  // split tender. A later flag is still cleared at the end, unhandled.
  const AddinSettings& s = CreditCardCommon::Settings();
  AddinState& state = CreditCardCommon::State();
  bool close = false;
  // Disabled first, so the enquiry cannot be re-entered. The timer restarts only when the state is
  // still a card wait at the end of the tick.
  Timer("tmrInsertSwipe").SetEnabled(false);
  bool requested = true;
  // Key entry first asks the reader to release the card, with status text showing, and then
  // chooses between customer presence, E2EE entry and manual keying.
  if (bKeyEnterPressed_) {
    Timer("tmrStatus").SetInterval(kStatusInterval);
    Timer("tmrStatus").SetEnabled(true);
    try {
      qvclient::QVClientRemoveCard remove;
      // If the form closed during the call, the tick returns at once; Form_Load clears the flags
      // left set here at the start of the next run.
      if (!ClientCall([&] { (void)remove.RemoveCard(); })) return;
    } catch (...) {
    }
    Timer("tmrStatus").SetEnabled(false);
    if (s.bCustomerNotPresent) {
      lState_ = STATE_CUSTOMER_PRESENT;
    } else if (s.bE2EEEnabled) {
      lEntryMode_ = 3;
      lState_ = STATE_PROCESSING;
    } else {
      lState_ = STATE_KEY_CARD;
    }
    DisplayState();
  } else if (bSwipePressed_) {
    // The entry modes set by the buttons are 2 for swipe, 0 for chip and 4 for tap; PollCardReader
    // uses the same values for the same reader statuses.
    lEntryMode_ = 2;
    lState_ = STATE_PROCESSING;
  } else if (bChipPressed_) {
    lEntryMode_ = 0;
    lState_ = STATE_PROCESSING;
  } else if (bTapPressed_) {
    lEntryMode_ = 4;
    lState_ = STATE_PROCESSING;
  } else if (bSplitTenderPressed_) {
    state.bSplitTenderRequested = true;
  } else {
    // No button was pressed, so the tick falls through to the reader poll and the typed-track
    // check.
    requested = false;
  }
  if (!requested) {
    // The reader is polled only while waiting for a card and only when reader status is on; the
    // poll may change lState_.
    if ((lState_ == STATE_WAIT_CARD || lState_ == STATE_WAIT_CARD_READER) && s.bCardReaderStatus) {
      PollCardReader();
      if (Closed()) return;
    }
    if (lState_ == STATE_WAIT_CARD || lState_ == STATE_SWIPE_CARD) {
      // Looks in what the key-press handler collected. When a full track is found it replaces the
      // raw buffer, and entry mode 1 is set for this typed swipe.
      std::string track = CreditCardCommon::ExtractSwipedTrack(strSwipeData_);
      if (!track.empty()) {
        strSwipeData_ = std::move(track);
        lEntryMode_ = 1;
        lState_ = STATE_PROCESSING;
      }
    }
  }
  // A pending cancel or split tender skips both the enquiry and the timer restart, so the Unload
  // at the end runs with nothing in progress.
  if (!bCancelPending_ && !bSplitTenderPressed_) {
    if (lState_ == STATE_PROCESSING) {
      DisplayState();
      const int32_t next = RunCardEnquiry();
      if (Closed()) return;
      lState_ = next;
      // Fuel-balance runs always close after the enquiry; otherwise ApplyAutoAccept decides.
      if (state.bFuelBalanceMode)
        close = true;
      else
        close = ApplyAutoAccept();
      if (Closed()) return;
    } else if (lState_ == STATE_WAIT_CARD || lState_ == STATE_SWIPE_CARD ||
               lState_ == STATE_WAIT_CARD_READER) {
      Timer("tmrInsertSwipe").SetEnabled(true);
    }
  }
  // Cleared whatever happened, so one click is handled at most once.
  bKeyEnterPressed_ = bSwipePressed_ = bChipPressed_ = bTapPressed_ = false;
  if (bSplitTenderPressed_) state.bSplitTenderRequested = true;
  // Unload can still be refused by Form_Unload, for example while Cancel is disabled.
  // STATE_RESTART makes Form_Unload log out and wait for a card again.
  if (bCancelPending_ || close || bSplitTenderPressed_ || lState_ == STATE_RESTART) Unload();
}

// Two passes over the reader status: the first writes the status text, the second chooses a state
// for the statuses that need one. Every other status leaves lState_ alone, so the wait continues.
void frmTransaction::PollCardReader() {
  const AddinSettings& s = CreditCardCommon::Settings();
  qvclient::QVClientCardReaderStatus reader;
  // Starts non-zero, and a throw sets it back to 1, so a failed call counts as the reader being
  // unavailable.
  int32_t result = 1;
  try {
    if (!ClientCall([&] { result = reader.GetCardReaderStatus(); })) return;
  } catch (...) {
    result = 1;
  }
  Control& status = C("txtStatus");
  // The reader cannot be queried. E2EE needs the reader, so the error is fatal. Otherwise the run
  // falls back to a swipe at the till, to key entry with an external swipe, or to the presence
  // question when customer-not-present is set.
  if (result != 0) {
    strPanelMessage_ = kReaderNotAvailableText;
    status.SetText(strPanelMessage_);
    if (s.bE2EEEnabled) {
      bFatalError_ = true;
      lState_ = STATE_ERROR;
      DisplayState();
      return;
    }
    lState_ = s.bExternalSwipe ? STATE_KEY_CARD : STATE_SWIPE_CARD;
    if (lState_ == STATE_KEY_CARD && s.bCustomerNotPresent) lState_ = STATE_CUSTOMER_PRESENT;
    DisplayState();
    RepaintWindow();
    return;
  }
  using namespace qvclient;
  const QVCARDREADERSTATUS_CURRENTSTATUS current = reader.lCurrentStatus();
  switch (current) {
    case QVCARDREADERSTATUS_CS_READERUNAVAILABLE:
      status.SetText("CARD READER IS UNAVAILABLE");
      break;
    case QVCARDREADERSTATUS_CS_CARDNOTINSERTED:
      status.SetText(strInsertSwipePrompt_);
      break;
    case QVCARDREADERSTATUS_CS_CARDINSERTED:
      status.SetText("CARD HAS BEEN INSERTED");
      break;
    case QVCARDREADERSTATUS_CS_CARDOPENED:
      status.SetText("CARD HAS BEEN SUCCESSFULLY OPENED");
      break;
    case QVCARDREADERSTATUS_CS_PROCESSING:
      status.SetText("PROCESSING...");
      break;
    case QVCARDREADERSTATUS_CS_REMOVECARD:
      status.SetText("PLEASE REMOVE CARD");
      break;
    case QVCARDREADERSTATUS_CS_CARDSWIPED:
    case QVCARDREADERSTATUS_CS_MAGSTRIPECAPTURED:
      status.SetText("CARD HAS BEEN SWIPED ON DEVICE");
      break;
    case QVCARDREADERSTATUS_CS_MAGFALLBACK:
      status.SetText("CARD MUST BE SWIPED ON TILL");
      break;
    case QVCARDREADERSTATUS_CS_CARDNOTACCEPTED:
      status.SetText("CARD IS NOT ACCEPTED");
      break;
    case QVCARDREADERSTATUS_CS_TAPPED:
      status.SetText("CARD HAS BEEN TAPPED");
      break;
    case QVCARDREADERSTATUS_CS_FALLBACKINSERT:
    case QVCARDREADERSTATUS_CS_FALLBACKINSERTORSWIPE:
      // Both fallback statuses change the stored prompt, so later redraws of the wait panel show
      // it too.
      strInsertSwipePrompt_ = current == QVCARDREADERSTATUS_CS_FALLBACKINSERT ? "PLEASE INSERT CARD"
                                                                              : kInsertOrSwipeCard;
      status.SetText(strInsertSwipePrompt_);
      C("capInsertSwipeMsg").SetText(strInsertSwipePrompt_);
      break;
    default:
      break;
  }
  RepaintWindow();
  switch (current) {
    case QVCARDREADERSTATUS_CS_CARDNOTACCEPTED:
      strPanelMessage_ = "CARD NOT ACCPETED - PLEASE USE ANOTHER TENDER";
      break;
    case QVCARDREADERSTATUS_CS_CARDINSERTED:
    case QVCARDREADERSTATUS_CS_CARDOPENED:
      // Inserted or opened card: chip entry (mode 0), the same mode the Chip button sets.
      lEntryMode_ = 0;
      lState_ = STATE_PROCESSING;
      break;
    case QVCARDREADERSTATUS_CS_TAPPED:
      lEntryMode_ = 4;
      lState_ = STATE_PROCESSING;
      break;
    case QVCARDREADERSTATUS_CS_MAGSTRIPECAPTURED:
      lEntryMode_ = 2;
      lState_ = STATE_PROCESSING;
      break;
    // A swipe is needed. With an external device it counts as a swipe request; otherwise the panel
    // switches to the till swipe.
    case QVCARDREADERSTATUS_CS_MAGFALLBACK:
      strPanelMessage_ = "CARD MUST BE SWIPED";
      if (s.bExternalSwipe) {
        lEntryMode_ = 2;
        lState_ = STATE_PROCESSING;
        bSwipePressed_ = true;
      } else {
        lState_ = STATE_SWIPE_CARD;
        DisplayState();
      }
      break;
    // Same fallback as a failed query above, except that the message is set only for the non-E2EE
    // case.
    case QVCARDREADERSTATUS_CS_READERUNAVAILABLE:
      if (s.bE2EEEnabled) {
        bFatalError_ = true;
        lState_ = STATE_ERROR;
      } else {
        strPanelMessage_ = kReaderNotAvailableText;
        lState_ = !s.bExternalSwipe       ? STATE_SWIPE_CARD
                  : s.bCustomerNotPresent ? STATE_CUSTOMER_PRESENT
                                          : STATE_KEY_CARD;
      }
      DisplayState();
      RepaintWindow();
      break;
    default:
      break;
  }
}

// Outside key-card state it only raises bKeyEnterPressed_ for the next tmrInsertSwipe tick. In
// key-card state it runs the enquiry itself, and bInsertSwipeBusy_ blocks a second click until it
// ends.
void frmTransaction::cmdInsertSwipe_Click() {
  if (bInsertSwipeBusy_) return;
  bInsertSwipeBusy_ = true;
  bKeyEnterPressed_ = true;
  if (lState_ == STATE_KEY_CARD) {
    // Cleared so that no later tick treats this click as a key-enter request.
    bKeyEnterPressed_ = false;
    lEntryMode_ = 3;
    lState_ = STATE_PROCESSING;
    DisplayState();
    const int32_t next = RunCardEnquiry();
    if (Closed()) {
      bInsertSwipeBusy_ = false;
      return;
    }
    lState_ = next;
    // A restart closes the window as the other capture paths do, so that
    // the exit path restarts the card wait.
    bool close = CreditCardCommon::State().bFuelBalanceMode || lState_ == STATE_RESTART;
    if (!close) close = ApplyAutoAccept();
    if (!Closed()) {
      if (close) {
        bInsertSwipeBusy_ = false;
        Unload();
        return;
      }
      DisplayState();
    }
  }
  bInsertSwipeBusy_ = false;
}

void frmTransaction::txtKeySwipe_Change() {
  if (lState_ != STATE_KEY_CARD) return;
  // More than six characters: with six or fewer Process stays disabled, and the seventh character
  // enables it.
  C("cmdInsertSwipe").SetEnabled(C("txtKeySwipe").Text().size() > 6);
}

// Returns the key to keep, or 0 to drop it.
int16_t frmTransaction::txtKeySwipe_KeyPress(int16_t key) {
  if (lState_ == STATE_KEY_CARD) {
    if (key == common::TextBoxFormat::kEnter) {
      MoveFocusOn();
      return 0;
    }
    const Control& box = C("txtKeySwipe");
    // Key entry goes through NumericBox, which receives the current length and the box's maximum
    // length.
    return common::TextBoxFormat::NumericBox(key, 0, static_cast<int16_t>(box.Text().size()),
                                             static_cast<int16_t>(box.MaxLength()));
  }
  // In every other state, each key is appended raw to strSwipeData_ and passed through unchanged.
  strSwipeData_.push_back(static_cast<char>(key));
  return key;
}

// Returns true when the caller should close the window. Auto-accept applies only in STATE_CONFIRM,
// to an authorised transaction with PIN verification or an unverified tap, each behind its own
// setting. Otherwise the confirm panel is drawn for the operator.
bool frmTransaction::ApplyAutoAccept() {
  const AddinSettings& s = CreditCardCommon::Settings();
  using namespace qvclient;
  const QVClientTransInfo& t = *oTransInfo;
  const bool pin = t.lCustomerVerification == QVTRANSINFO_CV_ONLINEPIN ||
                   t.lCustomerVerification == QVTRANSINFO_CV_OFFLINEPIN;
  const bool tapped_unverified =
      t.lDataEntry == QVTRANSINFO_DE_TAPPED && t.lCustomerVerification == QVTRANSINFO_CV_NONE;
  // Example: an authorised chip sale with online PIN and bAutoAcceptOnPinVerification on
  // qualifies. The same sale verified by signature does not.
  const bool qualifies = t.lResponseCode == QVTRANSINFO_RC_AUTHORISED && lState_ == STATE_CONFIRM &&
                         ((s.bAutoAcceptOnPinVerification && pin) ||
                          (s.bAutoAcceptTappedNoVerification && tapped_unverified));
  if (!qualifies) {
    DisplayState();
    return false;
  }
  // A failed confirm shows the error panel and keeps the window open.
  if (ConfirmCurrentTransaction() == STATE_ERROR) {
    if (Closed()) return false;
    lState_ = STATE_ERROR;
    DisplayState();
    return false;
  }
  if (Closed()) return false;
  // Checked again after the confirm; a receipt is printed only if the transaction is still
  // authorised.
  if (oTransInfo->lResponseCode == QVTRANSINFO_RC_AUTHORISED) {
    lState_ = STATE_PRINTING;
    PrintReceiptCopy(false, false);
    if (Closed()) return false;
  }
  // With reprint on, the confirm panel is shown once more, with bAccepted_ set, so it offers only
  // Complete and Re-Print.
  if (s.bRePrintReceipt) {
    bAccepted_ = true;
    lState_ = STATE_CONFIRM;
    DisplayState();
    return false;
  }
  // The disconnect message is shown here, but the actual logout happens when Form_Unload runs.
  lState_ = STATE_DISCONNECTING;
  DisplayState();
  // Cancel is re-enabled so Form_Unload accepts the close the caller will request.
  C("cmdCancel").SetEnabled(true);
  return true;
}

// Starts the transaction on the PIN pad and chooses the card prompt;
// returns the next state (the current one when the pad took the start).
int32_t frmTransaction::StartPinPadTransaction(bool bRestart) {
  AddinState& state = CreditCardCommon::State();
  const AddinSettings& s = state.settings();
  // Disabled while the PIN pad starts; re-enabled at the end on every path that does not return
  // early.
  C("cmdCancel").SetEnabled(false);
  strSwipeData_.clear();
  int32_t result = STATE_ERROR;
  // Fuel-balance runs only choose the prompt and keep the current state.
  if (state.bFuelBalanceMode) {
    strInsertSwipePrompt_ = s.bExternalSwipe ? "PLEASE INSERT CARD" : kInsertOrSwipeCard;
    result = lState_;
  } else {
    const TTillInformation& till = state.oTillInfo;
    const std::string address = till.JoinedAddress();
    const int32_t index = state.lTenderIndex;
    const int32_t cash = state.oTender.GetCashAmount(index);
    qvclient::QVTRANSINFO_TRANSTYPES type = qvclient::QVTRANSINFO_TT_SALE;
    switch (state.lTransactionType) {
      case MRV_TT_SALE:
        // A sale with a cash amount becomes sale-with-cash. A transaction type without a case
        // stays a plain sale.
        type = cash != 0 ? qvclient::QVTRANSINFO_TT_SWC : qvclient::QVTRANSINFO_TT_SALE;
        break;
      case MRV_TT_REFUND:
        type = qvclient::QVTRANSINFO_TT_REFUND;
        break;
      case MRV_TT_PREAUTH:
        type = qvclient::QVTRANSINFO_TT_PREAUTHSALE;
        break;
      case MRV_TT_FINALAUTH:
        type = qvclient::QVTRANSINFO_TT_FINALSALE;
        break;
      default:
        break;
    }
    // A restart turns off both the keyed flag and the tap flag.
    const bool keyed = bRestart ? false : s.bE2EEEnabled;
    const bool tap = !bRestart;
    qvclient::QVClientStartTransaction start;
    int32_t started = TProcessQvRequest::kUnexpected;
    try {
      if (!ClientCall([&] {
            started = oQvRequest->ProcessStartTransaction(
                start, s.strbaseCurrency, state.oTender.GetSaleAmount(index), cash,
                state.oTender.GetGratuityAmount(index), type, till.strMerchantName, address,
                s.strPedLanguageCode, s.strChipDeviceName, keyed, s.bExternalSwipe, true, tap);
          }))
        return STATE_ERROR;
    } catch (...) {
      // A throw sets -1, which matches none of the codes below, so the result stays STATE_ERROR.
      started = -1;
    }
    // Started: the prompt mentions tapping only when the pad supports tapped entry.
    if (started == TProcessQvRequest::kOk) {
      const bool tapped = start.IsDataEntryTypeSupported(qvclient::QVTRANSINFO_DE_TAPPED);
      if (tapped)
        strInsertSwipePrompt_ =
            s.bExternalSwipe ? "INSERT OR TAP CARD" : "INSERT, TAP OR SWIPE CARD";
      else
        strInsertSwipePrompt_ = s.bExternalSwipe ? "PLEASE INSERT CARD" : kInsertOrSwipeCard;
      // Returning lState_ keeps the state tmrStart already chose, such as the card wait.
      result = lState_;
    } else if (started == TProcessQvRequest::kFailed) {
      if (s.bE2EEEnabled) {
        bFatalError_ = true;
        strPanelMessage_ = kReaderNotAvailableText;
        result = STATE_ERROR;
      } else {
        result = s.bExternalSwipe ? STATE_KEY_CARD : STATE_SWIPE_CARD;
      }
    } else if (started == TProcessQvRequest::kLinkFailed) {
      bFatalError_ = true;
      strPanelMessage_ = kConnectionClosedText;
    } else if (started == TProcessQvRequest::kUnexpected) {
      bFatalError_ = true;
      strPanelMessage_ = oQvRequest->strErrorMessage();
    }
  }
  // Re-enabled before returning, so the chosen next state starts with Cancel available.
  C("cmdCancel").SetEnabled(true);
  return result;
}

namespace CreditCardCommon {

// Creates the form on the first call, and every later call returns the same form. Per-run state
// must therefore be reset in Form_Load, not in the constructor.
frmTransaction& TransactionWindow() {
  static auto* window = new frmTransaction();
  return *window;
}

}  // namespace CreditCardCommon
}  // namespace ccaddin
