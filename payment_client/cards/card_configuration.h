// TQVCardConfiguration: the offline card configuration file of a merchant
// (or of a merchant and one of its clients), "<merchant>.cfg" or
// "<merchant>-<client>.cfg" in a folder the caller names. It is an INI file:
//   [GENERAL]      ClientPrivileges, PosFeatures, TransRefNo, ReceiptRules,
//                  MaxValue, MaxTransactions, MaxDays
//   [CARDRANGE] [EMVAIDS] [CARDTYPE] [SCHEMERULES] [EXTRAFIELDS] [LIMITS]
//   [ACQUIRER] [CURRENCY]
//                  1=<comma-separated record>, 2=..., read in key order up
//                  to the first missing or empty key, the first record that
//                  does not split and the first with too few fields.
// The class answers the single values of GENERAL, keeps the two values it
// writes (PosFeatures, TransRefNo), and loads the records that apply to one
// card, which callers then read by table and field id.
//
// Every public operation reads and parses the file once and answers all its
// reads from that one parse; nothing is kept between operations but the
// records a lookup loaded, so a file replaced between two calls takes effect
// at the next call. Writes replace the file atomically under its lock.
//
// The merchant and client ids become part of a path, so they are checked:
// an id must consist of letters, digits, '.', '_' and '-' and must not hold
// "..". A refused id reads as a missing file and nothing is read or written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/csv_record.h"

namespace platform {
class IniSnapshot;
}

namespace qvclient {

// The record tables of the file.
enum CARDCFG_TABLE : int32_t {
  CARDCFG_TBL_CARDRANGE = 0,
  CARDCFG_TBL_SCHEMERULES = 1,
  CARDCFG_TBL_CARDTYPE = 2,
  CARDCFG_TBL_EXTRAFIELDS = 3,
  CARDCFG_TBL_LIMITS = 4,
  CARDCFG_TBL_ACQUIRER = 5,
  CARDCFG_TBL_CURRENCY = 6,
  CARDCFG_TBL_EMVAIDS = 7,
};

// The fields of the records; one id names one meaning in every table.
enum CARDCFG_FIELD : int32_t {
  CARDCFG_FLD_SCHEMENAME = 0,
  CARDCFG_FLD_CARDCLASS = 1,
  CARDCFG_FLD_RANGESTART = 2,
  CARDCFG_FLD_RANGEEND = 3,
  CARDCFG_FLD_MINPANLENGTH = 4,
  CARDCFG_FLD_MAXPANLENGTH = 5,
  CARDCFG_FLD_CARDTYPE = 6,
  CARDCFG_FLD_DATAENTRYMODES = 7,
  CARDCFG_FLD_TRANSMODES = 8,
  CARDCFG_FLD_TRANSTYPES = 9,
  CARDCFG_FLD_REFERRALS = 10,
  CARDCFG_FLD_SCHEMESIXTH = 11,
  CARDCFG_FLD_ISSUENOLENGTH = 12,
  CARDCFG_FLD_ISSUENOPOSITION = 13,
  CARDCFG_FLD_VALIDITYPOSITION = 14,
  CARDCFG_FLD_STARTDATEPOSITION = 15,
  CARDCFG_FLD_CARDCHECKS = 16,
  CARDCFG_FLD_CURRENCYCODE = 17,
  CARDCFG_FLD_CURRENCYEXPONENT = 18,
  CARDCFG_FLD_CURRENCYNUMERIC = 19,
  CARDCFG_FLD_FLOORLIMIT = 20,
  CARDCFG_FLD_STANDINFLOORLIMIT = 21,
  CARDCFG_FLD_CASHFLOORLIMIT = 22,
  CARDCFG_FLD_STANDINCASHFLOORLIMIT = 23,
  CARDCFG_FLD_MAXTRANSAMOUNT = 24,
  CARDCFG_FLD_MAXCASHAMOUNT = 25,
  CARDCFG_FLD_MERCHANTNO = 26,
  CARDCFG_FLD_TERMINALID = 27,
  CARDCFG_FLD_REFERRALTELNO = 28,
  CARDCFG_FLD_REFERRALMESSAGE = 29,
  CARDCFG_FLD_DATAFIELDS = 30,
  CARDCFG_FLD_RID = 31,
  CARDCFG_FLD_PIXPREFIX = 32,
};

class TQVCardConfiguration {
 public:
  static constexpr std::string_view kClassName = "TQVCardConfiguration";

  static constexpr int32_t kFileMissingCode = 30137;
  static constexpr std::string_view kFileMissingText = "Card Configuration file does not exist";
  static constexpr int32_t kInvalidTransRefCode = 30143;
  static constexpr std::string_view kInvalidTransRefText =
      "Transaction reference number in card configuration file is invalid";
  static constexpr int32_t kCurrencyNotFoundCode = 30144;
  // Followed by the alphabetic currency code.
  static constexpr std::string_view kCurrencyNotFoundText = "Currency not found - ";

  static constexpr std::string_view kGeneralSection = "GENERAL";
  static constexpr std::string_view kClientPrivilegesKey = "ClientPrivileges";
  static constexpr std::string_view kPosFeaturesKey = "PosFeatures";
  static constexpr std::string_view kTransRefNoKey = "TransRefNo";
  static constexpr std::string_view kReceiptRulesKey = "ReceiptRules";
  static constexpr std::string_view kMaxValueKey = "MaxValue";
  static constexpr std::string_view kMaxTransactionsKey = "MaxTransactions";
  static constexpr std::string_view kMaxDaysKey = "MaxDays";

  // Every value is read with a buffer of this size (so at most 9999
  // characters of it).
  static constexpr int32_t kValueBufferSize = 10000;
  // The transaction reference number runs 1 to this and starts again at 1.
  static constexpr int32_t kMaxTransRefNumber = 9999999;
  // The card range record of a cheque, which has none in the file.
  static constexpr std::string_view kChequeRecord = "cheque,0,0,0,0,C,cheque";
  static constexpr std::string_view kChequeName = "cheque";

  // ---- Section GENERAL. Each takes the folder (with or without its
  // trailing separator), the merchant id and the client id. Status 0, or 1
  // with lErrorCode() and strErrorMessage() set: 30137 when the file does
  // not exist (or an id is refused), 30000 on an unexpected failure (an
  // empty folder among them). A failure leaves the out arguments alone,
  // except as GetMaxOfflineLimits says.

  // "ClientPrivileges"; empty or not a number gives 0.
  int32_t GetOfflineClientPrivileges(const std::string& strFolder, const std::string& strMerchantID,
                                     const std::string& strClientID, int32_t& lPrivileges);
  // Writes "PosFeatures" when the file exists, in one replace of the file;
  // never fails outward and reports nothing.
  void UpdatePosFeatures(const std::string& strFolder, const std::string& strMerchantID,
                         const std::string& strClientID, int32_t lPosFeatures);
  // "PosFeatures"; empty or not a number gives 0.
  int32_t GetOfflineClientPosFeatures(const std::string& strFolder,
                                      const std::string& strMerchantID,
                                      const std::string& strClientID, int32_t& lPosFeatures);
  // "TransRefNo" as it stands; 30143 when it is empty.
  int32_t GetTransRefNumber(const std::string& strFolder, const std::string& strMerchantID,
                            const std::string& strClientID, std::string& strTransRefNo);
  // "ReceiptRules" as it stands, empty when missing.
  int32_t GetReceiptInfo(const std::string& strFolder, const std::string& strMerchantID,
                         const std::string& strClientID, std::string& strReceiptRules);
  // "MaxValue", "MaxTransactions" and "MaxDays", converted strictly one after
  // the other: a value that is empty or not a number fails with 30000
  // ("... Failed - Type mismatch"), one beyond 32 bits with "... Failed -
  // Overflow"; the values converted before it have been handed over, the
  // later ones are left alone.
  int32_t GetMaxOfflineLimits(const std::string& strFolder, const std::string& strMerchantID,
                              const std::string& strClientID, int32_t& lMaxValue,
                              int32_t& lMaxTransactions, int32_t& lMaxDays);
  // Advances "TransRefNo" (not a number counts as 0; 9999999 or more gives 1)
  // under the file's lock in one read-change-publish, so two processes never
  // lose a step; 30143, nothing written, when it is empty; a failed write
  // leaves the old file and gives 30000 with the reason.
  int32_t IncrementTransRefNumber(const std::string& strFolder, const std::string& strMerchantID,
                                  const std::string& strClientID);

  // ---- Records of one card.

  // Sets the folder and file name of the later lookups and empties the
  // card range, scheme rules and card type records and the four lists (the
  // EMV AID record is left to its own lookup). Reports nothing; an empty
  // folder or a refused id leaves no file to read.
  void InitialiseMemberData(const std::string& strFolder, const std::string& strMerchantID,
                            const std::string& strClientID);
  // Loads the records of one card: its card range (by card number) or, for
  // a chip card, its EMV application (by application identifier in
  // strCardID) and the range of strCardNumber when one holds it; its card
  // type (not for a chip card); its scheme's rules, limits, acquirers and
  // extra fields; all currencies. A cheque uses the built-in cheque record.
  // A card that nothing matches is no failure (no range, only "*" records).
  int32_t GetCardInfo(const std::string& strFolder, const std::string& strMerchantID,
                      const std::string& strClientID, const std::string& strCardID,
                      const std::string& strCardNumber, bool bChipCard, bool bCheque);
  // The number of records loaded for a table; 0 for any other value.
  int32_t GetRecordCount(CARDCFG_TABLE table) const;
  // A field of a loaded record (the record index counts from 0 and is
  // ignored for the single-record tables); empty when there is no such
  // record or field. Never fails.
  std::string GetFieldValue(CARDCFG_TABLE table, CARDCFG_FIELD field, int32_t lRecordIndex);
  // The fixed card-number length of the first range whose six-digit prefix
  // holds the card, from the file of the last InitialiseMemberData; status 1
  // without a message when none does.
  int32_t GetCardRangeLength(const std::string& strCardNumber, int32_t& lLength);
  // InitialiseMemberData, then GetLimitsRecord.
  int32_t GetLimitsRecord2(const std::string& strSchemeName, const std::string& strFolder,
                           const std::string& strMerchantID, const std::string& strClientID);
  // Appends the scheme's "LIMITS" records (then the last "*" record) to the
  // limits list.
  int32_t GetLimitsRecord(const std::string& strSchemeName);
  // The numeric code and exponent of an alphabetic currency code; 30144
  // "Currency not found - <code>" when "CURRENCY" has none. Leaves the
  // object's records alone.
  int32_t GetIsoCurrencyCodeNumericAndExponent(const std::string& strFolder,
                                               const std::string& strMerchantID,
                                               const std::string& strClientID,
                                               const std::string& strCurrencyCode,
                                               std::string& strNumericCode, int32_t& lExponent);
  // The merchant number and terminal id of the last "ACQUIRER" record of the
  // scheme (names compared without regard to case; "*" never answers); both
  // empty, status 0, when there is none.
  int32_t GetMerchantNoAndTid(const std::string& strFolder, const std::string& strMerchantID,
                              const std::string& strClientID, const std::string& strSchemeName,
                              std::string& strMerchantNo, std::string& strTid);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  // The scheme of the card last loaded by GetCardInfo (empty for a cheque).
  const std::string& strSchemeName() const { return scheme_name_; }

 private:
  // The file of the last InitialiseMemberData (or GetMerchantNoAndTid).
  enum class FileState { kNone, kSet, kRefused };

  int32_t Fail(int32_t code, std::string_view text);
  // Folder with its separator and checked file name into the members.
  FileState SetFile(const std::string& strFolder, const std::string& strMerchantID,
                    const std::string& strClientID);
  void ClearRecords();
  std::string FilePath() const;
  // The GENERAL operations: the file read once, or 30137.
  template <typename Body>
  int32_t WithGeneral(std::string_view method, const std::string& strFolder,
                      const std::string& strMerchantID, const std::string& strClientID,
                      Body&& body);

  int32_t GetCardRangeRecord(const platform::IniSnapshot& file, const std::string& strCardNumber,
                             std::string& strScheme, std::string& strCardType);
  int32_t GetEmvAidRecord(const platform::IniSnapshot& file, const std::string& strAid,
                          std::string& strScheme);
  int32_t GetCardTypeRecord(const platform::IniSnapshot& file, const std::string& strCardType);
  int32_t GetSchemeRuleRecord(const platform::IniSnapshot& file, const std::string& strScheme);
  int32_t GetExtraFieldsRecord(const platform::IniSnapshot& file, const std::string& strScheme);
  int32_t GetLimitsRecord(const platform::IniSnapshot& file, const std::string& strScheme);
  int32_t GetAcquirerIDRecord(const platform::IniSnapshot& file, const std::string& strScheme);
  int32_t GetCurrencyRecord(const platform::IniSnapshot& file);
  // "<merchant>.cfg" or "<merchant>-<client>.cfg"; empty when an id that
  // goes into the name is refused.
  static std::string GetCardConfigFileName(const std::string& strMerchantID,
                                           const std::string& strClientID);

  std::string error_message_;
  int32_t error_code_ = 0;
  common::CSVRecord oCSVRecord;
  std::string strCardRangeRecord;
  std::string strSchemeRulesRecord;
  std::string strCardTypeRecord;
  std::string strEmvAidRecord;
  std::vector<std::string> strExtraFieldsRecords;
  std::vector<std::string> strLimitsRecords;
  std::vector<std::string> strAcquirerRecords;
  std::vector<std::string> strCurrencyRecords;
  int32_t lCardRangeCount = 0;
  int32_t lSchemeRulesCount = 0;
  int32_t lCardTypeCount = 0;
  int32_t lEmvAidCount = 0;
  std::string strCardConfigFileDir;
  std::string strCardConfigFileName;
  FileState file_state_ = FileState::kNone;
  std::string scheme_name_;
};

}  // namespace qvclient
