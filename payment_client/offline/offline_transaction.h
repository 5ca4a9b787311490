// TQVOfflineTransaction: the payment client's own processing of card
// transactions while the switch cannot be reached. Its sources are split by
// area (offline_transaction_*.cpp); this part keeps the local authorisation
// code, the storing of decided transactions in the offline transaction file,
// the cumulative offline amounts of a card, and the updates of a stored
// transaction (cancel, confirm, referral). ProcessRequest runs one card
// request through the offline state machine, which talks to the PIN entry
// device itself, one EMV step at a time, checks the card and the
// transaction against the offline card configuration, and decides, numbers
// and stores the transaction.
//
// Stored records are found by identity: the merchant id and client id of the
// record's prefix and its transaction reference. Stored card numbers are
// enciphered, so a card's records are found through the keyed hash the
// record carries (pan_hash.h); a record without it never matches a card.
//
// Methods with a result return 0 on success (or their own codes) and 1 on
// failure with lErrorCode and strErrorMessage set; nothing is thrown to the
// caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "payment_client/record/extra_packet_data.h"
#include "payment_client/record/trans_info.h"

namespace qvclient {

class TQVCardConfiguration;

// The states of the offline state machine.
enum TRANS_STATE : int32_t {
  TRANS_ST_INITIALISE = 0,
  TRANS_ST_EMVOPENCARD = 1,
  TRANS_ST_EMVADDAMOUNT = 2,
  TRANS_ST_EMVPREONLINE = 3,
  TRANS_ST_EMVCLOSECARD = 4,
  TRANS_ST_EMVPINBYPASS = 5,
  TRANS_ST_CARDCHECKS = 6,
  TRANS_ST_TRANSCHECKS = 7,
  TRANS_ST_COMPLETE = 8,
  TRANS_ST_ABORTEMVTRANS = 9,
  TRANS_ST_ERROR = 10,
};

class TQVOfflineTransaction {
 public:
  // Request types of ProcessRequest.
  static constexpr int32_t kCardEnquiry = 0;
  static constexpr int32_t kAuthorisation = 1;
  static constexpr int32_t kSave = 2;
  static constexpr int32_t kCancel = 3;
  static constexpr int32_t kPinBypass = 4;
  static constexpr int32_t kLimitsEnquiry = 5;
  static constexpr int32_t kOnlineCardEnquiry = 6;
  static constexpr int32_t kConfirmAuthorised = 7;
  static constexpr int32_t kConfirmDeclined = 8;
  static constexpr int32_t kConfirmCancelled = 9;

  // Results of ProcessRequest beyond 0 and 1 (and of the EMV steps).
  static constexpr int32_t kUseStripe = 2;
  static constexpr int32_t kAskPinBypass = 3;
  static constexpr int32_t kReadChip = 4;
  static constexpr int32_t kFallForward = 5;

  // EMV steps of the dialogue with the PIN entry device.
  static constexpr int32_t kEmvOpenCard = 0;
  static constexpr int32_t kEmvAddAmount = 1;
  static constexpr int32_t kEmvPreOnline = 2;
  static constexpr int32_t kEmvCloseCard = 3;
  static constexpr int32_t kEmvPinBypass = 4;
  static constexpr int32_t kEmvFallback = 5;

  static constexpr int32_t kUnknownState = 30135;
  static constexpr std::string_view kUnknownStateText = "Unknown transaction state";
  static constexpr int32_t kClosedCode = 30001;
  static constexpr std::string_view kClosedText = "Connection to Quorvane closed";
  static constexpr int32_t kUnexpectedCode = 30002;
  static constexpr std::string_view kUnexpectedText = "Got unexpected packet from Quorvane";
  // Error codes of the PIN pad that let a card go on from its stripe.
  static constexpr int32_t kSwipeOnTill = 12100;
  static constexpr int32_t kSmartCardSilent = 15000;
  static constexpr int32_t kPinPadTimedOut = 30011;
  static constexpr int32_t kPinPadPortHeld = 30079;
  // Log lines.
  static constexpr std::string_view kFallForwardLine =
      "Fall forard response code received from ped";
  static constexpr std::string_view kCannotConnectLine =
      "Cannot connect to Tallomax - Allowing fallback to magstripe if necessary";
  static constexpr std::string_view kSmartCardLine =
      "Smart card device not responding - Allowing fallback to magstripe if necessary";
  static constexpr std::string_view kFingerprintLine = "PIN pad public key fingerprint=";
  // The repair of a sequence number that a stored transaction already holds:
  // the number found and the one it moved to.
  static constexpr std::string_view kSequenceRepairedLine =
      "Offline sequence number {} already used by a stored transaction: repaired to {}";

  // Refusals of the card checks and of the transaction checks.
  static constexpr int32_t kCardNotSupported = 11900;
  static constexpr std::string_view kCardNotSupportedText = "CARD NOT SUPPORTED";
  static constexpr int32_t kKeyedNotSupported = 14400;
  static constexpr std::string_view kKeyedNotSupportedText =
      "KEYED ENTRY NOT SUPPORTED ON THIS CARD";
  static constexpr int32_t kStripeNotSupported = 14500;
  static constexpr std::string_view kSwipedNotSupportedText =
      "MAGSTRIPE ENTRY NOT SUPPORTED ON THIS CARD";
  static constexpr std::string_view kTappedNotSupportedText =
      "TAPPED ENTRY NOT SUPPORTED ON THIS CARD";
  static constexpr int32_t kChipNotSupported = 14600;
  static constexpr std::string_view kChipNotSupportedText = "CHIP ENTRY NOT SUPPORTED ON THIS CARD";
  static constexpr int32_t kMailOrderNotSupported = 14700;
  static constexpr std::string_view kMailOrderNotSupportedText =
      "MAILORDER TRANSACTIONS NOT SUPPORTED ON THIS CARD";
  static constexpr int32_t kTransactionNotSupported = 14800;
  static constexpr std::string_view kTransactionNotSupportedText =
      "TRANSACTION NOT SUPPORTED ON THIS CARD";
  // Entry word, then the scheme in capitals.
  static constexpr int32_t kEntryNotPermitted = 13800;
  static constexpr std::string_view kEntryNotPermittedFormat = "{}DATA ENTRY NOT PERMITTED FOR {}";
  // Entry word, type word, currency, scheme in capitals.
  static constexpr int32_t kNotPermitted = 13900;
  static constexpr std::string_view kNotPermittedFormat = "{}{}NOT PERMITTED FOR {} {}";
  static constexpr int32_t kAmountOverLimit = 2600;
  static constexpr int32_t kCashOverLimit = 2602;
  static constexpr std::string_view kOverLimitText = "Transaction amount exceeds permitted limit";
  static constexpr int32_t kConfigurationFault = 30122;
  static constexpr std::string_view kConfigurationFaultText =
      "Failure. Check offline configuration file settings";
  static constexpr int32_t kNoCurrencies = 30123;
  static constexpr std::string_view kNoCurrenciesText =
      "No currencies configured for this card scheme";
  static constexpr int32_t kInvalidDate = 30124;
  static constexpr std::string_view kInvalidDateText = "Invalid date field";
  static constexpr int32_t kInvalidTime = 30125;
  static constexpr std::string_view kInvalidTimeText = "Invalid time field";
  static constexpr int32_t kInvalidType = 30126;
  static constexpr std::string_view kInvalidTypeText = "Invalid transaction type field";
  static constexpr int32_t kInvalidEntry = 30127;
  static constexpr std::string_view kInvalidEntryText = "Invalid data entry field";
  static constexpr int32_t kInvalidMode = 30128;
  static constexpr std::string_view kInvalidModeText = "Invalid transaction mode field";
  static constexpr int32_t kInvalidForceOnline = 30129;
  static constexpr std::string_view kInvalidForceOnlineText = "Invalid force online field";
  static constexpr int32_t kInvalidCurrency = 30130;
  static constexpr std::string_view kInvalidCurrencyText = "Invalid currency code field";
  static constexpr int32_t kInvalidAmount = 30131;
  static constexpr std::string_view kInvalidAmountText = "Invalid amount field value";
  static constexpr int32_t kInvalidCash = 30132;
  static constexpr std::string_view kInvalidCashText = "Invalid cash field value";
  static constexpr int32_t kInvalidCv2Status = 30133;
  static constexpr std::string_view kInvalidCv2StatusText = "Invalid CV2 status field";
  static constexpr int32_t kInvalidCv2 = 30134;
  static constexpr std::string_view kInvalidCv2Text = "Invalid CV2 field value";

  // Messages of the completed transaction (and kAuthCodeMessage below, for
  // keyed and swiped payments).
  static constexpr std::string_view kRefundAcceptedMessage = "REFUND ACCEPTED";
  static constexpr std::string_view kAuthCodeShortMessage = "AUTH CODE:";
  static constexpr std::string_view kDeclinedMessage = "DECLINED";

  TQVOfflineTransaction() = default;
  TQVOfflineTransaction(const TQVOfflineTransaction&) = delete;
  TQVOfflineTransaction& operator=(const TQVOfflineTransaction&) = delete;
  virtual ~TQVOfflineTransaction() = default;

  // Runs one card request (request types 0 to 9 above) through the state
  // machine. 0 success; 1 error (set); 2 fall back to the stripe; 3 the PIN
  // pad asks the PIN-bypass question; 4 read the card's chip; 5 fall
  // forward.
  int32_t ProcessRequest(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                         TQVExtraPacketData& oExtraInfo);

  static constexpr int32_t kFileNotFound = 30194;
  static constexpr std::string_view kFileNotFoundText = "Offline transaction file not found";
  static constexpr int32_t kNotFound = 30195;
  static constexpr std::string_view kNotFoundText =
      "Offline transaction not found in offline transaction file";
  static constexpr int32_t kAlreadyCancelled = 7000;
  static constexpr std::string_view kAlreadyCancelledText =
      "This transaction has already been cancelled";
  static constexpr int32_t kAuthCodeEmpty = 30170;
  static constexpr std::string_view kAuthCodeEmptyText = "Authorisation code is empty";
  static constexpr int32_t kCannotDecline = 30171;
  static constexpr std::string_view kCannotDeclineText =
      "Cannot decline an already authorised transaction";
  static constexpr std::string_view kCancelledMessage = "TRANSACTION CANCELLED";
  static constexpr std::string_view kAuthCodeMessage = "AUTH CODE: ";
  static constexpr std::string_view kAuthorisedMessage = "AUTHORISED";
  // A till of this kind keeps no offline store.
  static constexpr std::string_view kNoStoreClientSuffix = "-TM";

  // Five digits from the amounts and the reference, the last a Luhn check
  // digit. Throws common::RuntimeFailure when the sum overflows 32 bits or
  // is negative; the caller's boundary reports it.
  static std::string GenerateLocalAuthCode(const QVClientTransInfo& oTxInfo);
  // Clamps the offline sequence number of the configuration folder; errors
  // are ignored.
  void InitialiseOfflineSeqNo();

  // Stores a decided transaction (response code 1, 2 or 3) in the offline
  // transaction file, or with bStoreOfflineTxsOnPed in the PIN entry
  // device's own store. Refuses a reference already stored in the file for
  // this merchant and client (30290).
  int32_t SaveTransactionToFile(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo);
  // Makes sure the current offline sequence number is not already the
  // reference of a transaction of the current merchant and client in the
  // offline transaction file, so that no transaction is taken from the card
  // only to be refused by the store: a number found in use (a transaction
  // stored by a writer that died before advancing the number) is moved past
  // the highest stored one, logged once as a repair. Refuses (30290, logged)
  // only when no number could be moved to. 0 when the number is free; a file
  // that cannot be read is left to the store's own check.
  int32_t CheckSequenceNumberFree();
  // What the card `strPAN` spent in device-approved offline sales and cash
  // since its last approval of another kind in the file.
  int32_t GetCumulativeOfflineAmount(const std::string& strPAN, int32_t& lSaleTotal,
                                     int32_t& lCashTotal);

  int32_t CancelTransaction(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo);
  int32_t ConfirmTransaction(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo);
  // 0 a stored referral was found and updated, 2 none, 1 error.
  int32_t FindAndUpdateReferredTransaction(const std::string& strAuthCode,
                                           QVClientTransInfo& oTxInfo,
                                           TQVExtraPacketData& oExtraInfo);
  // Copies the properties from lDataEntry through strEmvIssuerScriptData.
  static void CopyTransactionDetails(const QVClientTransInfo& oSource, QVClientTransInfo& oTarget);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 protected:
  // One EMV step with the PIN pad: builds the step's payload, makes sure the
  // secure channel is up, sends it straight to the PIN pad and parses its
  // answer. 0 done, 1 error (set), 2 use the stripe, 3 the PIN-bypass
  // question, 5 fall forward.
  int32_t HandleEmvRequestAndResponse(int32_t lStep, QVClientTransInfo& oTxInfo,
                                      TQVExtraPacketData& oExtraInfo);
  // Sets the response code and authorisation source that the close card
  // carries. 0, or 1 after an unexpected failure.
  int32_t PrepareTransactionObjectForCloseCard(QVClientTransInfo& oTxInfo,
                                               TQVExtraPacketData& oExtraInfo);
  // Asks the PIN pad whether a card not read by its chip may go on from the
  // stripe (bFallback), or clears its fallback state. The EMV step's result.
  int32_t ProcessFallbackRequest(int32_t lRequestType, QVClientTransInfo& oTxInfo, bool& bFallback,
                                 bool bClearFallback);
  // In end-to-end mode, agrees the AES key of the channel to the PIN pad
  // once, while the controller holds none. 0, or 1 with the error set.
  int32_t EstablishSecureTxChannel();
  // Confirms (7), declines (8) or cancels (9) a transaction kept in the PIN
  // pad's own store. 0 with the PIN pad's answer in oTxInfo, 1 error.
  int32_t ConfirmTransactionOnDevice(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                                     TQVExtraPacketData& oExtraInfo);
  int32_t BuildConfirmPayload(const std::string& strClientID, int32_t lTransRefNo,
                              int32_t lConfirmType, const std::string& strAuthCode,
                              std::string& strPacket, bool bUsingMervascoReader,
                              QVClientTransInfo* oTxInfo, bool bFuelTransaction);
  int32_t BreakOutConfirmPayload(const std::string& strPacket, QVClientTransInfo& oTxInfo);
  // True for a keyed or swiped card whose first card range is of class "P"
  // (petrol); a swiped card's number and expiry date are taken from its
  // track first.
  bool IsPetrolCardRange(QVClientTransInfo& oTxInfo);
  // The card configuration reader of the request that runs.
  TQVCardConfiguration& CardConfig();

  // The move from one state to the next; it has no other effect.
  virtual int32_t NextState(int32_t lCurrentState, int32_t lNextState);
  // The offline card checks, the card-enquiry answer, the transaction
  // checks, the limits enquiry and the completions of a keyed or swiped and
  // of a chip transaction. 0 success, 1 error (set).
  virtual int32_t DoCardChecks(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                               TQVExtraPacketData& oExtraInfo);
  virtual int32_t GetCardEnquiryResponseData(QVClientTransInfo& oTxInfo,
                                             TQVExtraPacketData& oExtraInfo);
  virtual int32_t DoTransactionChecks(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                                      TQVExtraPacketData& oExtraInfo);
  virtual int32_t getLimitValues(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo);
  virtual int32_t CompleteNonChippedTransaction(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                                                TQVExtraPacketData& oExtraInfo);
  virtual int32_t CompleteChippedTransaction(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                                             TQVExtraPacketData& oExtraInfo);

  // The card rules of the offline card configuration, on the records that
  // `oCardConfig` loaded for the card. The three answers of a card enquiry:
  // the data fields the till must collect, the transaction types and the
  // currencies ("GBP2EUR2": code and exponent) the card allows. 0, or 1
  // with the error set.
  int32_t GetDataFieldRequirementsBitmap(const QVClientTransInfo& oTxInfo,
                                         TQVCardConfiguration& oCardConfig,
                                         int32_t& lDataFieldsBitmap);
  int32_t GetAllowedTransactionTypesBitmap(const QVClientTransInfo& oTxInfo,
                                           TQVCardConfiguration& oCardConfig,
                                           int32_t& lAllowedTransactionsBitmap);
  int32_t GetAllowedCurrencies(const QVClientTransInfo& oTxInfo, TQVCardConfiguration& oCardConfig,
                               std::string& strAllowedCurrencies);
  // The configuration's bit of a data entry, a transaction mode and a
  // transaction type.
  static void GetDataEntryBit(int32_t lDataEntry, int32_t& lBit);
  static void GetTransactionModeBit(int32_t lTransactionMode, int32_t& lBit);
  static void GetTransactionTypeBit(int32_t lTransactionType, int32_t& lBit);
  // The error of a refusal: kind 0 the data entry, 1 the transaction mode,
  // 2 the transaction, 3 the data entry for the scheme, 4 the entry and
  // type for the currency and scheme.
  void SetNotSupportedError(int32_t lKind, const QVClientTransInfo& oTxInfo);
  // The scheme's rules allow the transaction's data entry and mode, and with
  // `bType` its type: 0, or 1 with the refusal set.
  int32_t SchemeAllows(const QVClientTransInfo& oTxInfo, TQVCardConfiguration& oCardConfig,
                       bool bType);
  // An amount has no sign and no fraction.
  static bool IsValidAmount(int32_t lAmount);

  void SetError(int32_t code, std::string_view message);

 private:
  // The state machine after the preparation steps.
  int32_t RunStates(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                    TQVExtraPacketData& oExtraInfo);
  // Reads the header of the PIN pad's answer: 0 when the answer is of
  // `answer_type` or `other_answer_type`; otherwise 1 with the filtered
  // error of an error packet, 30001 or 30002. `answer_type_out` is the
  // answer's packet type.
  int32_t ReadAnswer(const std::string& in_header, const std::string& in_payload,
                     int32_t answer_type, int32_t other_answer_type, int32_t& answer_type_out);
  // The result 1 of an EMV step judged by its error code.
  int32_t RemapEmvFailure(int32_t lStep, TQVExtraPacketData& oExtraInfo);

  // Called for each stored record of the current merchant and of
  // `client_id`, parsed; returns false to stop the pass.
  using Visit = std::function<bool(QVClientTransInfo& record, TQVExtraPacketData& extra)>;
  // One read pass over the file. 0 done, 1 error (set).
  int32_t ForEachRecord(const std::string& client_id, const Visit& visit);
  // Replaces the stored record of (merchant, client, reference) by the one
  // built from `oTxInfo` and `oExtraInfo`. 0 done; 1 error (set), 30195 when
  // it is no longer stored.
  int32_t Rewrite(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo,
                  const std::string& client_id, int32_t reference);
  // Hands the stored form of a save request (payload type 24) straight to
  // the PIN entry device's own store, packet type 49. 0 stored, `oTxInfo`
  // then holding what the device's save response carried; 1 error (set).
  int32_t SaveTransactionToDevice(const std::string& strPayload, QVClientTransInfo& oTxInfo);
  // The number (from 1) of the first LIMITS record of the card's scheme
  // (or "*") and currency whose entry and type bits hold the transaction's;
  // 0 for none.
  static int32_t FindLimitsRecord(TQVCardConfiguration& config, const QVClientTransInfo& t);
  // The checks of DoTransactionChecks up to the first refusal: 0 passed,
  // 1 refused with the error set.
  int32_t RunTransactionChecks(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                               TQVExtraPacketData& oExtraInfo);
  // The beginning both completions share: the receipt rules, and the
  // merchant number and terminal id of the matching ACQUIRER record. 0, or
  // 1 with the reader's error; throws when no ACQUIRER record matched.
  int32_t BeginCompletion(QVClientTransInfo& oTxInfo, const TQVExtraPacketData& oExtraInfo,
                          std::string& strReceiptRules);
  // Approves with a local authorisation code; the message is the refund's,
  // or `strCodeMessage` followed by the code.
  static void ApproveLocally(QVClientTransInfo& oTxInfo, bool bRefund,
                             std::string_view strCodeMessage);
  // Refers with the telephone number and message of the matching ACQUIRER
  // record.
  void Refer(QVClientTransInfo& oTxInfo, const TQVExtraPacketData& oExtraInfo);
  // Stores the completed transaction and, once it is stored, advances the
  // offline sequence number. 0, or 1 with the store's error.
  int32_t StoreCompleted(QVClientTransInfo& oTxInfo, TQVExtraPacketData& oExtraInfo);

  // The hash of a card number for stored records; throws on a secret that
  // cannot be used.
  std::string HashOf(const std::string& pan);

  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  TQVCardConfiguration* card_config_ = nullptr;
};

// True when `client_id` names a till that keeps no offline store.
bool IsNoStoreClient(const std::string& client_id);

}  // namespace qvclient
