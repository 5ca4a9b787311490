/*
 * Lays out and drives a multi-page setup wizard on a form. Build makes one hidden frame per page:
 * page 0 is the welcome, pages 1 to 5 are filled from the Item tables, and page 6 shows progress,
 * with the navigation buttons placed below every frame. Wire then attaches the handlers and
 * records the list and check-box reactions by name in clicks_, so RunClick can replay them.
 * Form_Load fills every list with its defaults, loads stored settings if asked, and shows page 0.
 * After that, each handler re-runs the rule methods that enable or disable the dependent controls,
 * and UpdateFinishButton recomputes whether Finish may be pressed.
 */
#include "configurator/wizard_form.h"

#include <cstdlib>
#include <stdexcept>

#include "configurator/connection_info.h"
#include "configurator/fuel_info.h"
#include "configurator/wizard_lists.h"
#include "platform/cups_printer.h"
#include "platform/forms/dialog_service.h"
#include "platform/path.h"
#include "platform/version.h"

namespace mervascoconfig {

using platform::forms::Control;
using platform::forms::ControlKind;
using platform::forms::Twips;
using namespace wizard_text;

namespace {

// Name of the variable that MervascoConfigFolder passes to platform::FolderFromVariableOrProgram.
constexpr const char* kFolderVariable = "EFT_MERVASCOCONFIG_FOLDER";

// The placement of the pages and the buttons below them.
constexpr Twips kPageHeight = 7260;
// Starts 180 twips below the 7260-twip page height, so the buttons sit under the frames rather
// than on them.
constexpr Twips kButtonTop = 7440;
// With the 105-twip gap used in Build, the four buttons take 4 * (1215 + 105) = 5280 twips of the
// form's width.
constexpr Twips kButtonWidth = 1215;
constexpr Twips kButtonHeight = 375;
// Height used for lists, text boxes and buttons.
constexpr Twips kRowHeight = 315;
// Height used for check boxes, option buttons and the generated labels.
constexpr Twips kCheckHeight = 255;

// One control of a page: its name, kind, and its label's or its own text.
// A list or a text box gets a label "lbl..." beside it; a check box, an
// option button and a button carry the text as their caption.
struct Item {
  const char* name;
  ControlKind kind;
  std::string_view text;
  Twips left;
  Twips top;
  Twips width;  // of the control; a labelled control's label sits before it
  // The label starts at left - label_width and is label_width - 120 wide, leaving a 120-twip gap.
  // For example, cboAcquirer (left 3600, label_width 3240) gets a label from 360 to 3480. It stays
  // 0 for items that get no label.
  Twips label_width = 0;
};

constexpr ControlKind kList = ControlKind::kDropDownList;
constexpr ControlKind kBox = ControlKind::kTextBox;
constexpr ControlKind kCheck = ControlKind::kCheckBox;
constexpr ControlKind kOption = ControlKind::kOptionButton;
constexpr ControlKind kButton = ControlKind::kButton;

// Indexed by page number. Build only adds headings to pages 1 to 5, so entry 0 is never shown.
constexpr std::string_view kHeadings[] = {"",
                                          "Merchant Configuration",
                                          "Configuration (General)",
                                          "Receipt Printing Configuration",
                                          "Chip And Pin Device Configuration",
                                          "Size, Positioning and Logo "};

// Rows of a page: label at 240, control at 3600.
constexpr Twips Row(int n) {
  // Vertical spacing of 480 twips from 720. Row(11) = 6000 keeps page 1's last row above the
  // 7260-twip page height.
  return 720 + n * 480;
}
constexpr Twips Line(int n) {
  // Tighter spacing of 420 twips for the crowded page 2. Line(14) = 6600 is its last row.
  return 720 + n * 420;
}
constexpr Twips Col(int n) {
  // Despite the name, this is a top coordinate with 390-twip spacing, used for page 3's rows. For
  // example, Col(15) + 60 = 6510.
  return 600 + n * 390;
}

// Every item here is labelled, so each one gets a label running from 360 to 3480.
const Item kPage1[] = {
    {"cboAcquirer", kList, "Merchant's Acquirer", 3600, Row(0), 5040, 3240},
    {"cboCurrency", kList, "Merchant's Currency", 3600, Row(1), 5040, 3240},
    {"cboFuel", kList, "Merchant's Fuel Type", 3600, Row(2), 5040, 3240},
    {"cboConfigMode", kList, "Configuration Mode", 3600, Row(3), 5040, 3240},
    {"cboSemiIntegratedMode", kList, "Receipt/Confirm Mode", 3600, Row(4), 5040, 3240},
    {"cboReceiptInfo", kList, "Receipt Info Mode", 3600, Row(5), 5040, 3240},
    {"cboInstallType", kList, "Installation Type", 3600, Row(6), 5040, 3240},
    {"cboMervascoId", kList, "Halcyra ID", 3600, Row(7), 5040, 3240},
    {"cboEposType", kList, "EPOS Type", 3600, Row(8), 5040, 3240},
    {"txtQvMerchant", kBox, "Quorvane Merchant ID", 3600, Row(9), 5040, 3240},
    {"txtQvClient", kBox, "Quorvane Client ID", 3600, Row(10), 5040, 3240},
    {"cboDevice", kList, "Chip and Pin Device", 3600, Row(11), 5040, 3240},
};

const Item kPage2[] = {
    {"cboSplitTender", kList, "Split Card Tendering", 3600, Line(0), 5040, 3240},
    {"chkSplitTenderDecimal", kCheck, "Tender values entered as decimal values", 240, Line(1),
     8400},
    {"cboSwipe", kList, "Card Swipe Location", 3600, Line(2), 5040, 3240},
    {"txtTrackStartId", kBox, "Track 2 Start ID  (Hexadecimal)", 3600, Line(3), 1200, 3240},
    {"txtTrackEndID", kBox, "Track 2 End ID   (hexadecimal)", 3600, Line(4), 1200, 3240},
    {"chkCnp", kCheck, "Customer Not Present Transactions Supported", 240, Line(5), 8400},
    {"chkAutoCloseOnPin", kCheck,
     "Automatically close add-in if transaction is pin verified (No Accept / Cancel button "
     "option)",
     240, Line(6), 8400},
    {"chkAutoAcceptTapped", kCheck,
     "Automatically close add-in if transaction is tapped and there is no customer verification",
     240, Line(7), 8400},
    {"chkPrintCustFirst", kCheck, "Print customer receipt before merchant receipt", 240, Line(8),
     8400},
    {"chkTms", kCheck, "Perform TMS call after first transaction of the day", 240, Line(9), 8400},
    {"chkMaskPan", kCheck, "Mask card number on merchant copy of receipt", 240, Line(10), 8400},
    {"chkDcc", kCheck, "Dcc Enabled", 240, Line(11), 2400},
    {"cboDccOption", kList, "", 2760, Line(11), 5880},
    {"chkCashbackEnabled", kCheck, "Cashback enabled", 240, Line(12), 2400},
    {"cboCashBackEntry", kList, "", 2760, Line(12), 5880},
    {"chkE2ee", kCheck, "End-to-End Encryption ", 240, Line(13), 3600},
    {"chkAutoRunReport", kCheck, "Automatically run x-reports and z-reports", 4440, Line(13), 4200},
    {"chkOfflineMode", kCheck, "Offline transaction mode enabled", 240, Line(14), 3600},
    {"chkCloseBatch", kCheck, "Close batch as part of z-report processing", 4440, Line(14), 4200},
};

// Page 3: the printer kinds on the left, the receipt options on the right,
// the receipt copies below.
const Item kPage3[] = {
    {"optWindows", kOption, "Windows Printer", 240, Col(0), 4080},
    {"cboPrinter", kList, "Select Printer", 2280, Col(1), 2040, 2040},
    {"txtFont", kBox, "Font Name", 2280, Col(2), 2040, 2040},
    {"chkFontBold", kCheck, "Font Bold", 480, Col(3), 3840},
    {"cboFontSize", kList, "Font Size", 2280, Col(4), 1200, 2040},
    {"optOPOS", kOption, "OPOS Printer", 240, Col(5), 4080},
    {"txtOPOS", kBox, "OPOS Device Name", 2280, Col(6), 2040, 2040},
    {"optDirectSerial", kOption, "Print Direct Serial", 240, Col(7), 2400},
    {"cmdComPort", kButton, "&Printer Settings", 2760, Col(7), 1560},
    {"cboRmsPrinterNo", kList, "RMS Receipt Printer Number", 3360, Col(9), 960, 3000},
    {"chkMerchantCutPaper", kCheck, "Cut paper after merchant receipt is printed", 4560, Col(0),
     4200},
    {"chkCustomerCutPaper", kCheck, "Cut paper after customer receipt is printed", 4560, Col(1),
     4200},
    {"cboLf", kList, "Number of linefeeds before paper cut", 8040, Col(2), 720, 3480},
    {"chkPrintMerchHeader", kCheck, "Print merchant header (name + address)", 4560, Col(3), 4200},
    {"chkLineFeed", kCheck, "Append LineFeed character when printing", 4560, Col(4), 4200},
    {"chkPrintCustHeader", kCheck, "Print customer header (name + address)", 4560, Col(5), 4200},
    {"chkRefundSig", kCheck, "For refunds, print signature line on Merchant Copy", 4560, Col(6),
     4200},
    {"chkPromptTappedReceipt", kCheck, "Prompt to print customer tapped receipt", 4560, Col(7),
     4200},
    {"chkRePrint", kCheck, "Prompt to Re-Print every receipt", 4560, Col(8), 4200},
    {"txtPrintNormal", kBox, "Print 'Normal' control string (Hex)", 8040, Col(9) + 60, 720, 3480},
    {"txtPrintBold", kBox, "Print 'Bold' control string (Hex)", 8040, Col(10) + 60, 720, 3480},
};

// A single list whose 5040-wide label runs from 360 to 5280.
const Item kPage4[] = {
    {"cboPort", kList, "Select Serial (COM) Port for Chip And Pin Device", 5400, Row(0), 1800,
     5040},
};

// txtWidth and txtHeight have empty text and so get no label from the table. Build adds their
// "Twips" labels on this page separately.
const Item kPage5[] = {
    {"cboDisplaySize", kList, "Display size", 2400, Row(0), 3600, 2040},
    {"cboWidth", kList, "Width", 2400, Row(1), 2040, 2040},
    {"txtWidth", kBox, "", 4560, Row(1), 1080},
    {"cboHeight", kList, "Height", 2400, Row(2), 2040, 2040},
    {"txtHeight", kBox, "", 4560, Row(2), 1080},
    {"cboPosition", kList, "Startup Position", 2400, Row(3), 3600, 2040},
    {"txtLeftTwips", kBox, "Left Twips", 2400, Row(4), 1080, 2040},
    {"txtTopTwips", kBox, "Top Twips", 2400, Row(5), 1080, 2040},
    {"chkAlwaysOnTop", kCheck, "Force Vestorin to always be 'on top' ", 240, Row(6), 8400},
    {"chkDisplayHalcyraLogo", kCheck, "Display Halcyra logo", 240, Row(7), 8400},
};

// A view over one Item table: a pointer to its first entry and the entry count.
struct Page {
  const Item* items;
  size_t count;
};

template <size_t N>
constexpr Page PageOf(const Item (&items)[N]) {
  // N is deduced from the array reference, so each page's count always matches its table.
  return {items, N};
}

// "cboAcquirer" → "lblAcquirer".
std::string LabelName(std::string_view control) {
  // Replaces the first three characters with "lbl", so the control name needs at least three
  // characters. std::string_view::substr throws std::out_of_range when the name is shorter.
  return "lbl" + std::string(control.substr(3));
}

bool IsInput(const Control& control) {
  // SetPrintingGroup switches controls of these two kinds through EnableControl, and every other
  // kind directly through SetEnabled.
  return control.Kind() == ControlKind::kTextBox || control.Kind() == ControlKind::kDropDownList;
}

}  // namespace

ProgramVersion SuiteVersion() {
  // Taken from the platform's version constants.
  return {platform::kVersionMajor, platform::kVersionMinor, platform::kVersionRevision};
}

std::string MervascoConfigFolder() {
  // Passes kFolderVariable to the platform lookup and returns its result unchanged.
  return platform::FolderFromVariableOrProgram(kFolderVariable);
}

// Both settings objects are built for the Configurator edition. Wire looks up controls by name, so
// Build must run before it.
frmMervascoConfig::frmMervascoConfig(std::string strProgramFolder, ProgramVersion version,
                                     StartUp start_up)
    : Form(std::string(kFormName)),
      oCurrentSettings(ccaddin::TCcAddinRegistry::Edition::Configurator),
      oNewSettings(ccaddin::TCcAddinRegistry::Edition::Configurator),
      program_folder_(std::move(strProgramFolder)),
      version_(version),
      start_up_(start_up) {
  SetCaption(kCaption);
  SetSize(kWidth, kHeight);
  Build();
  Wire();
}

void frmMervascoConfig::Build() {
  std::vector<Control*> pages;
  // One "fraInstall" frame per index, each full width and hidden until ShowPage makes it the only
  // visible one.
  for (int i = 0; i < kPageCount; ++i) {
    Control& page = Add("fraInstall", i, ControlKind::kFrame);
    page.Move(0, 0, kWidth, kPageHeight);
    page.SetVisible(false);
    pages.push_back(&page);
    // Only the settings pages 1 to 5 get a heading. The welcome and progress pages have none.
    if (i >= 1 && i <= 5) {
      Control& heading = Add("lblHeading", i, ControlKind::kLabel, &page);
      heading.SetText(kHeadings[i]);
      heading.Move(240, 120, 8400, 480);
    }
  }
  // Page 0: the welcome.
  Add("imgLogo", ControlKind::kPicture, pages[0]).Move(240, 240, 2400, 6600);
  // Form_Load later writes the version title into this label.
  Add("Label1", ControlKind::kLabel, pages[0]).Move(2880, 2400, 5760, 1440);

  // Table p fills frame p + 1, so page 1's controls land in frame 1, and so on.
  const Page settings_pages[] = {PageOf(kPage1), PageOf(kPage2), PageOf(kPage3), PageOf(kPage4),
                                 PageOf(kPage5)};
  for (int p = 0; p < 5; ++p) {
    Control* frame = pages[static_cast<size_t>(p + 1)];
    for (size_t i = 0; i < settings_pages[p].count; ++i) {
      const Item& item = settings_pages[p].items[i];
      // Only lists and text boxes take a separate label. Every other kind uses item.text as its
      // own caption.
      const bool labelled = item.kind == kList || item.kind == kBox;
      // Items with empty text, such as cboDccOption or txtWidth, get no label at all.
      if (labelled && !item.text.empty()) {
        Control& label = Add(LabelName(item.name), ControlKind::kLabel, frame);
        label.SetText(item.text);
        // The label is placed 45 twips lower than its control and at check-box height.
        label.Move(item.left - item.label_width, item.top + 45, item.label_width - 120,
                   kCheckHeight);
      }
      Control& control = Add(item.name, item.kind, frame);
      // Labelled controls and buttons are 315 twips high. Check boxes and option buttons are 255.
      control.Move(item.left, item.top, item.width,
                   labelled || item.kind == kButton ? kRowHeight : kCheckHeight);
      if (!labelled) control.SetText(item.text);
    }
    // p == 2 is frame 3, the receipt printing page.
    if (p == 2) {
      // The receipt copies: merchant column left, customer column right.
      for (int b = 0; b < 6; ++b) {
        // Indexed boxes 0 to 5, with captions from kReceiptCopyBoxes.
        Control& box = Add("chkRecTypes", b, kCheck, frame);
        box.SetText(kReceiptCopyBoxes[static_cast<size_t>(b)].caption);
        // Boxes 0 to 2 go in the left column at 240 and boxes 3 to 5 in the right column at 4560,
        // both on rows Col(12) to Col(14). For example, b = 4 goes to 4560 at Col(13) = 5670.
        box.Move(b < 3 ? 240 : 4560, Col(12 + b % 3), 4200, kCheckHeight);
      }
      Control& available = Add("chkMerchReceiptAvailable", kCheck, frame);
      available.SetText(
          "Make merchant copy receipt available to client if Vestorin is not printing the "
          "receipt");
      // Placed under the copy boxes, at Col(15) + 60 = 6510.
      available.Move(240, Col(15) + 60, 8400, kCheckHeight);
    }
    // p == 4 is frame 5, the size and position page.
    if (p == 4) {
      for (const char* name : {"lblWidthTwips", "lblHeightTwips"}) {
        Control& twips = Add(name, ControlKind::kLabel, frame);
        twips.SetText("Twips");
        // The fourth character, 'W' or 'H', picks Row(1) or Row(2). That sets each label just
        // right of txtWidth or txtHeight, which end at 5640.
        twips.Move(5760, (name[3] == 'W' ? Row(1) : Row(2)) + 45, 960, kCheckHeight);
      }
    }
  }
  // These limits are set after the loop because the controls must already exist to be found by
  // name.
  C("txtQvMerchant").SetMaxLength(32);
  C("txtQvClient").SetMaxLength(32);
  C("txtWidth").SetMaxLength(6);
  C("txtHeight").SetMaxLength(6);

  // Page 6: the progress of a run.
  Control& installing = Add("lblInstalling", ControlKind::kLabel, pages[6]);
  // Page 6 holds the status shown while a run is in progress.
  installing.SetText("Installing and configuring software");
  installing.Move(240, 960, 8400, 375);
  Control& wait = Add("lblWait", ControlKind::kLabel, pages[6]);
  wait.SetText("Please wait ...");
  wait.Move(240, 1560, 8400, 375);
  Add("ProgressBar1", ControlKind::kProgressBar, pages[6]).Move(240, 2400, 8400, 375);
  // A frame only 30 twips high, drawn as a horizontal rule.
  Add("linRule", ControlKind::kFrame, pages[6]).Move(240, 3000, 8400, 30);
  // Created with no text.
  Add("capstatus", ControlKind::kLabel, pages[6]).Move(240, 3240, 8400, 1200);

  // Each pair gives a control name and its caption. The name cmdfInish is the key Wire and the
  // other methods use.
  const char* buttons[][2] = {{"cmdBack", "<< &Back"},
                              {"cmdNext", "&Next >>"},
                              {"cmdfInish", "&Finish"},
                              {"cmdClose", "&Close"}};
  // The last button ends at left + 3 * 1320 + 1215 = kWidth - 105, leaving a 105-twip right margin
  // equal to the gap between buttons.
  Twips left = kWidth - 4 * (kButtonWidth + 105);
  for (const auto& [name, caption] : buttons) {
    Control& button = Add(name, ControlKind::kButton);
    button.SetText(caption);
    button.Move(left, kButtonTop, kButtonWidth, kButtonHeight);
    left += kButtonWidth + 105;
  }
  // Wire hooks its tick to tmrStatus_Timer.
  AddTimer("tmrStatus");
}

void frmMervascoConfig::Wire() {
  // The navigation buttons and the timer are not recorded in clicks_, so RunClick throws for them.
  C("cmdNext").OnClick([this] { cmdNext_Click(); });
  C("cmdBack").OnClick([this] { cmdBack_Click(); });
  C("cmdClose").OnClick([this] { cmdClose_Click(); });
  C("cmdfInish").OnClick([this] { cmdfInish_Click(); });
  Timer("tmrStatus").OnTick([this] { tmrStatus_Timer(); });

  // One shared handler that only recomputes Finish.
  auto finish = [this] { UpdateFinishButton(); };
  // Registers f both as the control's click handler and in clicks_ under the same name, so
  // RunClick(name) runs exactly the reaction a click would. A name given twice would keep only the
  // last f.
  auto lists = [this](std::initializer_list<const char*> names, const std::function<void()>& f) {
    for (const char* name : names) {
      C(name).OnClick(f);
      clicks_[name] = f;
    }
  };
  lists({"cboConfigMode"}, [this] { ConfigModeChanged(); });
  lists({"cboSemiIntegratedMode"}, [this] { SemiIntegratedModeChanged(); });
  lists({"cboInstallType"}, [this] { RefillMervascoIds(/*select_first=*/true); });
  lists({"cboEposType"}, [this] { EposTypeChanged(); });
  lists({"cboSplitTender"}, [this] { SplitTenderChanged(); });
  lists({"cboSwipe"}, [this] { SwipeChanged(); });
  lists({"chkE2ee"}, [this] { E2eeClicked(); });
  // The rule runs first so that Finish is judged on the updated enabled state.
  lists({"chkCashbackEnabled"}, [this] {
    CashBackRule();
    UpdateFinishButton();
  });
  lists({"chkDcc"}, [this] {
    DccRule();
    UpdateFinishButton();
  });
  // Both auto-close boxes share one reaction, because AutoCloseClicked reads both of them.
  lists({"chkAutoCloseOnPin", "chkAutoAcceptTapped"}, [this] { AutoCloseClicked(); });
  lists({"optWindows"}, [this] {
    WindowsPrinterRule();
    UpdateFinishButton();
  });
  lists({"optOPOS"}, [this] {
    OposRule();
    UpdateFinishButton();
  });
  lists({"optDirectSerial"}, [this] {
    DirectSerialRule();
    UpdateFinishButton();
  });
  lists({"cmdComPort"}, [this] { ComPortClicked(); });
  lists({"cboDisplaySize"}, [this] { DisplaySizeChanged(); });
  lists({"cboWidth"}, [this] {
    WidthRule();
    UpdateFinishButton();
  });
  lists({"cboHeight"}, [this] {
    HeightRule();
    UpdateFinishButton();
  });
  lists({"cboPosition"}, [this] { PositionClicked(); });
  // Finish only. cboFontSize's one handler is Change, which no list raises
  // by itself: it reacts to nothing.
  lists({"cboAcquirer",
         "cboCurrency",
         "cboFuel",
         "cboMervascoId",
         "cboDevice",
         "cboPort",
         "cboPrinter",
         "cboReceiptInfo",
         "cboRmsPrinterNo",
         "cboLf",
         "cboDccOption",
         "cboCashBackEntry",
         "chkSplitTenderDecimal",
         "chkCnp",
         "chkPrintCustFirst",
         "chkTms",
         "chkMaskPan",
         "chkAutoRunReport",
         "chkOfflineMode",
         "chkCloseBatch",
         "chkFontBold",
         "chkRefundSig",
         "chkLineFeed",
         "chkRePrint",
         "chkMerchantCutPaper",
         "chkCustomerCutPaper",
         "chkPrintMerchHeader",
         "chkPrintCustHeader",
         "chkPromptTappedReceipt",
         "chkMerchReceiptAvailable",
         "chkAlwaysOnTop",
         "chkDisplayHalcyraLogo"},
        finish);
  // The indexed copy boxes are wired directly and never enter clicks_.
  for (int b = 0; b < 6; ++b) (*this)("chkRecTypes", b).OnClick(finish);
  // txtWidth and txtHeight have no handler.
  for (const char* name :
       {"txtQvMerchant", "txtQvClient", "txtTrackStartId", "txtTrackEndID", "txtFont", "txtOPOS",
        "txtPrintNormal", "txtPrintBold", "txtLeftTwips", "txtTopTwips"}) {
    // Text boxes react on change, not click, and are likewise absent from clicks_.
    C(name).OnChange(finish);
  }
}

void frmMervascoConfig::Form_Load() {
  try {
    // The minor and revision numbers are joined with no separator: version 3, 1, 4 becomes "3.14"
    // after the prefix.
    C("Label1").SetText(std::string(kTitlePrefix) + std::to_string(version_.major) + "." +
                        std::to_string(version_.minor) + std::to_string(version_.revision));
    // The welcome page shows first. ShowPage also sets Next on and Back off.
    ShowPage(0);
    FillWizardLists();
    // Stored settings are read only in this start-up mode, and only after every list has been
    // filled.
    if (start_up_ == StartUp::kStoredSettings) LoadCurrentSettings();
    UpdateFinishButton();
    // Finish starts disabled whatever UpdateFinishButton decided. It turns back on only when a
    // later handler recomputes it.
    C("cmdfInish").SetEnabled(false);
  } catch (const std::exception&) {
    // Start-up reports nothing: the window opens with what was done.
  }
}

void frmMervascoConfig::ShowPage(int32_t p) {
  // An out-of-range page leaves the frames and buttons as they were, yet lCurrentPage still takes
  // the value.
  if (p >= 0 && p < kPageCount) {
    for (int i = 0; i < kPageCount; ++i) (*this)("fraInstall", i).SetVisible(i == p);
    // Next is enabled on pages 0 to 4 and Back on pages 1 to 5. On page 5 only Back is on; on page
    // 6 both are off.
    C("cmdNext").SetEnabled(p <= 4);
    C("cmdBack").SetEnabled(p >= 1 && p <= 5);
  }
  lCurrentPage = p;
}

void frmMervascoConfig::cmdClose_Click() {
  // Form_Unload may still cancel this while a run is in progress.
  Unload();
}

void frmMervascoConfig::Form_Unload(bool& Cancel) {
  // A run pumps events and works on the form: it must end first.
  if (running_) Cancel = true;
}

void frmMervascoConfig::RunClick(std::string_view name) {
  auto it = clicks_.find(name);
  // Only names registered through the lists helper in Wire are found here. Any other name throws
  // std::out_of_range.
  if (it == clicks_.end()) throw std::out_of_range("no click reaction " + std::string(name));
  it->second();
}

void frmMervascoConfig::SelectValue(std::string_view list, int32_t value) {
  // The numeric value is mapped to its entry text through the list's table. An unknown value
  // leaves the current selection untouched.
  const WizardListEntry* entry = EntryOfValue(WizardListOf(list), value);
  if (entry != nullptr) C(list).SelectText(entry->text);
}

bool frmMervascoConfig::Shows(std::string_view list, std::string_view text) const {
  // An exact comparison against the control's current text, so an empty list or empty selection
  // matches only an empty string.
  return C(list).Text() == text;
}

void frmMervascoConfig::UpdateFinishButton() {
  // Semi-Integrated mode is enough on its own. Fully Integrated also needs an acquirer. Any other
  // mode text, including empty, keeps Finish off.
  const bool mode = Shows("cboConfigMode", kSemiIntegrated) ||
                    (Shows("cboConfigMode", kFullyIntegrated) && !C("cboAcquirer").Text().empty());
  bool chosen = true;
  // All four lists must show some text. The && stops checking at the first empty one.
  for (const char* list : {"cboMervascoId", "cboPort", "cboDevice", "cboCurrency"})
    chosen = chosen && !C(list).Text().empty();
  C("cmdfInish").SetEnabled(mode && chosen);
}

void frmMervascoConfig::EnableControl(Control& control, bool flag) {
  // Note that the platform call takes the flag first and the control second.
  platform::forms::SetControlEnabled(flag, control);
}

const std::vector<std::string>& frmMervascoConfig::PrintingGroup() {
  // Indexed boxes are written as "name(index)" keys for FindKey. The order matters: every
  // printer-kind control comes before chkRecTypes(5), where SetPrintingGroup may apply
  // PrinterOptionRule.
  static const std::vector<std::string> group = {"chkFontBold",
                                                 "optWindows",
                                                 "txtFont",
                                                 "cboPrinter",
                                                 "optOPOS",
                                                 "txtOPOS",
                                                 "optDirectSerial",
                                                 "cmdComPort",
                                                 "cboRmsPrinterNo",
                                                 "chkRefundSig",
                                                 "chkLineFeed",
                                                 "cboLf",
                                                 "chkAutoRunReport",
                                                 "chkRePrint",
                                                 "chkRecTypes(0)",
                                                 "chkRecTypes(1)",
                                                 "chkRecTypes(2)",
                                                 "chkRecTypes(3)",
                                                 "chkRecTypes(4)",
                                                 "chkRecTypes(5)",
                                                 "chkPrintCustFirst",
                                                 "txtPrintNormal",
                                                 "txtPrintBold",
                                                 "chkPrintMerchHeader",
                                                 "chkPrintCustHeader",
                                                 "chkMerchantCutPaper",
                                                 "chkCustomerCutPaper",
                                                 "chkPromptTappedReceipt"};
  return group;
}

void frmMervascoConfig::SetPrintingGroup(bool enabled, bool printer_rule) {
  for (const std::string& key : PrintingGroup()) {
    Control* control = FindKey(key);
    // A missing key throws partway through, leaving the controls already visited switched.
    if (control == nullptr) throw std::out_of_range("no control " + key);
    if (IsInput(*control)) {
      EnableControl(*control, enabled);
    } else {
      control->SetEnabled(enabled);
    }
    // Running the rule here overrides the blanket setting of txtOPOS, cboPrinter, txtFont,
    // chkFontBold and cmdComPort with the printer kind's own choice. It also sets cboFontSize,
    // which is outside the group.
    if (printer_rule && key == "chkRecTypes(5)") PrinterOptionRule();
  }
}

// The rules.

void frmMervascoConfig::CashBackRule() {
  // Any non-zero check value counts as checked.
  EnableControl(C("cboCashBackEntry"), C("chkCashbackEnabled").Value() != 0);
}

void frmMervascoConfig::DccRule() {
  EnableControl(C("cboDccOption"), C("chkDcc").Value() != 0);
}

void frmMervascoConfig::WindowsPrinterRule() {
  // Windows printing uses the printer, font and font-size controls, and never the OPOS name or the
  // port settings button.
  EnableControl(C("txtOPOS"), false);
  for (const char* name : {"cboPrinter", "txtFont", "cboFontSize"}) EnableControl(C(name), true);
  C("chkFontBold").SetEnabled(true);
  C("cmdComPort").SetEnabled(false);
}

void frmMervascoConfig::OposRule() {
  // OPOS printing uses only the device name.
  EnableControl(C("txtOPOS"), true);
  for (const char* name : {"cboPrinter", "txtFont", "cboFontSize"}) EnableControl(C(name), false);
  C("chkFontBold").SetEnabled(false);
  C("cmdComPort").SetEnabled(false);
}

void frmMervascoConfig::DirectSerialRule() {
  // Direct serial printing uses only the port settings button.
  for (const char* name : {"txtOPOS", "cboPrinter", "txtFont", "cboFontSize"})
    EnableControl(C(name), false);
  C("chkFontBold").SetEnabled(false);
  C("cmdComPort").SetEnabled(true);
}

void frmMervascoConfig::PrinterOptionRule() {
  // Windows takes precedence, then OPOS. With neither set, direct serial rules apply, even if no
  // option is set at all.
  if (C("optWindows").Value() != 0) {
    WindowsPrinterRule();
  } else if (C("optOPOS").Value() != 0) {
    OposRule();
  } else {
    DirectSerialRule();
  }
}

void frmMervascoConfig::EposTypeRule() {
  // This list is switched through SetEnabled directly, and is enabled only when the EPOS type
  // shows kRmsV2.
  C("cboRmsPrinterNo").SetEnabled(Shows("cboEposType", kRmsV2));
}

void frmMervascoConfig::SplitTenderRule() {
  // The decimal-entry box applies only when the add-in splits tenders.
  C("chkSplitTenderDecimal").SetEnabled(Shows("cboSplitTender", kSplitByAddin));
}

void frmMervascoConfig::CardSwipeRule() {
  // Track IDs can be edited only when cards are swiped on the till.
  const bool on_till = Shows("cboSwipe", kSwipedOnTill);
  EnableControl(C("txtTrackStartId"), on_till);
  EnableControl(C("txtTrackEndID"), on_till);
}

void frmMervascoConfig::ReceiptInformationRule() {
  // This has no effect outside Semi-Integrated mode. Inside it, receipt info is locked when
  // printing on the terminal, and the mode's controls are reapplied.
  if (!Shows("cboConfigMode", kSemiIntegrated)) return;
  EnableControl(C("cboReceiptInfo"), !Shows("cboSemiIntegratedMode", kPrintingOnTerminal));
  SetSemiIntegratedControls();
}

void frmMervascoConfig::WidthRule() {
  // When the size is not being specified, both width controls are off. Otherwise only txtWidth is
  // switched and cboWidth is left as found. For example, a specified size with cboWidth showing
  // kScreenWidth disables txtWidth.
  if (!Shows("cboDisplaySize", kSpecifySize)) {
    EnableControl(C("cboWidth"), false);
    EnableControl(C("txtWidth"), false);
  } else {
    EnableControl(C("txtWidth"), !Shows("cboWidth", kScreenWidth));
  }
}

void frmMervascoConfig::HeightRule() {
  // Same scheme as WidthRule, for the height controls.
  if (!Shows("cboDisplaySize", kSpecifySize)) {
    EnableControl(C("cboHeight"), false);
    EnableControl(C("txtHeight"), false);
  } else {
    EnableControl(C("txtHeight"), !Shows("cboHeight", kScreenHeight));
  }
}

// The mode routines.

void frmMervascoConfig::SetFullyIntegratedControls() {
  // 1.
  EnableControl(C("cboAcquirer"), true);
  EnableControl(C("cboFuel"), true);
  EnableControl(C("cboSemiIntegratedMode"), false);
  EnableControl(C("cboReceiptInfo"), false);
  for (const char* name : {"cboInstallType", "cboDevice", "cboSwipe", "txtTrackStartId",
                           "txtTrackEndID", "cboFontSize"}) {
    EnableControl(C(name), true);
  }
  // 2.
  C("chkFontBold").SetEnabled(true);
  EnableControl(C("cboEposType"), true);
  EnableControl(C("cboSplitTender"), true);
  // Runs after cboSplitTender is enabled, so the decimal box follows its current selection.
  SplitTenderRule();
  // 3.
  for (const char* name : {"chkAutoCloseOnPin", "chkTms", "chkMaskPan", "chkDcc"})
    C(name).SetEnabled(true);
  // Enables or disables cboDccOption from the chkDcc box just enabled.
  DccRule();
  // 4.
  EnableControl(C("cboCashBackEntry"), true);
  C("chkCashbackEnabled").SetEnabled(true);
  C("chkE2ee").SetEnabled(true);
  EnableControl(C("cboMervascoId"), true);
  C("chkCloseBatch").SetEnabled(true);
  C("chkOfflineMode").SetEnabled(true);
  // 5.
  SetPrintingGroup(true, /*printer_rule=*/false);
  // The printing group does not include these two boxes, so they are enabled here.
  C("chkAutoAcceptTapped").SetEnabled(true);
  C("chkMerchReceiptAvailable").SetEnabled(true);
  // 6.
  CashBackRule();
  // These rules must run after the blanket enabling above or they would be undone. They narrow
  // cboCashBackEntry, the printer-kind controls, cboRmsPrinterNo and the track IDs to their
  // current selections.
  PrinterOptionRule();
  EposTypeRule();
  CardSwipeRule();
}

void frmMervascoConfig::SetSemiIntegratedControls() {
  // 1.
  EnableControl(C("cboAcquirer"), false);
  // Semi-Integrated mode locks every merchant, device and transaction option except the
  // Semi-Integrated mode list itself.
  EnableControl(C("cboFuel"), false);
  EnableControl(C("cboSemiIntegratedMode"), true);
  for (const char* name : {"cboInstallType", "cboDevice", "cboSwipe", "txtTrackStartId",
                           "txtTrackEndID", "cboFontSize", "cboEposType", "cboSplitTender"}) {
    EnableControl(C(name), false);
  }
  // 2.
  for (const char* name : {"chkSplitTenderDecimal", "chkTms", "chkMaskPan", "chkDcc"})
    C(name).SetEnabled(false);
  EnableControl(C("cboDccOption"), false);
  EnableControl(C("cboCashBackEntry"), false);
  for (const char* name : {"chkCashbackEnabled", "chkAutoRunReport", "chkE2ee"})
    C(name).SetEnabled(false);
  EnableControl(C("cboMervascoId"), false);
  for (const char* name : {"chkCloseBatch", "chkOfflineMode", "chkAutoCloseOnPin",
                           "chkAutoAcceptTapped", "chkMerchReceiptAvailable"}) {
    C(name).SetEnabled(false);
  }
  // 3.
  const bool on_till = Shows("cboSemiIntegratedMode", kPrintingOnTill);
  // When the terminal prints, the whole group, printer kinds included, is disabled with no rule
  // applied.
  SetPrintingGroup(on_till, /*printer_rule=*/on_till);
}

// The handlers.

void frmMervascoConfig::ConfigModeChanged() {
  // Any mode text other than kSemiIntegrated, including empty, sets up Fully Integrated mode.
  if (Shows("cboConfigMode", kSemiIntegrated)) {
    SetSemiIntegratedControls();
    // ReceiptInformationRule runs SetSemiIntegratedControls again after adjusting cboReceiptInfo.
    ReceiptInformationRule();
  } else {
    SetFullyIntegratedControls();
  }
  UpdateFinishButton();
}

void frmMervascoConfig::SemiIntegratedModeChanged() {
  ReceiptInformationRule();
  // ReceiptInformationRule does nothing unless the mode is Semi-Integrated.
  UpdateFinishButton();
}

void frmMervascoConfig::SplitTenderChanged() {
  SplitTenderRule();
  UpdateFinishButton();
}

void frmMervascoConfig::EposTypeChanged() {
  EposTypeRule();
  UpdateFinishButton();
}

void frmMervascoConfig::SwipeChanged() {
  UpdateFinishButton();
  // The rule touches only the track-ID boxes, which UpdateFinishButton does not read, so the order
  // of these two calls does not matter.
  CardSwipeRule();
}

void frmMervascoConfig::E2eeClicked() {
  UpdateFinishButton();
  // Checking the box forces swipes onto the device, sets masking, and locks the swipe list.
  // Unchecking only unlocks the list and leaves the swipe choice and masking as they were.
  // CardSwipeRule is not called here.
  if (C("chkE2ee").Value() != 0) {
    C("cboSwipe").SelectText(kSwipedOnDevice);
    C("chkMaskPan").SetValue(1);
    EnableControl(C("cboSwipe"), false);
  } else {
    EnableControl(C("cboSwipe"), true);
  }
}

void frmMervascoConfig::AutoCloseClicked() {
  C("chkPrintCustFirst")
      .SetEnabled(C("chkAutoCloseOnPin").Value() != 0 || C("chkAutoAcceptTapped").Value() != 0);
  UpdateFinishButton();
}

void frmMervascoConfig::ComPortClicked() {
  // The dialog is given oPrinterPortSettings and is shown modally before Finish is recomputed.
  frmPTSerialConfig dialog(oPrinterPortSettings);
  platform::forms::ShowModal(dialog);
  UpdateFinishButton();
}

void frmMervascoConfig::DisplaySizeChanged() {
  const bool specify = Shows("cboDisplaySize", kSpecifySize);
  // All four size controls are switched together first. The two rules then disable the text box of
  // any dimension set to its screen value.
  for (const char* name : {"cboWidth", "cboHeight", "txtWidth", "txtHeight"})
    EnableControl(C(name), specify);
  WidthRule();
  HeightRule();
  UpdateFinishButton();
}

void frmMervascoConfig::PositionClicked() {
  // With no selection (index below 0), the left and top boxes keep their current state.
  if (C("cboPosition").ListIndex() >= 0) {
    const bool enter = Shows("cboPosition", kEnterLeftTop);
    EnableControl(C("txtLeftTwips"), enter);
    EnableControl(C("txtTopTwips"), enter);
  }
  UpdateFinishButton();
}

void frmMervascoConfig::RefillMervascoIds(bool select_first) {
  Control& ids = C("cboMervascoId");
  // The list is cleared first, so if the configuration read returns non-zero, no IDs are offered.
  ids.Clear();
  TConnectionInfo connections;
  if (connections.ReadConfiguration(program_folder_) == 0) {
    for (int32_t i = 0; i < connections.lConnectionCount(); ++i) {
      // The installation type is read again for every connection.
      const bool test = Shows("cboInstallType", kTest);
      // Only connections whose test flag matches the chosen installation type are listed.
      if (connections.IsTestMode(i) == test) ids.AddItem(connections.GetName(i));
    }
    // The first matching ID is selected only when the caller asks and at least one ID was added.
    if (select_first && ids.ListCount() > 0) ids.SetListIndex(0);
  }
  UpdateFinishButton();
}

// The lists.

void frmMervascoConfig::Fill(std::string_view name) {
  // Entries are added in table order, and the table's default_index becomes the selection.
  const WizardList& list = WizardListOf(name);
  Control& control = C(name);
  control.Clear();
  for (const WizardListEntry& entry : list.entries) control.AddItem(entry.text);
  control.SetListIndex(list.default_index);
}

void frmMervascoConfig::FillPrinterList() {
  Control& printers = C("cboPrinter");
  printers.Clear();
  // The blank first entry stays at index 0 and lets no printer be chosen. No selection is made
  // here.
  printers.AddItem("");
  platform::Result<std::vector<std::string>> installed =
      platform::ListSystemPrinters(platform::Deadline::In(platform::kPrintCommandTimeout));
  // No print system, or a listing that fails: no installed printers.
  if (!installed.ok()) return;
  // Installed printers follow the blank entry in the order the platform returns them.
  for (const std::string& name : installed.value()) printers.AddItem(name);
}

void frmMervascoConfig::FillWizardLists() {
  try {
    // 1.
    for (const char* list :
         {"cboConfigMode", "cboSemiIntegratedMode", "cboReceiptInfo", "cboAcquirer", "cboCurrency"})
      Fill(list);
    // 2. The fuel list's result is not looked at: a list that cannot be
    // read has no names.
    Control& fuel = C("cboFuel");
    // Because of this blank entry the list is never empty, so the check below always passes and
    // the blank entry is selected.
    fuel.AddItem("");
    TFuelInfo fuels;
    fuels.ReadConfiguration(program_folder_);
    for (int32_t i = 0; i < fuels.lFuelInfoCount(); ++i) fuel.AddItem(fuels.GetFuelName(i));
    if (fuel.ListCount() > 0) fuel.SetListIndex(0);
    // 3.
    for (const char* list : {"cboInstallType", "cboDevice", "cboSwipe", "cboEposType"}) Fill(list);
    C("txtQvMerchant").SetText("");
    C("txtQvClient").SetText("");
    // 4.
    Fill("cboSplitTender");
    EnableControl(C("cboSplitTender"), true);
    C("chkSplitTenderDecimal").SetValue(0);
    // Runs after the list is filled and the decimal box is cleared.
    cboSplitTender_Change();
    // 5.
    C("chkCnp").SetValue(0);
    // 6.
    FillPrinterList();
    // 7.
    C("optWindows").SetValue(0);
    C("optDirectSerial").SetValue(0);
    // OPOS is the default printer kind. OposRule brings the printer controls into line with it.
    C("optOPOS").SetValue(1);
    OposRule();
    UpdateFinishButton();
    // 8.
    C("chkLineFeed").SetValue(1);
    // The port list for the device.
    Fill("cboPort");
    // 9.
    for (int b = 0; b < 6; ++b) (*this)("chkRecTypes", b).SetValue(1);
    // 10.
    Fill("cboLf");
    C("chkAutoCloseOnPin").SetValue(0);
    C("chkFontBold").SetValue(0);
    Fill("cboFontSize");
    Fill("cboRmsPrinterNo");
    // 11.
    for (const char* box : {"chkPrintMerchHeader", "chkPrintCustHeader", "chkRefundSig",
                            "chkRePrint", "chkMaskPan", "chkDcc", "chkE2ee"}) {
      C(box).SetValue(0);
    }
    // 12.
    for (const char* list : {"cboDisplaySize", "cboWidth", "cboHeight"}) Fill(list);
    // Runs only after the display size, width and height lists are all filled, because the rules
    // read their text.
    DisplaySizeChanged();
    WidthRule();
    UpdateFinishButton();
    HeightRule();
    UpdateFinishButton();
    // 13.
    C("chkAlwaysOnTop").SetValue(0);
    C("chkDisplayHalcyraLogo").SetValue(0);
    // These lists are filled after the size controls, so their defaults do not pass through
    // DisplaySizeChanged.
    for (const char* list : {"cboPosition", "cboCashBackEntry", "cboDccOption"}) Fill(list);
    // 14.
    cboInstallType_Change();
    // Runs after cboPosition is filled, so the left and top boxes follow its default entry.
    PositionClicked();
  } catch (const std::exception&) {
    // The remaining steps are skipped; nothing is reported.
  }
}

}  // namespace mervascoconfig
