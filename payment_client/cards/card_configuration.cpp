/*
 * Loads an offline card configuration: an INI-layout file named from a merchant id and optionally
 * a client id, whose sections hold comma-split records under the keys 1, 2, 3 and so on, with
 * fields laid out by kLayouts. GetCardInfo resets the object, finds the card's range record (or
 * EMV application record, or the fixed cheque record) and then gathers the card type, scheme rule,
 * limits, acquirer, extra-field and currency records into members, which GetRecordCount and
 * GetFieldValue read back by table and field id. The GENERAL-section getters and writers find the
 * file anew on each call, while GetLimitsRecord and GetCardRangeLength use the file SetFile last
 * stored. Most lookups run inside common::Guard and report failures through Fail, which sets
 * error_code_ and error_message_ and returns 1.
 */
#include "payment_client/cards/card_configuration.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/strict_number.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/path.h"

namespace qvclient {

namespace {

using common::MervascoString::SafeCLng;
using platform::IniSnapshot;

// One record section: its name, the fewest fields a record may have, and the
// field id at each position (position 1 first).
struct Layout {
  std::string_view section;
  // A record with fewer split fields than this ends the read of its whole section, not just that
  // record.
  int16_t min_fields;
  std::array<int32_t, 10> fields;  // -1 past the last position
};

// Padding for unused positions in kLayouts below; the entries there must follow the order of
// CARDCFG_TABLE, since ReadSection and GetFieldValue index the array with a table value.
constexpr int32_t kNoField = -1;

// Indexed by CARDCFG_TABLE.
constexpr std::array<Layout, 8> kLayouts = {{
    {"CARDRANGE",
     6,
     {CARDCFG_FLD_SCHEMENAME, CARDCFG_FLD_RANGESTART, CARDCFG_FLD_RANGEEND,
      CARDCFG_FLD_MINPANLENGTH, CARDCFG_FLD_MAXPANLENGTH, CARDCFG_FLD_CARDCLASS,
      CARDCFG_FLD_CARDTYPE, kNoField, kNoField, kNoField}},
    {"SCHEMERULES",
     6,
     {CARDCFG_FLD_SCHEMENAME, CARDCFG_FLD_DATAENTRYMODES, CARDCFG_FLD_TRANSMODES,
      CARDCFG_FLD_TRANSTYPES, CARDCFG_FLD_REFERRALS, CARDCFG_FLD_SCHEMESIXTH, kNoField, kNoField,
      kNoField, kNoField}},
    {"CARDTYPE",
     6,
     {CARDCFG_FLD_CARDTYPE, CARDCFG_FLD_ISSUENOPOSITION, CARDCFG_FLD_ISSUENOLENGTH,
      CARDCFG_FLD_VALIDITYPOSITION, CARDCFG_FLD_STARTDATEPOSITION, CARDCFG_FLD_CARDCHECKS, kNoField,
      kNoField, kNoField, kNoField}},
    {"EXTRAFIELDS",
     4,
     {CARDCFG_FLD_SCHEMENAME, CARDCFG_FLD_DATAFIELDS, CARDCFG_FLD_DATAENTRYMODES,
      CARDCFG_FLD_TRANSMODES, kNoField, kNoField, kNoField, kNoField, kNoField, kNoField}},
    {"LIMITS",
     10,
     {CARDCFG_FLD_SCHEMENAME, CARDCFG_FLD_CURRENCYCODE, CARDCFG_FLD_DATAENTRYMODES,
      CARDCFG_FLD_TRANSTYPES, CARDCFG_FLD_FLOORLIMIT, CARDCFG_FLD_STANDINFLOORLIMIT,
      CARDCFG_FLD_CASHFLOORLIMIT, CARDCFG_FLD_STANDINCASHFLOORLIMIT, CARDCFG_FLD_MAXTRANSAMOUNT,
      CARDCFG_FLD_MAXCASHAMOUNT}},
    {"ACQUIRER",
     7,
     {CARDCFG_FLD_SCHEMENAME, CARDCFG_FLD_CURRENCYCODE, CARDCFG_FLD_MERCHANTNO,
      CARDCFG_FLD_TERMINALID, CARDCFG_FLD_REFERRALTELNO, CARDCFG_FLD_REFERRALMESSAGE,
      CARDCFG_FLD_TRANSMODES, kNoField, kNoField, kNoField}},
    {"CURRENCY",
     3,
     {CARDCFG_FLD_CURRENCYCODE, CARDCFG_FLD_CURRENCYEXPONENT, CARDCFG_FLD_CURRENCYNUMERIC, kNoField,
      kNoField, kNoField, kNoField, kNoField, kNoField, kNoField}},
    {"EMVAIDS",
     3,
     {CARDCFG_FLD_SCHEMENAME, CARDCFG_FLD_RID, CARDCFG_FLD_PIXPREFIX, kNoField, kNoField, kNoField,
      kNoField, kNoField, kNoField, kNoField}},
}};

// A first field of '*' marks the record used when no record names the scheme or card type.
constexpr std::string_view kWildcard = "*";
constexpr std::string_view kFileExtension = ".cfg";
// Stripped from the end of a client id before it goes into a per-client file name.
constexpr std::string_view kClientSuffix = "-TM";
// The leading card-number digits GetCardRangeLength compares.
constexpr std::size_t kRangeLengthPrefix = 6;
// The length of the registered application provider id of an EMV AID.
constexpr std::size_t kRidLength = 10;

// One record of a section, split.
struct Record {
  // Both references point into ReadSection's locals, and the field vector is reused for the next
  // record, so a Record and the views Field returns are valid only during the callback.
  const std::string& text;
  const std::vector<std::string>& fields;
  int16_t count;
  // The field at 1-based `position`; empty past the end of the record.
  std::string_view Field(int position) const {
    // Example: for a 7-field record Field(7) is the seventh field, while Field(0) and Field(8) are
    // empty.
    return position >= 1 && position <= count ? std::string_view(fields[position - 1])
                                              : std::string_view();
  }
};

// Calls `take` with each record of the table's section in key order from
// "1" until it returns false, a key is missing or empty, a record does not
// split or a record has fewer fields than the section's minimum.
template <typename Take>
void ReadSection(const IniSnapshot& file, CARDCFG_TABLE table, common::CSVRecord& csv,
                 Take&& take) {
  const Layout& layout = kLayouts[table];
  // One vector, reused across records and handed to BreakOutFields each time.
  std::vector<std::string> fields;
  // Keys run 1, 2, 3 with no gaps: a record stored under 5 is never read if 4 is missing.
  for (int64_t key = 1;; ++key) {
    const std::string text = file.GetString(layout.section, std::to_string(key), "",
                                            TQVCardConfiguration::kValueBufferSize);
    // A missing key and an empty value both read as empty and end the section.
    if (text.empty()) return;
    int16_t count = 0;
    // A record that fails to split or is too short ends the read for the rest of the section as
    // well.
    if (csv.BreakOutFields(fields, count, text) != 0 || count < layout.min_fields) return;
    if (!take(Record{text, fields, count})) return;
  }
}

// Example: 'M100' and 'C7-TM' pass; an empty id, 'a..b', 'a/b' and 'a b' are refused, so a name
// built from the id holds no path separator or '..'.
bool IdAccepted(std::string_view id) {
  if (id.empty() || id.find("..") != std::string_view::npos) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsFile(const std::string& resolved_path) {
  // The error_code overload reports any failure as false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(resolved_path, ec);
}

// The parse of the file at `path`; nullopt when it does not exist. A file
// that exists but cannot be read is an unexpected failure.
std::optional<IniSnapshot> ReadExisting(const std::string& path) {
  std::string text;
  const platform::Status r = platform::ReadWholeFile(platform::ResolvePath(path), text);
  if (r.ok()) return IniSnapshot(std::move(text));
  // A missing file, a path through something that is not a folder, or a folder where the file
  // should be all count as absent; any other read error is thrown.
  if (r.code() == ENOENT || r.code() == ENOTDIR || r.code() == EISDIR) return std::nullopt;
  throw common::RuntimeFailure(r.ToString());
}

// The parse of the file at `path`, empty when it does not exist.
IniSnapshot ReadOrEmpty(const std::string& path) {
  std::optional<IniSnapshot> file = ReadExisting(path);
  // An empty snapshot makes every section read find nothing, so callers treat a missing file as
  // one with no records.
  return file ? std::move(*file) : IniSnapshot();
}

std::string GeneralValue(const IniSnapshot& file, std::string_view key) {
  return file.GetString(TQVCardConfiguration::kGeneralSection, key, "",
                        TQVCardConfiguration::kValueBufferSize);
}

// The prefix of `card_number`, as a number, lies in the record's range, or
// equals its start.
bool PrefixInRange(std::string_view card_number, std::size_t prefix_length, const Record& r) {
  // Example: with range start '4', end '4' and prefix_length 1, card 4111111111111111 reads as 4
  // and matches. GetCardRangeRecord passes the length of the start's text, GetCardRangeLength
  // always 6.
  const int32_t prefix = SafeCLng(card_number.substr(0, prefix_length));
  const int32_t start = SafeCLng(r.Field(2));
  const int32_t end = SafeCLng(r.Field(3));
  return (prefix >= start && prefix <= end) || prefix == start;
}

}  // namespace

// ---- File name and state

std::string TQVCardConfiguration::GetCardConfigFileName(const std::string& strMerchantID,
                                                        const std::string& strClientID) {
  // An unusable merchant id gives an empty name, which the callers here turn into a refused state
  // or a missing-file failure.
  if (!IdAccepted(strMerchantID)) return std::string();
  const auto& parms = QVClient::State().oParms;
  // Without loaded parameters, or when files are not per client, the client id is ignored
  // entirely, even one IdAccepted would refuse.
  if (!parms || !parms->bOfflineConfigFilePerClient) {
    return strMerchantID + std::string(kFileExtension);
  }
  if (!IdAccepted(strClientID)) return std::string();
  std::string client = strClientID;
  // Example: client 'C7-TM' becomes 'C7', giving 'M100-C7.cfg'; 'C7' is used as it is.
  if (client.size() > 2 && client.ends_with(kClientSuffix)) {
    client.resize(client.size() - kClientSuffix.size());
  }
  std::string name = strMerchantID + "-" + client + std::string(kFileExtension);
  // The name must stay a plain name in the folder.
  if (name.find_first_of("/\\") != std::string::npos) return std::string();
  return name;
}

TQVCardConfiguration::FileState TQVCardConfiguration::SetFile(const std::string& strFolder,
                                                              const std::string& strMerchantID,
                                                              const std::string& strClientID) {
  // Reset first, so a refused id leaves no path from an earlier call for FilePath to return.
  file_state_ = FileState::kNone;
  strCardConfigFileDir.clear();
  strCardConfigFileName.clear();
  // The folder gets a trailing separator so FilePath can join the name straight onto it.
  const std::string folder = QVClient::gAddTrailingBackslash(strFolder);
  const std::string name = GetCardConfigFileName(strMerchantID, strClientID);
  if (name.empty()) {
    file_state_ = FileState::kRefused;
    return file_state_;
  }
  strCardConfigFileDir = folder;
  strCardConfigFileName = name;
  file_state_ = FileState::kSet;
  return file_state_;
}

std::string TQVCardConfiguration::FilePath() const {
  // Empty until SetFile succeeds; the readers here check file_state_ for kSet before using it.
  return strCardConfigFileDir + strCardConfigFileName;
}

int32_t TQVCardConfiguration::Fail(int32_t code, std::string_view text) {
  // Returns 1 so a caller can record the failure and return it in one statement.
  error_code_ = code;
  error_message_ = std::string(text);
  return 1;
}

void TQVCardConfiguration::ClearRecords() {
  // Empties the range, scheme rule, card type and list records and their counts; the EMV
  // application record and its count are not touched here.
  strCardRangeRecord.clear();
  strSchemeRulesRecord.clear();
  strCardTypeRecord.clear();
  strExtraFieldsRecords.clear();
  strLimitsRecords.clear();
  strAcquirerRecords.clear();
  strCurrencyRecords.clear();
  lCardRangeCount = 0;
  lSchemeRulesCount = 0;
  lCardTypeCount = 0;
}

void TQVCardConfiguration::InitialiseMemberData(const std::string& strFolder,
                                                const std::string& strMerchantID,
                                                const std::string& strClientID) {
  try {
    // Emptied first, so a folder or id that cannot be used leaves nothing of
    // an earlier card or file behind.
    ClearRecords();
    oCSVRecord = common::CSVRecord();
    SetFile(strFolder, strMerchantID, strClientID);
  } catch (...) {
    // Reports nothing; without a file the lookups find nothing.
  }
}

// ---- Section GENERAL

template <typename Body>
int32_t TQVCardConfiguration::WithGeneral(std::string_view method, const std::string& strFolder,
                                          const std::string& strMerchantID,
                                          const std::string& strClientID, Body&& body) {
  // Finds the file from the arguments on each call and leaves the stored file state alone; a
  // refused id and an absent file both fail with kFileMissingCode, and body runs only on a parsed
  // file.
  return common::Guard(kClassName, method, error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         const std::string folder = QVClient::gAddTrailingBackslash(strFolder);
                         const std::string name = GetCardConfigFileName(strMerchantID, strClientID);
                         if (name.empty()) return Fail(kFileMissingCode, kFileMissingText);
                         const std::optional<IniSnapshot> file = ReadExisting(folder + name);
                         if (!file) return Fail(kFileMissingCode, kFileMissingText);
                         return body(*file);
                       });
}

int32_t TQVCardConfiguration::GetOfflineClientPrivileges(const std::string& strFolder,
                                                         const std::string& strMerchantID,
                                                         const std::string& strClientID,
                                                         int32_t& lPrivileges) {
  return WithGeneral("GetOfflineClientPrivileges", strFolder, strMerchantID, strClientID,
                     [&](const IniSnapshot& file) {
                       // A missing key hands SafeCLng an empty text.
                       lPrivileges = SafeCLng(GeneralValue(file, kClientPrivilegesKey));
                       return 0;
                     });
}

int32_t TQVCardConfiguration::GetOfflineClientPosFeatures(const std::string& strFolder,
                                                          const std::string& strMerchantID,
                                                          const std::string& strClientID,
                                                          int32_t& lPosFeatures) {
  return WithGeneral("GetOfflineClientPosFeatures", strFolder, strMerchantID, strClientID,
                     [&](const IniSnapshot& file) {
                       lPosFeatures = SafeCLng(GeneralValue(file, kPosFeaturesKey));
                       return 0;
                     });
}

int32_t TQVCardConfiguration::GetTransRefNumber(const std::string& strFolder,
                                                const std::string& strMerchantID,
                                                const std::string& strClientID,
                                                std::string& strTransRefNo) {
  return WithGeneral("GetTransRefNumber", strFolder, strMerchantID, strClientID,
                     [&](const IniSnapshot& file) {
                       std::string value = GeneralValue(file, kTransRefNoKey);
                       // An absent or empty reference number fails and leaves strTransRefNo as it
                       // was.
                       if (value.empty()) return Fail(kInvalidTransRefCode, kInvalidTransRefText);
                       strTransRefNo = std::move(value);
                       return 0;
                     });
}

int32_t TQVCardConfiguration::GetReceiptInfo(const std::string& strFolder,
                                             const std::string& strMerchantID,
                                             const std::string& strClientID,
                                             std::string& strReceiptRules) {
  return WithGeneral("GetReceiptInfo", strFolder, strMerchantID, strClientID,
                     [&](const IniSnapshot& file) {
                       // A missing key gives empty rules with status 0.
                       strReceiptRules = GeneralValue(file, kReceiptRulesKey);
                       return 0;
                     });
}

int32_t TQVCardConfiguration::GetMaxOfflineLimits(const std::string& strFolder,
                                                  const std::string& strMerchantID,
                                                  const std::string& strClientID,
                                                  int32_t& lMaxValue, int32_t& lMaxTransactions,
                                                  int32_t& lMaxDays) {
  return WithGeneral("GetMaxOfflineLimits", strFolder, strMerchantID, strClientID,
                     [&](const IniSnapshot& file) {
                       // In this order: a failure leaves the earlier values handed over.
                       lMaxValue = StrictCLng(GeneralValue(file, kMaxValueKey));
                       lMaxTransactions = StrictCLng(GeneralValue(file, kMaxTransactionsKey));
                       lMaxDays = StrictCLng(GeneralValue(file, kMaxDaysKey));
                       return 0;
                     });
}

void TQVCardConfiguration::UpdatePosFeatures(const std::string& strFolder,
                                             const std::string& strMerchantID,
                                             const std::string& strClientID, int32_t lPosFeatures) {
  try {
    const std::string folder = QVClient::gAddTrailingBackslash(strFolder);
    const std::string name = GetCardConfigFileName(strMerchantID, strClientID);
    if (name.empty()) return;
    const std::string path = platform::ResolvePath(folder + name);
    // Only an existing file is updated; a missing one is left missing rather than created.
    if (!IsFile(path)) return;
    platform::UpdateProfile(path, [&](const IniSnapshot&, platform::IniChanges& changes) {
      // Checked again under the lock: a file removed meanwhile is not made anew.
      return IsFile(path) &&
             changes.Set(kGeneralSection, kPosFeaturesKey, std::to_string(lPosFeatures));
    });
  } catch (...) {
    // Reports nothing.
  }
}

int32_t TQVCardConfiguration::IncrementTransRefNumber(const std::string& strFolder,
                                                      const std::string& strMerchantID,
                                                      const std::string& strClientID) {
  // The method name keeps the blank of the system's message text.
  return common::Guard(kClassName, "IncrementTransRefNumber ", error_code_, error_message_,
                       int32_t{1}, [&]() -> int32_t {
                         const std::string folder = QVClient::gAddTrailingBackslash(strFolder);
                         const std::string name = GetCardConfigFileName(strMerchantID, strClientID);
                         if (name.empty()) return Fail(kFileMissingCode, kFileMissingText);
                         // Resolved once, so the check here and the one inside the update test the
                         // same path.
                         const std::string path = platform::ResolvePath(folder + name);
                         if (!IsFile(path)) return Fail(kFileMissingCode, kFileMissingText);

                         // Records why the callback declined, so each decline maps to its own
                         // error while UpdateProfile reports only a status.
                         enum class Declined { kNo, kMissing, kEmpty } declined = Declined::kNo;
                         const platform::Status written = platform::UpdateProfile(
                             path, [&](const IniSnapshot& current, platform::IniChanges& changes) {
                               if (!IsFile(path)) {
                                 declined = Declined::kMissing;
                                 return false;
                               }
                               // Read from the snapshot UpdateProfile hands in, not from an
                               // earlier read, so the number raised is the one in the file when it
                               // is written.
                               const std::string value = GeneralValue(current, kTransRefNoKey);
                               if (value.empty()) {
                                 declined = Declined::kEmpty;
                                 return false;
                               }
                               const int32_t number = SafeCLng(value);
                               // Below kMaxTransRefNumber the number goes up by one, at or above
                               // it the next is 1. Example: 41 becomes 42.
                               const int32_t next = number < kMaxTransRefNumber ? number + 1 : 1;
                               return changes.Set(kGeneralSection, kTransRefNoKey,
                                                  std::to_string(next));
                             });
                         // Checked before the write status, so a deliberate decline gives its own
                         // code whatever status the update returned.
                         if (declined == Declined::kMissing)
                           return Fail(kFileMissingCode, kFileMissingText);
                         if (declined == Declined::kEmpty)
                           return Fail(kInvalidTransRefCode, kInvalidTransRefText);
                         if (!written.ok()) throw common::RuntimeFailure(written.ToString());
                         return 0;
                       });
}

// ---- Records of one card

int32_t TQVCardConfiguration::GetCardInfo(
    const std::string& strFolder, const std::string& strMerchantID, const std::string& strClientID,
    const std::string& strCardID, const std::string& strCardNumber, bool bChipCard, bool bCheque) {
  return common::Guard(
      kClassName, "GetCardInfo", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // Cleared first so a failed call leaves no scheme from an earlier card.
        scheme_name_.clear();
        // Empties the earlier card's records and sets the file, so each card is gathered from
        // nothing.
        InitialiseMemberData(strFolder, strMerchantID, strClientID);
        if (file_state_ != FileState::kSet) return Fail(kFileMissingCode, kFileMissingText);
        // Read once and passed to each lookup, so every record comes from the same parse.
        const std::optional<IniSnapshot> file = ReadExisting(FilePath());
        if (!file) return Fail(kFileMissingCode, kFileMissingText);

        std::string scheme;
        std::string card_type;
        // A cheque uses a fixed range record and fixed scheme and card type names, with no range
        // lookup.
        if (bCheque) {
          strCardRangeRecord = kChequeRecord;
          scheme = kChequeName;
          card_type = kChequeName;
        } else if (bChipCard) {
          // The application id picks the scheme; its status is held until the range step below has
          // run.
          const int32_t aid_status = GetEmvAidRecord(*file, strCardID, scheme);
          if (!strCardNumber.empty()) {
            // The range's scheme, when a range holds the card, wins over the
            // application's; a failure here is ignored.
            std::string range_scheme;
            std::string range_type;
            // Only a range that actually matched replaces the scheme, since the range lookup
            // returns 0 with no match too.
            if (GetCardRangeRecord(*file, strCardNumber, range_scheme, range_type) == 0 &&
                lCardRangeCount == 1) {
              scheme = std::move(range_scheme);
              card_type = std::move(range_type);
            }
          }
          // Set before the status check, so scheme_name_ holds the scheme found even when the
          // application lookup failed.
          scheme_name_ = scheme;
          if (aid_status != 0) return 1;
        } else {
          // For a card read any other way, strCardID is the number matched against the ranges; a
          // number in no range still returns 0, leaving the scheme and card type empty for the
          // lookups below.
          const int32_t range_status = GetCardRangeRecord(*file, strCardID, scheme, card_type);
          scheme_name_ = scheme;
          if (range_status != 0) return 1;
        }

        // Chip cards skip the card type record, even when a range supplied a type. The steps run
        // in this order and stop at the first non-zero status; a lookup that finds no record still
        // returns 0 with its count or list empty.
        if (!bChipCard && GetCardTypeRecord(*file, card_type) != 0) return 1;
        if (GetSchemeRuleRecord(*file, scheme) != 0) return 1;
        if (GetLimitsRecord(*file, scheme) != 0) return 1;
        if (GetAcquirerIDRecord(*file, scheme) != 0) return 1;
        if (GetExtraFieldsRecord(*file, scheme) != 0) return 1;
        if (GetCurrencyRecord(*file) != 0) return 1;
        return 0;
      });
}

int32_t TQVCardConfiguration::GetCardRangeRecord(const IniSnapshot& file,
                                                 const std::string& strCardNumber,
                                                 std::string& strScheme, std::string& strCardType) {
  return common::Guard(kClassName, "GetCardRangeRecord", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         lCardRangeCount = 0;
                         // The card number's digit count must lie between the range's fields 4 and
                         // 5.
                         const auto length = static_cast<int64_t>(strCardNumber.size());
                         ReadSection(file, CARDCFG_TBL_CARDRANGE, oCSVRecord, [&](const Record& r) {
                           if (length < SafeCLng(r.Field(4)) || length > SafeCLng(r.Field(5)))
                             return true;
                           // Example: range 'VISA,4,4,13,19,C,VISA' and 16-digit card
                           // 4111111111111111: 16 lies in 13 to 19 and the 1-digit prefix 4 lies
                           // in 4 to 4, so scheme VISA and card type VISA are taken.
                           if (!PrefixInRange(strCardNumber, r.Field(2).size(), r)) return true;
                           strCardRangeRecord = r.text;
                           lCardRangeCount = 1;
                           strScheme = std::string(r.Field(1));
                           strCardType = std::string(r.Field(7));
                           // The first matching range in key order wins.
                           return false;
                         });
                         // No match is not a failure: 0 comes back with lCardRangeCount at 0 and
                         // the outputs untouched.
                         return 0;
                       });
}

int32_t TQVCardConfiguration::GetEmvAidRecord(const IniSnapshot& file, const std::string& strAid,
                                              std::string& strScheme) {
  return common::Guard(
      kClassName, "GetEmvAidRecord", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        lEmvAidCount = 0;
        // An id shorter than a RID finds nothing but still returns 0.
        if (strAid.size() < kRidLength) return 0;
        const std::string_view rid = std::string_view(strAid).substr(0, kRidLength);
        // Example: 'ABCDEFGHIJ1234' splits into RID 'ABCDEFGHIJ' and PIX '1234'; a record with
        // that RID and PIX prefix '12' matches, while a record with an empty prefix never does.
        // The first match wins.
        const std::string_view pix = std::string_view(strAid).substr(kRidLength);
        ReadSection(file, CARDCFG_TBL_EMVAIDS, oCSVRecord, [&](const Record& r) {
          const std::string_view pix_prefix = r.Field(3);
          if (r.Field(2) != rid || pix_prefix.empty() || !pix.starts_with(pix_prefix)) return true;
          strEmvAidRecord = r.text;
          lEmvAidCount = 1;
          strScheme = std::string(r.Field(1));
          return false;
        });
        return 0;
      });
}

namespace {

// The record whose first field is `name`, else the last "*" record; false
// when neither is there.
bool FindSingle(const IniSnapshot& file, CARDCFG_TABLE table, common::CSVRecord& csv,
                const std::string& name, std::string& record) {
  std::optional<std::string> exact;
  std::optional<std::string> fallback;
  ReadSection(file, table, csv, [&](const Record& r) {
    // An exact, case-sensitive match ends the read at once, so '*' records after it are never
    // seen.
    if (r.Field(1) == name) {
      exact = r.text;
      return false;
    }
    // A later '*' record replaces an earlier one, so the last one read wins.
    if (r.Field(1) == kWildcard) fallback = r.text;
    return true;
  });
  if (!exact) exact = std::move(fallback);
  if (!exact) return false;
  record = std::move(*exact);
  return true;
}

// Appends every record whose first field is `name`, then the last "*"
// record.
void AppendList(const IniSnapshot& file, CARDCFG_TABLE table, common::CSVRecord& csv,
                const std::string& name, std::vector<std::string>& list) {
  // Example: records 'VISA,a', '*,b', 'VISA,c', '*,d' with name VISA append 'VISA,a', 'VISA,c',
  // then '*,d'; the list is appended to, not cleared.
  std::optional<std::string> fallback;
  ReadSection(file, table, csv, [&](const Record& r) {
    if (r.Field(1) == name) {
      list.push_back(r.text);
    } else if (r.Field(1) == kWildcard) {
      fallback = r.text;
    }
    return true;
  });
  if (fallback) list.push_back(std::move(*fallback));
}

}  // namespace

int32_t TQVCardConfiguration::GetCardTypeRecord(const IniSnapshot& file,
                                                const std::string& strCardType) {
  return common::Guard(
      kClassName, "GetCardTypeRecord", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        lCardTypeCount = 0;
        // A missing card type record still returns 0; only lCardTypeCount tells found from not
        // found, and strCardTypeRecord keeps what it held.
        if (FindSingle(file, CARDCFG_TBL_CARDTYPE, oCSVRecord, strCardType, strCardTypeRecord))
          lCardTypeCount = 1;
        return 0;
      });
}

int32_t TQVCardConfiguration::GetSchemeRuleRecord(const IniSnapshot& file,
                                                  const std::string& strScheme) {
  return common::Guard(
      kClassName, "GetSchemeRuleRecord", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        lSchemeRulesCount = 0;
        // As with the card type, a missing record leaves the count at 0 and returns 0.
        if (FindSingle(file, CARDCFG_TBL_SCHEMERULES, oCSVRecord, strScheme, strSchemeRulesRecord))
          lSchemeRulesCount = 1;
        return 0;
      });
}

int32_t TQVCardConfiguration::GetExtraFieldsRecord(const IniSnapshot& file,
                                                   const std::string& strScheme) {
  return common::Guard(kClassName, "GetExtraFieldsRecord", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // The only list lookup here that empties its list first; limits, acquirer
                         // and currency records are appended to what is held.
                         strExtraFieldsRecords.clear();
                         AppendList(file, CARDCFG_TBL_EXTRAFIELDS, oCSVRecord, strScheme,
                                    strExtraFieldsRecords);
                         return 0;
                       });
}

int32_t TQVCardConfiguration::GetLimitsRecord(const IniSnapshot& file,
                                              const std::string& strScheme) {
  return common::Guard(
      kClassName, "GetLimitsRecord", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // Appends: GetCardInfo and GetLimitsRecord2 empty the list first through
        // InitialiseMemberData, while a direct call adds to the records already held.
        AppendList(file, CARDCFG_TBL_LIMITS, oCSVRecord, strScheme, strLimitsRecords);
        return 0;
      });
}

int32_t TQVCardConfiguration::GetAcquirerIDRecord(const IniSnapshot& file,
                                                  const std::string& strScheme) {
  // The method name keeps the blank of the system's message text.
  return common::Guard(kClassName, "GetAcquirerIDRecord ", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // Appends; GetMerchantNoAndTid clears the list before calling.
                         AppendList(file, CARDCFG_TBL_ACQUIRER, oCSVRecord, strScheme,
                                    strAcquirerRecords);
                         return 0;
                       });
}

int32_t TQVCardConfiguration::GetCurrencyRecord(const IniSnapshot& file) {
  return common::Guard(kClassName, "GetCurrencyRecord", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         ReadSection(file, CARDCFG_TBL_CURRENCY, oCSVRecord, [&](const Record& r) {
                           // Every currency record is kept in key order, whatever the scheme.
                           strCurrencyRecords.push_back(r.text);
                           return true;
                         });
                         return 0;
                       });
}

int32_t TQVCardConfiguration::GetLimitsRecord(const std::string& strSchemeName) {
  return common::Guard(
      kClassName, "GetLimitsRecord", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // Uses the file SetFile last stored; with no file set, or the file gone, the empty
        // snapshot adds nothing and 0 is returned.
        const IniSnapshot file =
            file_state_ == FileState::kSet ? ReadOrEmpty(FilePath()) : IniSnapshot();
        return GetLimitsRecord(file, strSchemeName);
      });
}

int32_t TQVCardConfiguration::GetLimitsRecord2(const std::string& strSchemeName,
                                               const std::string& strFolder,
                                               const std::string& strMerchantID,
                                               const std::string& strClientID) {
  return common::Guard(kClassName, "GetLimitsRecord2", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // Empties the records first, so the list holds only this scheme's limits
                         // rather than adding to an earlier card's.
                         InitialiseMemberData(strFolder, strMerchantID, strClientID);
                         // Only a refused id fails here; an absent file gives no limits and status
                         // 0.
                         if (file_state_ == FileState::kRefused)
                           return Fail(kFileMissingCode, kFileMissingText);
                         return GetLimitsRecord(strSchemeName);
                       });
}

int32_t TQVCardConfiguration::GetCardRangeLength(const std::string& strCardNumber,
                                                 int32_t& lLength) {
  return common::Guard(
      kClassName, "GetCardRangeLength", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        // Returns 1 unless a range gives a length above 0.
        lLength = 0;
        lCardRangeCount = 0;
        const IniSnapshot file =
            file_state_ == FileState::kSet ? ReadOrEmpty(FilePath()) : IniSnapshot();
        // Always six digits, whatever the length of the range's prefixes.
        ReadSection(file, CARDCFG_TBL_CARDRANGE, oCSVRecord, [&](const Record& r) {
          // Example: card 4111111111111111 gives prefix 411111, which a range '4' to '4' does not
          // hold, while a range '400000' to '499999' does.
          if (!PrefixInRange(strCardNumber, kRangeLengthPrefix, r)) return true;
          // Only ranges of one fixed length count; the first such range holding the prefix wins,
          // and the card number's own length is not compared.
          if (SafeCLng(r.Field(4)) != SafeCLng(r.Field(5))) return true;
          lLength = SafeCLng(r.Field(4));
          return false;
        });
        return lLength > 0 ? 0 : 1;
      });
}

int32_t TQVCardConfiguration::GetIsoCurrencyCodeNumericAndExponent(
    const std::string& strFolder, const std::string& strMerchantID, const std::string& strClientID,
    const std::string& strCurrencyCode, std::string& strNumericCode, int32_t& lExponent) {
  return common::Guard(
      kClassName, "GetIsoCurrencyCodeNumericAndExponent", error_code_, error_message_, int32_t{1},
      [&]() -> int32_t {
        const std::string folder = QVClient::gAddTrailingBackslash(strFolder);
        const std::string name = GetCardConfigFileName(strMerchantID, strClientID);
        if (name.empty()) return Fail(kFileMissingCode, kFileMissingText);
        // A missing file gives an empty snapshot and so the not-found failure below.
        const IniSnapshot file = ReadOrEmpty(folder + name);
        // A splitter of its own: the object's records stay as they are.
        common::CSVRecord csv;
        std::optional<std::pair<std::string, std::string>> found;  // numeric, exponent
        ReadSection(file, CARDCFG_TBL_CURRENCY, csv, [&](const Record& r) {
          if (r.Field(1) != strCurrencyCode) return true;
          // Field 3 is the numeric code and field 2 the exponent; the first record whose code
          // matches exactly is taken.
          found.emplace(r.Field(3), r.Field(2));
          return false;
        });
        if (!found) {
          // The message ends with the currency code asked for.
          return Fail(kCurrencyNotFoundCode, std::string(kCurrencyNotFoundText) + strCurrencyCode);
        }
        // Parsed before either output is written, so a bad exponent changes neither output.
        const int32_t exponent = StrictCLng(found->second);
        strNumericCode = found->first;
        lExponent = exponent;
        return 0;
      });
}

int32_t TQVCardConfiguration::GetMerchantNoAndTid(const std::string& strFolder,
                                                  const std::string& strMerchantID,
                                                  const std::string& strClientID,
                                                  const std::string& strSchemeName,
                                                  std::string& strMerchantNo, std::string& strTid) {
  return common::Guard(kClassName, "GetMerchantNoAndTid", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // Outputs start empty, so a scheme with no acquirer record returns 0 with
                         // both empty.
                         strMerchantNo.clear();
                         strTid.clear();
                         strAcquirerRecords.clear();
                         // SetFile rather than InitialiseMemberData: only the acquirer list is
                         // emptied, and the other records held stay.
                         if (SetFile(strFolder, strMerchantID, strClientID) != FileState::kSet)
                           return Fail(kFileMissingCode, kFileMissingText);
                         oCSVRecord = common::CSVRecord();
                         // A missing file reads as empty, giving no records and status 0.
                         if (GetAcquirerIDRecord(ReadOrEmpty(FilePath()), strSchemeName) != 0)
                           return 1;
                         std::vector<std::string> fields;
                         for (const std::string& record : strAcquirerRecords) {
                           int16_t count = 0;
                           // Records that fail to split or have fewer than 7 fields are skipped,
                           // not reported.
                           if (oCSVRecord.BreakOutFields(fields, count, record) != 0 || count < 7)
                             continue;
                           // Matched without regard to case, so the '*' record AppendList adds is
                           // skipped unless the scheme name is itself '*'.
                           if (!platform::EqualsNoCase(fields[0], strSchemeName)) continue;
                           // The last matching record wins.
                           strMerchantNo = fields[2];
                           strTid = fields[3];
                         }
                         return 0;
                       });
}

int32_t TQVCardConfiguration::GetRecordCount(CARDCFG_TABLE table) const {
  // Single-record tables report a count of 0 or 1, list tables the number of records held.
  // Example: after GetCardInfo collects two VISA limits records and one '*' record,
  // CARDCFG_TBL_LIMITS gives 3.
  switch (table) {
    case CARDCFG_TBL_CARDRANGE:
      return lCardRangeCount;
    case CARDCFG_TBL_SCHEMERULES:
      return lSchemeRulesCount;
    case CARDCFG_TBL_CARDTYPE:
      return lCardTypeCount;
    case CARDCFG_TBL_EXTRAFIELDS:
      return static_cast<int32_t>(strExtraFieldsRecords.size());
    case CARDCFG_TBL_LIMITS:
      return static_cast<int32_t>(strLimitsRecords.size());
    case CARDCFG_TBL_ACQUIRER:
      return static_cast<int32_t>(strAcquirerRecords.size());
    case CARDCFG_TBL_CURRENCY:
      return static_cast<int32_t>(strCurrencyRecords.size());
    case CARDCFG_TBL_EMVAIDS:
      return lEmvAidCount;
  }
  // A value outside CARDCFG_TABLE counts as 0.
  return 0;
}

std::string TQVCardConfiguration::GetFieldValue(CARDCFG_TABLE table, CARDCFG_FIELD field,
                                                int32_t lRecordIndex) {
  try {
    const std::string* record = nullptr;
    // List tables take lRecordIndex from 0; an index outside the list gives no record and so an
    // empty result.
    auto entry = [&](const std::vector<std::string>& list) {
      return lRecordIndex >= 0 && static_cast<std::size_t>(lRecordIndex) < list.size()
                 ? &list[static_cast<std::size_t>(lRecordIndex)]
                 : nullptr;
    };
    switch (table) {
      case CARDCFG_TBL_CARDRANGE:
        record = &strCardRangeRecord;
        break;
      case CARDCFG_TBL_SCHEMERULES:
        record = &strSchemeRulesRecord;
        break;
      case CARDCFG_TBL_CARDTYPE:
        record = &strCardTypeRecord;
        break;
      case CARDCFG_TBL_EXTRAFIELDS:
        record = entry(strExtraFieldsRecords);
        break;
      case CARDCFG_TBL_LIMITS:
        record = entry(strLimitsRecords);
        break;
      case CARDCFG_TBL_ACQUIRER:
        record = entry(strAcquirerRecords);
        break;
      case CARDCFG_TBL_CURRENCY:
        record = entry(strCurrencyRecords);
        break;
      case CARDCFG_TBL_EMVAIDS:
        record = &strEmvAidRecord;
        break;
    }
    // A table with nothing held, such as no card type found, gives empty text.
    if (!record || record->empty()) return std::string();

    // A field id the table does not list reads the first field.
    int position = 1;
    // Example: CARDCFG_FLD_CARDCHECKS sits at index 5 of the CARDTYPE layout, so position 6 is
    // read.
    const auto& ids = kLayouts[table].fields;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == field) {
        position = static_cast<int>(i) + 1;
        break;
      }
    }
    std::vector<std::string> fields;
    int16_t count = 0;
    // The stored text is split again on each call, using the object's own splitter.
    if (oCSVRecord.BreakOutFields(fields, count, *record) != 0) return std::string();
    // A record shorter than the position gives empty text rather than an error.
    return position <= count ? fields[static_cast<std::size_t>(position - 1)] : std::string();
  } catch (...) {
    // Any exception also gives empty text, so a caller cannot tell a failure from an empty field.
    return std::string();
  }
}

}  // namespace qvclient
