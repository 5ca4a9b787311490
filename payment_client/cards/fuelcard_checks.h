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
//
// A chip (Allstar) card is judged by the restrictions on its chip instead:
// the card enquiry reads them from the PIN entry device and leaves them, in
// an allstarValidation object, with the connection controller, tied to the
// card's number by a digest; the authorisation and the product list of the
// same card take them back from there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvclient {

class QVClientTransInfo;
class TQvFuelCfgReader;
class allstarValidation;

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
  static constexpr int32_t kInvalidAccountCodeCode = 30226;
  static constexpr std::string_view kInvalidAccountCodeText = "Invalid account code";
  static constexpr int32_t kInvalidCountryCodeCode = 30227;
  static constexpr std::string_view kInvalidCountryCodeText = "Invalid country code";
  static constexpr int32_t kInvalidRegistrationCode = 30228;
  static constexpr std::string_view kInvalidRegistrationText = "Invalid registration";
  static constexpr int32_t kInvalidMilageCode = 30229;
  static constexpr std::string_view kInvalidMilageText = "Invalid milage";
  static constexpr int32_t kInvalidReleaseCodeCode = 30230;
  static constexpr std::string_view kInvalidReleaseCodeText = "Invalid release code";
  static constexpr int32_t kInvalidProductInfoCode = 30260;
  static constexpr std::string_view kInvalidProductInfoText =
      "Product information string value is invalid";
  static constexpr int32_t kProcessingFailedCode = 30000;
  static constexpr std::string_view kProcessingFailedText = "Processing Failed";
  // The error lines of a chip card without its validation object.
  static constexpr std::string_view kNoValidationObjectLogText =
      "Allstar validation object stored in session object is nothing";
  static constexpr std::string_view kOtherCardLogText =
      "Allstar validation object stored in session object is for another card";
  static constexpr std::string_view kSoldProductCountLogText = "prodInfo.lProductCount=";
  // The one check that writes its class name so.
  static constexpr std::string_view kCountryCodeClassName = "TQvFuelCardchecks";

  // The card enquiry's checks of a keyed, swiped, tapped or unentered card.
  // Reads lDataEntry, lTransactionMode, strPAN, strTrack2Data and
  // strExpiryDate of `oTxInfo`; a swiped card gets its parsed track, card
  // number and expiry date written back (the expiry date year first when the
  // card writes it month first). 0 the card may be used, with the
  // data-field requirements bitmap and the flags set; 1 refused or failed.
  int32_t CardCheckCardEnquiryStage(const std::string& strConfigFilePath,
                                    QVClientTransInfo& oTxInfo, int32_t& lDataFieldRequirements,
                                    bool& bBunkerCard, bool& bInternationalCard);

  // The authorisation's checks. Reads besides the enquiry's fields
  // lOdometerReading, strRegistrationNo, lInternationalCard and, for a chip
  // card, strPetrolProductInfo and strSupplementaryId; writes strPAN (a BP
  // card's number is rewritten), strPin (a fuel card's offline PIN),
  // strExtraFuelInfo and, for a chip card, strFuelValidationResults. 0 the
  // card may be authorised; 1 refused or failed. A chip card answers 0 even
  // when its restrictions refuse the sale: strFuelValidationResults says so.
  int32_t CardCheckAuthorisationStage(const std::string& strConfigFilePath,
                                      QVClientTransInfo& oTxInfo);
  // The products the card may buy, into lAllowedProductCount() and
  // strAllowedProductInfo() as an allowed-product list. 0 or 1.
  int32_t GetAllowedProductsForFuelCard(const std::string& strConfigFilePath,
                                        QVClientTransInfo& oTxInfo);

  const std::string& strErrorMessage() const { return error_message_; }
  int32_t lErrorCode() const { return error_code_; }
  const std::string& strCardSchemeName() const { return card_scheme_name_; }
  // The bitmap of the last magnetic or keyed enquiry, with bits 0 and 1.
  int32_t lDataFieldRequirements() const { return data_field_requirements_; }
  int32_t lAllowedProductCount() const { return allowed_product_count_; }
  const std::string& strAllowedProductInfo() const { return allowed_product_info_; }
  // The card needs a PIN and its offline PIN is in the record's strPin.
  bool bPinRequired() const { return pin_required_; }
  bool bPinBypassAllowed() const { return pin_bypass_allowed_; }
  bool bNoSigIfPinverified() const { return no_sig_if_pin_verified_; }
  bool bAllowPinBypassKeyedTxn() const { return allow_pin_bypass_keyed_; }
  bool bPrintBunkerTotal() const { return print_bunker_total_; }
  const std::string& strRegistration() const { return registration_; }
  const std::string& strSupplementaryId() const { return supplementary_id_; }

 private:
  // A product of the working list behind strAllowedProductInfo().
  struct ProductEntry {
    int32_t code = 0;
    std::string description;
    int32_t group_mask = 0;
    std::string price_lookup;
    std::string unit;
    std::string tolerance;
    std::string allstar_code;
  };
  struct CardRecords;

  // Each step returns 0 or 1 with the error set.
  // The card recognised: the track parsed for a swiped card, then its range
  // and its records.
  int32_t RecogniseCard(QVClientTransInfo& oTxInfo, CardRecords& records);
  // The fuel check flags of the card.
  int32_t FuelCheckFlags(CardRecords& records, const QVClientTransInfo& oTxInfo,
                         int32_t& lFuelChecks);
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

  // The checks of the authorisation, each run when its flag asks for it.
  int32_t BPcardChecks(QVClientTransInfo& oTxInfo);
  int32_t CheckAccountCode(TQvFuelCfgReader& oFuelCardType, const QVClientTransInfo& oTxInfo);
  int32_t CheckCountryCode(TQvFuelCfgReader& oFuelCardType, const QVClientTransInfo& oTxInfo);
  int32_t CheckInterChangeDesignator(TQvFuelCfgReader& oFuelCardType,
                                     const QVClientTransInfo& oTxInfo);
  int32_t CheckReleaseCode(TQvFuelCfgReader& oFuelCardType, const QVClientTransInfo& oTxInfo);
  int32_t GetPin(TQvFuelCfgReader& oFuelCardType, int32_t lFuelChecks, QVClientTransInfo& oTxInfo);

  // Appends every product of "pc.csv" in the product groups of `lMask`.
  int32_t GetProductCodesFromConfigurationMask(int32_t lMask);
  // Appends the products that "prod.csv" allows the card's restriction code
  // `strCode` in the groups `lGroups`, each once.
  int32_t GetAllowedProductsFromCard(int32_t lCardType, int32_t lGroups,
                                     const std::string& strCode);
  // Reopens "pc.csv" on `oReader` and finds the record of `strCode`: 0
  // found, -1 none, 1 failed.
  int32_t FindProductCodeRecord(TQvFuelCfgReader& oReader, const std::string& strCode);
  static ProductEntry ReadProductEntry(const TQvFuelCfgReader& oReader);
  static std::string BuildProductInfoEntry(const ProductEntry& entry);
  // The entries as strAllowedProductInfo() and lAllowedProductCount(): 0,
  // or 1 with 30260 when a field of an entry holds FS or RS (the list has
  // no escaping), the two left as they were.
  int32_t SetAllowedProducts(const std::vector<ProductEntry>& entries);
  // Reads every record of "pc.csv" into `entries`, or those `keep` accepts.
  template <typename Keep>
  int32_t ReadProductCodes(std::vector<ProductEntry>& entries, Keep&& keep);

  // The chip card's paths.
  int32_t ProcessAllstarCardEnquiryStage(QVClientTransInfo& oTxInfo, TQvFuelCfgReader& oCardScheme,
                                         int32_t& lDataFieldRequirements, bool& bBunkerCard);
  int32_t ProcessAllstarAuthorisationStage(QVClientTransInfo& oTxInfo);
  int32_t GetAllowedProductsForAllstarCard(const QVClientTransInfo& oTxInfo);
  // The validation object stored for this record's card: 0, or 1 with
  // "Processing Failed" and the error line when there is none or it is
  // another card's.
  int32_t StoredValidation(const QVClientTransInfo& oTxInfo,
                           std::shared_ptr<allstarValidation>& validation);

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
  int32_t allowed_product_count_ = 0;
  std::string allowed_product_info_;
  std::vector<ProductEntry> products_;
  bool pin_required_ = false;
  bool pin_bypass_allowed_ = false;
  bool no_sig_if_pin_verified_ = false;
  bool allow_pin_bypass_keyed_ = false;
  bool print_bunker_total_ = false;
  std::string registration_;
  std::string supplementary_id_;
};

}  // namespace qvclient
