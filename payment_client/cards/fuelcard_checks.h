// TQvFuelcardChecks: whether a fuel card may be used, and on what terms,
// from the fuel configuration files (see TQvFuelCfgReader). The card is
// recognised by its card range ("cr.csv"), which names its card type; the
// card type ("ct.csv"), fuel card type ("petct.csv"), swipe checks
// ("sc.csv") and card scheme ("cs.csv") records then decide the standard
// checks, the fuel check flags and what the till must ask for.
//
// One object serves one call; every call finds the card's records again.
// A failing step ends the call with 1 and leaves lErrorCode() and
// strErrorMessage(); the properties set later in the call keep their values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient {

class QVClientTransInfo;
class TQvFuelCfgReader;

class TQvFuelcardChecks {
 public:
  // The class names the catch-all texts are written under.
  static constexpr std::string_view kClassName = "TQvFuelcardChecks";
  static constexpr std::string_view kStepClassName = "TQvFuelCardChecks";

  static constexpr int32_t kInvalidCardNumberCode = 2800;
  static constexpr std::string_view kInvalidCardNumberText = "Card number is invalid";
  static constexpr int32_t kInvalidExpiryDateCode = 2900;
  static constexpr std::string_view kInvalidExpiryDateText = "Expiry date invalid";
  static constexpr int32_t kCardNotSupportedCode = 11900;
  static constexpr std::string_view kCardNotSupportedText = "CARD NOT SUPPORTED";
  static constexpr int32_t kKeyedNotSupportedCode = 14400;
  static constexpr std::string_view kKeyedNotSupportedText =
      "KEYED ENTRY NOT SUPPORTED ON THIS CARD";
  static constexpr int32_t kMailOrderNotSupportedCode = 14700;
  static constexpr std::string_view kMailOrderNotSupportedText =
      "MAILORDER TRANSACTIONS NOT SUPPORTED ON THIS CARD";

  // The card enquiry's checks of a keyed, swiped, tapped or unentered card.
  // Reads lDataEntry, lTransactionMode, strPAN, strTrack2Data and
  // strExpiryDate of `oTxInfo`; a swiped card gets its parsed track, card
  // number and expiry date written back (the expiry date year first when the
  // card writes it month first). 0 the card may be used, with the
  // data-field requirements bitmap and the flags set; 1 refused or failed.
  int32_t CardCheckCardEnquiryStage(const std::string& strConfigFilePath,
                                    QVClientTransInfo& oTxInfo, int32_t& lDataFieldRequirements,
                                    bool& bBunkerCard, bool& bInternationalCard);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  const std::string& strCardSchemeName() const { return card_scheme_name_; }
  // The bitmap of the last magnetic or keyed enquiry, with bits 0 and 1.
  int32_t lDataFieldRequirements() const { return data_field_requirements_; }
  bool bPrintBunkerTotal() const { return print_bunker_total_; }
  const std::string& strRegistration() const { return registration_; }
  const std::string& strSupplementaryId() const { return supplementary_id_; }

 private:
  // Each step returns 0 or 1 with the error set.
  // A swiped card's track, parsed into the record.
  int32_t CheckCard(QVClientTransInfo& oTxInfo);
  // The first card range of the card number; keeps its card type number.
  int32_t ReangeCard(QVClientTransInfo& oTxInfo);
  // Leaves each reader on the card's record of its file; the swipe-check
  // reader only for a swiped card, and `bSwipeCheckFound` says whether it
  // found one.
  int32_t FindCardTypeAnsChemeRecords(const QVClientTransInfo& oTxInfo, TQvFuelCfgReader& oCardType,
                                      TQvFuelCfgReader& oFuelCardType,
                                      TQvFuelCfgReader& oSwipeCheck, TQvFuelCfgReader& oCardScheme,
                                      bool& bSwipeCheckFound);
  int32_t DoStandardCardChecks(TQvFuelCfgReader& oCardType, TQvFuelCfgReader& oFuelCardType,
                               TQvFuelCfgReader& oCardScheme, QVClientTransInfo& oTxInfo);
  // The fuel check flags of a swiped card with a swipe-check record.
  int32_t AppendSwipechecksToFuelChecks(TQvFuelCfgReader& oFuelCardType,
                                        TQvFuelCfgReader& oSwipeCheck,
                                        const QVClientTransInfo& oTxInfo, int32_t& lFuelChecks);
  int32_t Luhn(const std::string& strDigits);
  int32_t ExpiryDate(const std::string& strExpiryDate);
  // The enquiry of a chip card, from the card's own fuel requirements.
  int32_t ProcessAllstarCardEnquiryStage(int32_t& lDataFieldRequirements, bool& bBunkerCard);

  // Scans the file of `lFileType` from the top for the first record whose
  // field 0 is `lKey`: 0 found (the reader holds it), -1 none, 1 failed
  // (the reader's error copied).
  int32_t FindRecord(TQvFuelCfgReader& oReader, int32_t lFileType, int32_t lKey);
  int32_t Fail(int32_t code, std::string_view text);
  int32_t CopyError(int32_t code, const std::string& text);

  std::string folder_;
  int32_t card_type_ = 0;
  std::string error_message_;
  int32_t error_code_ = 0;
  std::string card_scheme_name_;
  int32_t data_field_requirements_ = 0;
  bool print_bunker_total_ = false;
  std::string registration_;
  std::string supplementary_id_;
};

}  // namespace qvclient
