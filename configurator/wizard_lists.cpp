/*
 * Builds the wizard's table of fixed drop-down lists once and answers lookups into it. Three small
 * builders make entries: plain texts that all store 0, text and value pairs, and numbered runs.
 * MakeLists appends the lists in filling order, and WizardLists keeps the result in a
 * function-local static, so every caller reads the same vector. WizardListOf finds a list by its
 * control name, and EntryOfValue and EntryOfText search that list's entries from the front,
 * returning the first match.
 */
#include "configurator/wizard_lists.h"

#include <stdexcept>

namespace mervascoconfig {

namespace {

using namespace wizard_text;

// Every entry stores 0, so on such a list EntryOfValue with 0 returns the first entry and any
// other value returns nullptr.
std::vector<WizardListEntry> Texts(std::initializer_list<std::string_view> texts) {
  std::vector<WizardListEntry> entries;
  for (std::string_view text : texts) entries.push_back({std::string(text), 0});
  return entries;
}

// Entries keep the order given, which is the order shown, and values need not follow it: cboSwipe
// shows value 1 before value 0.
std::vector<WizardListEntry> Valued(
    std::initializer_list<std::pair<std::string_view, int32_t>> entries) {
  std::vector<WizardListEntry> out;
  for (const auto& [text, value] : entries) out.push_back({std::string(text), value});
  return out;
}

// `prefix` followed by each number from `first` to `last`, storing it.
std::vector<WizardListEntry> Numbers(std::string_view prefix, int32_t first, int32_t last) {
  // The result is empty when first exceeds last. For example, Numbers("COM", 1, 3) gives COM1/1,
  // COM2/2 and COM3/3.
  std::vector<WizardListEntry> entries;
  for (int32_t n = first; n <= last; ++n)
    entries.push_back({std::string(prefix) + std::to_string(n), n});
  return entries;
}

// default_index is a position in entries, not a stored value.
std::vector<WizardList> MakeLists() {
  std::vector<WizardList> lists;
  // Page 1.
  lists.push_back(
      {"cboConfigMode", "lOperatingMode", false, Texts({kFullyIntegrated, kSemiIntegrated}), 0});
  lists.push_back({"cboSemiIntegratedMode", "lOperatingMode", false,
                   Texts({kPrintingOnTerminal, kPrintingOnTill}), 0});
  lists.push_back({"cboReceiptInfo", "lOperatingMode", false,
                   Texts({kNoReceiptInfo, kReceiptInfoEveryTransaction, kReceiptInfoDcc}), 0});
  // The leading empty entry lets a text list show and store no choice.
  lists.push_back({"cboAcquirer", "strAcquirer", true,
                   Texts({"", "AIB", "Elavon", "Barclays", "Streamline", "Lloyds", "HSBC"}), 0});
  lists.push_back({"cboCurrency", "strbaseCurrency", true, Texts({"", "EUR", "GBP"}), 0});
  lists.push_back({"cboInstallType", "bTestMode", false, Valued({{kLive, 0}, {kTest, 1}}), 0});
  lists.push_back({"cboDevice", "strChipDeviceName", true,
                   Texts({"", "VeriFone SC5000", "VeriFone VX810", "VeriFone VX820"}), 0});
  // True means the cards are swiped on the till, as everywhere in the suite.
  lists.push_back(
      {"cboSwipe", "bExternalSwipe", false, Valued({{kSwipedOnTill, 1}, {kSwipedOnDevice, 0}}), 0});
  // The last entry stores 0 and the first two store 1 and 2. LoadCurrentSettings likewise shows
  // any other lTillType as 0.
  lists.push_back(
      {"cboEposType", "lTillType", false, Valued({{kRmsV2, 1}, {kRmsV3, 2}, {kNotRms, 0}}), 0});
  // Page 2.
  lists.push_back({"cboSplitTender", "bSplitTender", false,
                   Valued({{kSplitByEpos, 0}, {kSplitByAddin, 1}}), 0});
  // Page 3 and 4.
  std::vector<WizardListEntry> ports = Texts({""});
  // This gives an empty entry storing 0, then COM1 to COM255 storing 1 to 255, for 256 entries in
  // all.
  for (WizardListEntry& port : Numbers("COM", 1, 255)) ports.push_back(std::move(port));
  lists.push_back({"cboPort", "strComPort", true, std::move(ports), 0});
  // Default index 3 is the fourth entry, text "4", which is the entry LoadCurrentSettings shows
  // for a stored 0.
  lists.push_back({"cboLf", "lLineFeedsBeforePaperCut", false, Numbers("", 1, 10), 3});
  // This gives 93 entries, sizes 8 to 100; default index 0 selects 8.
  lists.push_back({"cboFontSize", "lWindowsFontSize", false, Numbers("", 8, 100), 0});
  // ReadWizardIntoSettings stores 1 when nothing readable is shown here.
  lists.push_back({"cboRmsPrinterNo", "lRmsReceiptPrinterNo", false, Numbers("", 1, 2), 0});
  // Page 5.
  lists.push_back({"cboDisplaySize", "lDisplayMode", false,
                   Valued({{"Standard", 0}, {"Compact", 1}, {kSpecifySize, 2}}), 0});
  // Here 0 and 1 only mark the choice. ReadWizardIntoSettings stores 0 for the screen entry or
  // else the number typed in txtWidth.
  lists.push_back(
      {"cboWidth", "lAddinWidth", false, Valued({{kScreenWidth, 0}, {kEnterWidth, 1}}), 0});
  lists.push_back(
      {"cboHeight", "lAddinHeight", false, Valued({{kScreenHeight, 0}, {kEnterHeight, 1}}), 0});
  // Values 0 to 5 follow the shown order; LoadCurrentSettings selects 0 for any stored position
  // outside 1 to 5.
  lists.push_back({"cboPosition", "lStartupPosition", false,
                   Valued({{"Centered on screen", 0},
                           {"Top left of screen", 1},
                           {"Top right of screen", 2},
                           {"Bottom left of screen", 3},
                           {"Bottom right of screen", 4},
                           {kEnterLeftTop, 5}}),
                   0});
  // Page 2's lists filled last.
  lists.push_back(
      {"cboCashBackEntry", "lCashbackEntryType", false,
       Valued({{"Enter amount (including cent/pence) and display decimal point", 1},
               {"Enter amount (including cent/pence) and do not display decimal point", 0},
               {"Enter amount in whole euros/pounds with no cent/pence entry", 2}}),
       0});
  // 0 is stored when chkDcc is cleared, whatever the list shows.
  lists.push_back({"cboDccOption", "lDccType", false,
                   Valued({{"Rate is offered on the Vestorin front-end", 1},
                           {"Rate is offered on the attached chip&pin device", 2}}),
                   0});
  return lists;
}

}  // namespace

// Built on the first call; later calls return a reference to the same vector, which lives until
// the program ends.
const std::vector<WizardList>& WizardLists() {
  static const std::vector<WizardList> lists = MakeLists();
  return lists;
}

// Names are compared exactly, so a name that differs only in case is not found and throws.
const WizardList& WizardListOf(std::string_view control) {
  for (const WizardList& list : WizardLists()) {
    if (list.control == control) return list;
  }
  throw std::out_of_range("no wizard list " + std::string(control));
}

// The returned pointer points into the static table, so it stays valid; nullptr means no entry
// stores that value.
const WizardListEntry* EntryOfValue(const WizardList& list, int32_t value) {
  for (const WizardListEntry& entry : list.entries) {
    if (entry.value == value) return &entry;
  }
  return nullptr;
}

// The comparison is exact and case-sensitive; an empty text matches a leading empty entry where
// the list has one.
const WizardListEntry* EntryOfText(const WizardList& list, std::string_view text) {
  for (const WizardListEntry& entry : list.entries) {
    if (entry.text == text) return &entry;
  }
  return nullptr;
}

}  // namespace mervascoconfig
