// The wizard's drop-down lists: for every list with fixed entries, its
// entries in order, the stored value of each and the default, in one table
// that the list filling, the loading of the current settings and the saving
// of the wizard's choices all read. Lists are read and selected by the
// exact text of an entry.
//
// A list that stands for a text setting stores the entry's text; one that
// stands for a flag or a number stores the entry's value (a flag: 1 true).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervascoconfig {

// Entries the wizard's rules look at.
namespace wizard_text {
inline constexpr std::string_view kFullyIntegrated = "Fully Integrated";
inline constexpr std::string_view kSemiIntegrated = "Semi Integrated";
inline constexpr std::string_view kPrintingOnTerminal =
    "Transaction confirmation/receipt printing on terminal";
inline constexpr std::string_view kPrintingOnTill =
    "Transaction confirmation/receipt printing on till";
inline constexpr std::string_view kNoReceiptInfo = "No receipt information lookup";
inline constexpr std::string_view kReceiptInfoEveryTransaction =
    "Receipt information lookup after every transaction";
inline constexpr std::string_view kReceiptInfoDcc =
    "Receipt information lookup after dcc transaction";
inline constexpr std::string_view kLive = "LIVE";
inline constexpr std::string_view kTest = "TEST";
inline constexpr std::string_view kRmsV2 = "Till is a Microsoft Retail Management till (RMS V2)";
inline constexpr std::string_view kRmsV3 = "Till is a Microsoft Retail Management till (RMS V3)";
inline constexpr std::string_view kNotRms = "Till is not a Microsoft Retail Management till";
inline constexpr std::string_view kSplitByEpos =
    "Card split tendering is controlled by EPOS application";
inline constexpr std::string_view kSplitByAddin =
    "Card split tendering is controlled by Credit Card Add-in";
inline constexpr std::string_view kSwipedOnTill = "Card is swiped on till";
inline constexpr std::string_view kSwipedOnDevice = "Card is swiped on chip and pin device";
inline constexpr std::string_view kSpecifySize = "Specify width and height twip values";
inline constexpr std::string_view kScreenWidth = "Screen width";
inline constexpr std::string_view kEnterWidth = "Enter width";
inline constexpr std::string_view kScreenHeight = "Screen height";
inline constexpr std::string_view kEnterHeight = "Enter height";
inline constexpr std::string_view kEnterLeftTop = "Enter left and top twip values";
}  // namespace wizard_text

struct WizardListEntry {
  std::string text;
  int32_t value = 0;  // the stored number or flag; unused for a text setting
};

struct WizardList {
  std::string_view control;  // "cboAcquirer"
  std::string_view setting;  // the add-in setting it stands for
  bool stores_text;          // the entry's text is the stored value
  std::vector<WizardListEntry> entries;
  int default_index;  // the entry selected when the lists are filled
};

// Every list with fixed entries, in the order the list filling fills them
// (cboFuel, cboPrinter and cboMervascoId are filled from files and the
// system, and are not here).
const std::vector<WizardList>& WizardLists();
// The list of that control; an unknown name is a fault of the caller:
// std::out_of_range.
const WizardList& WizardListOf(std::string_view control);
// The entry of `list` that stores `value`; nullptr when none does.
const WizardListEntry* EntryOfValue(const WizardList& list, int32_t value);
// The entry showing `text` (exact); nullptr when none does.
const WizardListEntry* EntryOfText(const WizardList& list, std::string_view text);

// The operating mode: one number shown by three lists. A mode whose
// receipt information is not used shows `receipt_info` but stores the mode
// whatever that list shows; mode 0 uses neither of the other two lists.
struct OperatingMode {
  int32_t lOperatingMode;
  std::string_view config_mode;
  std::string_view semi_integrated_mode;  // empty: not used
  std::string_view receipt_info;          // empty: not used
  bool receipt_info_used;
};
inline constexpr std::array<OperatingMode, 5> kOperatingModes = {{
    {0, wizard_text::kFullyIntegrated, "", "", false},
    {1, wizard_text::kSemiIntegrated, wizard_text::kPrintingOnTerminal, wizard_text::kNoReceiptInfo,
     false},
    {2, wizard_text::kSemiIntegrated, wizard_text::kPrintingOnTill, wizard_text::kNoReceiptInfo,
     true},
    {3, wizard_text::kSemiIntegrated, wizard_text::kPrintingOnTill,
     wizard_text::kReceiptInfoEveryTransaction, true},
    {4, wizard_text::kSemiIntegrated, wizard_text::kPrintingOnTill, wizard_text::kReceiptInfoDcc,
     true},
}};

// The receipt-copy boxes chkRecTypes(0) to (5): a set bit of
// lPrintReceiptsBitmap means that box is cleared (the copy not printed).
struct ReceiptCopyBox {
  std::string_view caption;
  int32_t bit;
};
inline constexpr std::array<ReceiptCopyBox, 6> kReceiptCopyBoxes = {{
    {"Print Merchant Copy Authorised Receipts", 2},
    {"Print Merchant Copy Declined Receipts", 4},
    {"Print Merchant Copy Cancelled Receipts", 8},
    {"Print Customer Copy Authorised Receipts", 16},
    {"Print Customer Copy Declined Receipts", 32},
    {"Print Customer Copy Cancelled Receipts", 64},
}};

// The printer type of each option button: optWindows, optOPOS,
// optDirectSerial.
struct PrinterOption {
  std::string_view control;
  int32_t lPrinterType;
};
inline constexpr std::array<PrinterOption, 3> kPrinterOptions = {{
    {"optWindows", 0},
    {"optOPOS", 1},
    {"optDirectSerial", 2},
}};

}  // namespace mervascoconfig
