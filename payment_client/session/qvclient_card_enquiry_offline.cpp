// The card enquiry's answer from the offline card configuration, worked out
// by the offline state machine: offline always, and online for keyed and
// swiped cards when the till asks for it. The request and answer lines are
// logged with the card number and track masked.
#include <string>
#include <vector>

#include "common/csv_record.h"
#include "payment_client/cards/obscure_track_data.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/trans_info.h"
#include "payment_client/session/qvclient_card_enquiry.h"

namespace qvclient {
namespace {

constexpr char kRequestLine[] = "[OFFLINE CARD ENQUIRY REQ : ";
constexpr char kAnswerLine[] = "[OFFLINE CARD ENQUIRY RSP : ";
constexpr int16_t kAnswerFields = 21;

std::string MaskedTrack(const std::string& track) {
  std::string masked;
  TObscureTrackData().ObscureTrackData(track, masked);
  return masked;
}

// The record's code of an enquiry's transaction mode.
QVTRANSINFO_TRANSMODE RecordMode(QVCARDENQUIRY_TRANSACTIONMODE mode) {
  switch (mode) {
    case QVCARDENQUIRY_TM_CUSTOMERPRESENT:
      return QVTRANSINFO_TM_CUSTPRESENT;
    case QVCARDENQUIRY_TM_ECOMMERCE:
      return QVTRANSINFO_TM_ELECTRONIC;
    case QVCARDENQUIRY_TM_CONTINUOUSORDER:
      return QVTRANSINFO_TM_CAUTHORITY;
    default:
      return QVTRANSINFO_TM_MAILORDER;
  }
}

// The card class of the configuration's letter; false for a letter that
// names none, which leaves the class as it was.
bool ClassOfConfigLetter(const std::string& letter, QVCARDENQUIRY_CARDCLASS& card_class) {
  static const struct {
    const char* letter;
    QVCARDENQUIRY_CARDCLASS card_class;
  } kClasses[] = {{"", QVCARDENQUIRY_CC_SINGLEPURPOSE}, {"C", QVCARDENQUIRY_CC_CREDIT},
                  {"D", QVCARDENQUIRY_CC_DEBIT},        {"A", QVCARDENQUIRY_CC_ATM},
                  {"P", QVCARDENQUIRY_CC_PETROL},       {"L", QVCARDENQUIRY_CC_LOYALTY},
                  {"G", QVCARDENQUIRY_CC_GIFTCARD}};
  for (const auto& c : kClasses)
    if (letter == c.letter) {
      card_class = c.card_class;
      return true;
    }
  return false;
}

const char* EntryLetter(QVCARDENQUIRY_DATAENTRY entry) {
  switch (entry) {
    case QVCARDENQUIRY_DE_SWIPED:
      return "S";
    case QVCARDENQUIRY_DE_DIPPED:
      return "D";
    case QVCARDENQUIRY_DE_TAPPED:
      return "C";
    default:
      return "K";
  }
}

}  // namespace

int32_t QVClientCardEnquiry::OfflineCardEnquiry(QVCARDENQUIRY_TRANSACTIONMODE lTransactionMode,
                                                const std::string& strCardNumber,
                                                const std::string& strTrackData,
                                                QVCARDENQUIRY_DATAENTRY lDataEntryType,
                                                QVCARDENQUIRY_CARDCLASS lCardClass) {
  const QVClientParms& parms = QVClient::RequireParms();
  QVClientTransInfo t;
  t.InitFields();
  QVClient::WipeOnExit wipe(t.strPAN, t.strTrack2Data);
  t.strPAN = strCardNumber;
  t.strTrack2Data = strTrackData;
  t.lForceOnline = QVTRANSINFO_FORCEONLINE(0);
  t.lTransactionMode = RecordMode(lTransactionMode);
  t.lDataEntry =
      lDataEntryType >= QVCARDENQUIRY_DE_KEYED && lDataEntryType <= QVCARDENQUIRY_DE_TAPPED
          ? static_cast<QVTRANSINFO_DATAENTRY>(lDataEntryType)
          : QVTRANSINFO_DE_KEYED;

  // The request as the switch would have had it, card number and track
  // masked; a request that does not build is not logged, and its failure
  // is no failure of the enquiry.
  {
    const int32_t code = lErrorCode_;
    const std::string text = strErrorMessage_;
    std::string payload;
    if (BuildPayLoad(lTransactionMode, QVClient::gObscureString(strCardNumber, 6, 4),
                     MaskedTrack(strTrackData), lDataEntryType, lCardClass, payload) == 0)
      QVClient::gLog().Logit(kRequestLine + payload + "]");
    lErrorCode_ = code;
    strErrorMessage_ = text;
  }

  TQVOfflineTransaction offline;
  TQVExtraPacketData extra;
  const int32_t request = QVClient::RequireConnectionControl().InOfflineMode()
                              ? TQVOfflineTransaction::kCardEnquiry
                              : TQVOfflineTransaction::kOnlineCardEnquiry;
  const int32_t result = offline.ProcessRequest(request, t, extra);
  if (result == 1) {
    lErrorCode_ = offline.lErrorCode();
    strErrorMessage_ = offline.strErrorMessage();
    return 1;
  }
  if (result != 0) return result;

  // End-to-end mode 2 with the transactions kept by the till: the clear card
  // data are kept for the authorisation alone, the answer carries them
  // masked.
  if (parms.lE2EEMode == QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE && !parms.bStoreOfflineTxsOnPed) {
    QVClient::gSaveCardData(t.strPAN, t.strTrack2Data);
    if (!t.strPAN.empty()) t.strPAN = QVClient::gObscureString(t.strPAN, 6, 4);
    if (!t.strTrack2Data.empty()) t.strTrack2Data = MaskedTrack(t.strTrack2Data);
  }
  lAllowedTransactions_ = extra.lAllowedTransactionsBitmap;
  lDataFields_ = extra.lDataFieldsBitmap;
  strCurrencies_ = extra.strAllowedCurrencies;
  strCardNumber_ = t.strPAN;
  strExpiryDate_ = t.strExpiryDate;
  strStartDate_ = t.strStartDate;
  strIssueNo_ = t.strIssueNo;
  strSchemeName_ = t.strScheme;
  strTrackData_ = t.strTrack2Data;
  strCardHolderName_ = t.strCardHolderName;
  strEmvApplicationIdentifier_ = t.strEmvApplicationIdentifier;
  strEmvApplicationLabel_ = t.strEmvApplicationLabel;
  strEmvPreferredApplicationLabel_ = t.strEmvPreferredApplicationLabel;
  strDCCCurrencies_.clear();
  ClassOfConfigLetter(extra.strCardClass, lCardClass_);
  lDataEntry_ = t.lDataEntry == QVTRANSINFO_DE_SWIPED   ? QVCARDENQUIRY_DE_SWIPED
                : t.lDataEntry == QVTRANSINFO_DE_DIPPED ? QVCARDENQUIRY_DE_DIPPED
                : t.lDataEntry == QVTRANSINFO_DE_TAPPED ? QVCARDENQUIRY_DE_TAPPED
                                                        : QVCARDENQUIRY_DE_KEYED;

  // The answer in the form of the switch's, card number and track masked.
  std::vector<std::string> fields = {std::to_string(lAllowedTransactions_),
                                     std::to_string(lDataFields_),
                                     QVClient::gObscureString(strCardNumber_, 6, 4),
                                     strExpiryDate_,
                                     strStartDate_,
                                     strIssueNo_,
                                     extra.strCardClass,
                                     strSchemeName_,
                                     strCardHolderName_,
                                     strCurrencies_,
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     EntryLetter(lDataEntry_),
                                     MaskedTrack(strTrackData_),
                                     strEmvApplicationLabel_,
                                     strEmvPreferredApplicationLabel_,
                                     strEmvApplicationIdentifier_};
  std::string answer;
  if (common::CSVRecord().BuildPacket(fields, kAnswerFields, answer) == 0)
    QVClient::gLog().Logit(kAnswerLine + answer + "]");
  return 0;
}

}  // namespace qvclient
