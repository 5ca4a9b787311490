// TQVOfflineTransaction: the state machine that runs one card request
// offline.
#include "common/failure.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/cards/swipe_data.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/offline_transaction_module.h"

namespace qvclient {

namespace {

// Compared with the card class of the first card range record in IsPetrolCardRange.
constexpr char kPetrolCardClass[] = "P";

// The card data is missing or must come from the chip: the PIN pad reads it.
bool CardFromPinPad(const QVClientTransInfo& t) {
  // For example a keyed entry with a PAN goes straight to the card checks, while any tapped or
  // dipped entry, or a swipe without track 2 data, goes to the PIN pad first.
  return (t.strPAN.empty() && t.lDataEntry == QVTRANSINFO_DE_KEYED) ||
         (t.strTrack2Data.empty() && t.lDataEntry == QVTRANSINFO_DE_SWIPED) ||
         t.lDataEntry == QVTRANSINFO_DE_TAPPED || t.lDataEntry == QVTRANSINFO_DE_DIPPED;
}

// Transactions kept in the PIN pad's own store are confirmed there; a fuel
// transaction is always kept by the till.
bool ConfirmOnDevice(const QVClientParms& parms, const TQVExtraPacketData& extra) {
  // Both conditions must hold; with bStoreOfflineTxsOnPed off, every confirmation goes through the
  // till's own confirm or cancel path.
  return parms.bStoreOfflineTxsOnPed && !extra.bFuelTransaction;
}

// Clears the pointer to the request's card configuration reader however the
// request ends.
class ScopedPointer {
 public:
  // Points the slot at the given configuration for as long as this object lives; it cannot be
  // copied, so the slot is cleared exactly once.
  ScopedPointer(TQVCardConfiguration*& slot, TQVCardConfiguration& value) : slot_(slot) {
    slot_ = &value;
  }
  ~ScopedPointer() { slot_ = nullptr; }
  ScopedPointer(const ScopedPointer&) = delete;
  ScopedPointer& operator=(const ScopedPointer&) = delete;

 private:
  TQVCardConfiguration*& slot_;
};

}  // namespace

// The configuration exists only during ProcessRequest; any call outside it finds a null pointer
// and throws kNoObject.
TQVCardConfiguration& TQVOfflineTransaction::CardConfig() {
  if (card_config_ == nullptr) throw common::RuntimeFailure(offline_module::kNoObject);
  return *card_config_;
}

// Ignores the current state and returns the requested one; every transition in RunStates goes
// through here.
int32_t TQVOfflineTransaction::NextState(int32_t /*lCurrentState*/, int32_t lNextState) {
  return lNextState;
}

int32_t TQVOfflineTransaction::ProcessRequest(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                                              TQVExtraPacketData& oExtraInfo) {
  // Declared before the guard so it outlives it: the pointer is cleared first, then the
  // configuration is destroyed.
  TQVCardConfiguration config;
  const ScopedPointer current(card_config_, config);
  return common::Guard(
      offline_module::kClass, "ProcessRequest", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const QVClientParms& parms = offline_module::Parms();
        // The reader index is -1 in end-to-end mode and 0 otherwise; RunStates switches it to -2
        // only for the clear-text second read and then back to -1.
        oExtraInfo.lCardReaderIndex = parms.lE2EEMode != 0 ? -1 : 0;
        oExtraInfo.strE2eeClearTextCardNumber.clear();
        // The sequence number settings are prepared before any state can read the current number.
        TQVClientOfflineSeqNo().InitialiseOfflineSeqNoSettings(parms.strConfigFileLocation);

        int32_t result = 1;
        const int32_t entry = oTxInfo.lDataEntry;
        bool prepared = true;
        // Keyed, dipped and tapped enquiries and authorisations go through the fallback step
        // first; its fallback flag is discarded, and a nonzero result skips RunStates so the
        // request returns 1.
        if ((lRequestType == kCardEnquiry || lRequestType == kAuthorisation) &&
            (entry == QVTRANSINFO_DE_KEYED || entry == QVTRANSINFO_DE_DIPPED ||
             entry == QVTRANSINFO_DE_TAPPED)) {
          bool fallback = false;
          prepared = ProcessFallbackRequest(lRequestType, oTxInfo, fallback, false) == 0;
        }
        if (prepared) result = RunStates(lRequestType, oTxInfo, oExtraInfo);
        // The error is filtered in place, passed as both its input and its output.
        if (result == 1)
          QVClient::gFilterError(lErrorCode_, strErrorMessage_, lErrorCode_, strErrorMessage_);
        return result;
      });
}

// Runs states from TRANS_ST_INITIALISE until complete or error; result holds whatever the last
// state set, so a complete state can return a nonzero code such as kUseStripe or kReadChip to the
// caller.
int32_t TQVOfflineTransaction::RunStates(int32_t lRequestType, QVClientTransInfo& oTxInfo,
                                         TQVExtraPacketData& oExtraInfo) {
  const QVClientParms& parms = offline_module::Parms();
  const int32_t e2ee = parms.lE2EEMode;
  // The clear-text second read of a card, in end-to-end mode.
  const bool clear_read = e2ee == 1 || (e2ee == 2 && !parms.bStoreOfflineTxsOnPed);
  int32_t result = 1;
  int32_t state = TRANS_ST_INITIALISE;
  const auto go = [&](int32_t next) { state = NextState(state, next); };
  const auto fail = [&](int32_t code, std::string_view text, int32_t next) {
    SetError(code, text);
    result = 1;
    go(next);
  };
  // A reference, so it follows every change the PIN pad calls make to the entry mode; states copy
  // it into before when they need the old value.
  const QVTRANSINFO_DATAENTRY& entry = oTxInfo.lDataEntry;

  while (state != TRANS_ST_COMPLETE && state != TRANS_ST_ERROR) {
    switch (state) {
      case TRANS_ST_INITIALISE:
        switch (lRequestType) {
          case kCardEnquiry:
          case kOnlineCardEnquiry:
            // Enquiries that need the PIN pad open the card; authorisations that need it start by
            // sending the amount.
            go(CardFromPinPad(oTxInfo) ? TRANS_ST_EMVOPENCARD : TRANS_ST_CARDCHECKS);
            break;
          case kAuthorisation:
            go(CardFromPinPad(oTxInfo) ? TRANS_ST_EMVADDAMOUNT : TRANS_ST_CARDCHECKS);
            break;
          case kSave:
            go(TRANS_ST_CARDCHECKS);
            break;
          case kPinBypass:
            go(TRANS_ST_EMVPINBYPASS);
            break;
          case kCancel:
          case kConfirmCancelled:
          case kConfirmAuthorised:
          // Confirmations set the outcome first; the PIN pad store handles both confirms and
          // cancels unless the transaction is a fuel one, in which case the till confirms or
          // cancels it.
          case kConfirmDeclined: {
            int32_t status = 0;
            if (lRequestType == kConfirmAuthorised || lRequestType == kConfirmDeclined) {
              oTxInfo.lResponseCode = lRequestType == kConfirmAuthorised ? QVTRANSINFO_RC_AUTHORISED
                                                                         : QVTRANSINFO_RC_DECLINED;
              status = ConfirmOnDevice(parms, oExtraInfo)
                           ? ConfirmTransactionOnDevice(lRequestType, oTxInfo, oExtraInfo)
                           : ConfirmTransaction(oTxInfo, oExtraInfo);
            } else {
              status = ConfirmOnDevice(parms, oExtraInfo)
                           ? ConfirmTransactionOnDevice(kConfirmCancelled, oTxInfo, oExtraInfo)
                           : CancelTransaction(oTxInfo, oExtraInfo);
            }
            // Any nonzero status is reported as 1.
            result = status == 0 ? 0 : 1;
            go(status == 0 ? TRANS_ST_COMPLETE : TRANS_ST_ERROR);
            break;
          }
          case kLimitsEnquiry:
            // The error state only ends the loop here: result keeps the outcome of the limits
            // lookup, so success still returns 0.
            result = getLimitValues(oTxInfo, oExtraInfo) == 0 ? 0 : 1;
            go(TRANS_ST_ERROR);
            break;
          default:
            fail(kUnknownState, kUnknownStateText, TRANS_ST_ERROR);
            break;
        }
        break;

      case TRANS_ST_EMVOPENCARD: {
        const int32_t status = HandleEmvRequestAndResponse(kEmvOpenCard, oTxInfo, oExtraInfo);
        result = status;
        if (status == 0) {
          // Evaluated whatever the settings: it refreshes a swiped card's
          // number and expiry date from its track.
          const bool petrol = IsPetrolCardRange(oTxInfo);
          // A petrol range in end-to-end mode, or any clear-text mode, makes a second open with
          // reader index -2 before the card checks.
          if ((e2ee != 0 && petrol) || clear_read) {
            oExtraInfo.lCardReaderIndex = -2;
            result = HandleEmvRequestAndResponse(kEmvOpenCard, oTxInfo, oExtraInfo);
            oExtraInfo.lCardReaderIndex = -1;
            go(result == 1 ? TRANS_ST_ERROR : TRANS_ST_CARDCHECKS);
          } else {
            go(TRANS_ST_CARDCHECKS);
          }
        } else {
          // kUseStripe ends the loop as complete, and is returned as the result so the caller can
          // read the stripe.
          go(status == kUseStripe ? TRANS_ST_COMPLETE : TRANS_ST_ERROR);
        }
        break;
      }

      case TRANS_ST_EMVADDAMOUNT: {
        const TQVConnectionControl& control = offline_module::Control();
        std::string numeric;
        int32_t exponent = 0;
        TQVCardConfiguration& config = CardConfig();
        // The numeric currency code and exponent must be set before the amount is sent to the PIN
        // pad.
        if (config.GetIsoCurrencyCodeNumericAndExponent(
                parms.strOfflineConfigFileLocation, control.GetCurrentMerchantID(),
                control.GetCurrentClientID(), oTxInfo.strISOCode, numeric, exponent) != 0) {
          fail(config.lErrorCode(), config.strErrorMessage(), TRANS_ST_ERROR);
          break;
        }
        oExtraInfo.strIsoCurrCodeNumeric = numeric;
        oTxInfo.lCurrencyExponent = exponent;
        const int32_t status = HandleEmvRequestAndResponse(kEmvAddAmount, oTxInfo, oExtraInfo);
        result = status;
        if (status == 0) {
          if (clear_read) {
            oExtraInfo.lCardReaderIndex = -2;
            result = HandleEmvRequestAndResponse(kEmvAddAmount, oTxInfo, oExtraInfo);
            // The clear-text PAN from the second read is kept apart from the end-to-end card
            // number.
            oExtraInfo.strE2eeClearTextCardNumber = oTxInfo.strPAN;
            oExtraInfo.lCardReaderIndex = -1;
            go(result == 1 ? TRANS_ST_ABORTEMVTRANS : TRANS_ST_CARDCHECKS);
          } else {
            go(TRANS_ST_CARDCHECKS);
          }
        } else {
          // Any failure other than kUseStripe goes through the abort state so the PIN pad closes
          // the card.
          go(status == kUseStripe ? TRANS_ST_COMPLETE : TRANS_ST_ABORTEMVTRANS);
        }
        break;
      }

      case TRANS_ST_EMVPREONLINE: {
        const int32_t status = HandleEmvRequestAndResponse(kEmvPreOnline, oTxInfo, oExtraInfo);
        result = status;
        if (status == 0) {
          // A card the PIN pad no longer reads by its chip goes through the
          // card checks again.
          go(entry == QVTRANSINFO_DE_TAPPED || entry == QVTRANSINFO_DE_DIPPED
                 ? TRANS_ST_EMVCLOSECARD
                 : TRANS_ST_CARDCHECKS);
        } else if (status == kUseStripe || status == kAskPinBypass) {
          go(TRANS_ST_COMPLETE);
        } else {
          go(TRANS_ST_ABORTEMVTRANS);
        }
        break;
      }

      case TRANS_ST_EMVCLOSECARD: {
        // A failure to prepare still closes the card through the abort state.
        if (PrepareTransactionObjectForCloseCard(oTxInfo, oExtraInfo) != 0) {
          result = 1;
          go(TRANS_ST_ABORTEMVTRANS);
          break;
        }
        const int32_t before = entry;
        const int32_t status = HandleEmvRequestAndResponse(kEmvCloseCard, oTxInfo, oExtraInfo);
        result = status;
        if (status == 0) {
          // A dipped card that the close step turned into a swipe goes through the card checks
          // again instead of being completed as a chip transaction.
          if (entry == QVTRANSINFO_DE_SWIPED && before == QVTRANSINFO_DE_DIPPED) {
            go(TRANS_ST_CARDCHECKS);
          } else if (CompleteChippedTransaction(lRequestType, oTxInfo, oExtraInfo) == 0) {
            go(TRANS_ST_COMPLETE);
          } else {
            result = 1;
            go(TRANS_ST_ERROR);
          }
        } else {
          // kUseStripe and kFallForward end as complete with that code as the result; other
          // failures end in error without a further close.
          go(status == kUseStripe || status == kFallForward ? TRANS_ST_COMPLETE : TRANS_ST_ERROR);
        }
        break;
      }

      case TRANS_ST_EMVPINBYPASS: {
        // Run for what they set in the extra data (limits, flags); their
        // results decide nothing here.
        DoCardChecks(kAuthorisation, oTxInfo, oExtraInfo);
        DoTransactionChecks(kAuthorisation, oTxInfo, oExtraInfo);
        const int32_t status = HandleEmvRequestAndResponse(kEmvPinBypass, oTxInfo, oExtraInfo);
        result = status;
        if (status == 0) {
          // After a bypass a dipped card goes to the close step, any other entry to the card
          // checks.
          go(entry == QVTRANSINFO_DE_DIPPED ? TRANS_ST_EMVCLOSECARD : TRANS_ST_CARDCHECKS);
        } else {
          go(status == kUseStripe ? TRANS_ST_COMPLETE : TRANS_ST_ABORTEMVTRANS);
        }
        break;
      }

      case TRANS_ST_CARDCHECKS: {
        const int32_t before = entry;
        if (DoCardChecks(lRequestType, oTxInfo, oExtraInfo) != 0) {
          result = 1;
          // A failed check on a dipped card also closes it on the PIN pad.
          go(before == QVTRANSINFO_DE_DIPPED ? TRANS_ST_ABORTEMVTRANS : TRANS_ST_ERROR);
          break;
        }
        if (entry == QVTRANSINFO_DE_DIPPED && before != QVTRANSINFO_DE_DIPPED) {
          // The checks found that the swiped card is a chip card.
          switch (lRequestType) {
            case kCardEnquiry:
              // With bOfflineAutoAskForChip set the chip is opened at once; without it kReadChip
              // is returned so the caller asks for the chip.
              if (parms.bOfflineAutoAskForChip) {
                go(TRANS_ST_EMVOPENCARD);
              } else {
                result = kReadChip;
                go(TRANS_ST_COMPLETE);
              }
              break;
            case kOnlineCardEnquiry:
              result = kReadChip;
              go(TRANS_ST_COMPLETE);
              break;
            case kAuthorisation:
              if (parms.bOfflineAutoAskForChip) {
                go(TRANS_ST_TRANSCHECKS);
              } else {
                result = kReadChip;
                go(TRANS_ST_COMPLETE);
              }
              break;
            case kSave:
              // A save keeps the entry mode it came with and goes on to the transaction checks.
              oTxInfo.lDataEntry = static_cast<QVTRANSINFO_DATAENTRY>(before);
              go(TRANS_ST_TRANSCHECKS);
              break;
            default:
              fail(kUnknownState, kUnknownStateText, TRANS_ST_ERROR);
              break;
          }
          break;
        }
        switch (lRequestType) {
          case kCardEnquiry:
          case kOnlineCardEnquiry:
            if (GetCardEnquiryResponseData(oTxInfo, oExtraInfo) == 0) {
              result = 0;
              go(TRANS_ST_COMPLETE);
            } else {
              result = 1;
              go(before == QVTRANSINFO_DE_DIPPED ? TRANS_ST_ABORTEMVTRANS : TRANS_ST_ERROR);
            }
            break;
          case kAuthorisation:
          case kSave:
            go(TRANS_ST_TRANSCHECKS);
            break;
          default:
            fail(kUnknownState, kUnknownStateText, TRANS_ST_ERROR);
            break;
        }
        break;
      }

      case TRANS_ST_TRANSCHECKS: {
        result = DoTransactionChecks(lRequestType, oTxInfo, oExtraInfo);
        if (result != 0) {
          // Only a dipped authorisation goes through the abort state; other failures end at once.
          go(lRequestType == kAuthorisation && entry == QVTRANSINFO_DE_DIPPED
                 ? TRANS_ST_ABORTEMVTRANS
                 : TRANS_ST_ERROR);
        } else if (entry != QVTRANSINFO_DE_KEYED && entry != QVTRANSINFO_DE_SWIPED) {
          // Tapped and dipped authorisations go on to the PIN pad steps; other requests on a chip
          // entry complete here.
          if (lRequestType == kAuthorisation) {
            // A chip refund closes the card without a pre-online step.
            go(entry == QVTRANSINFO_DE_DIPPED && offline_module::IsRefund(oTxInfo.lTransactionType)
                   ? TRANS_ST_EMVCLOSECARD
                   : TRANS_ST_EMVPREONLINE);
          } else if (CompleteChippedTransaction(lRequestType, oTxInfo, oExtraInfo) == 0) {
            go(TRANS_ST_COMPLETE);
          } else {
            result = 1;
            go(TRANS_ST_ERROR);
          }
        } else if (CompleteNonChippedTransaction(lRequestType, oTxInfo, oExtraInfo) != 0) {
          result = 1;
          go(TRANS_ST_ERROR);
        } else {
          if (oExtraInfo.lTrueDataEntry == QVTRANSINFO_DE_DIPPED &&
              entry != QVTRANSINFO_DE_DIPPED) {
            // A chip card that went on from its stripe: the PIN pad closes
            // the card; its answer changes nothing.
            HandleEmvRequestAndResponse(kEmvCloseCard, oTxInfo, oExtraInfo);
          }
          // Keyed or swiped completion always ends with result 0.
          result = 0;
          go(TRANS_ST_COMPLETE);
        }
        break;
      }

      case TRANS_ST_ABORTEMVTRANS: {
        // The outcome is cleared, and the request always ends in error with result 1.
        oTxInfo.lResponseCode = QVTRANSINFO_RC_NONE;
        oTxInfo.lAuthSource = QVTRANSINFO_AS_OFFLINEDEVGEN;
        // The close card must not overwrite the error that led here.
        const int32_t code = lErrorCode_;
        const std::string text = strErrorMessage_;
        HandleEmvRequestAndResponse(kEmvCloseCard, oTxInfo, oExtraInfo);
        lErrorCode_ = code;
        strErrorMessage_ = text;
        result = 1;
        go(TRANS_ST_ERROR);
        break;
      }

      default:
        // An unexpected state ends the loop with kUnknownState.
        fail(kUnknownState, kUnknownStateText, TRANS_ST_ERROR);
        break;
    }
  }
  return result;
}

bool TQVOfflineTransaction::IsPetrolCardRange(QVClientTransInfo& oTxInfo) {
  // Only keyed and swiped entries can be checked; any other entry, or a failed lookup, returns
  // false with the error recorded.
  if (oTxInfo.lDataEntry != QVTRANSINFO_DE_KEYED && oTxInfo.lDataEntry != QVTRANSINFO_DE_SWIPED)
    return false;
  if (oTxInfo.lDataEntry == QVTRANSINFO_DE_SWIPED) {
    TQVSwipeData swipe;
    if (swipe.GetTrack2Data(oTxInfo.strTrack2Data) != 0) {
      SetError(swipe.lErrorCode(), swipe.strErrorMessage());
      return false;
    }
    // A swiped card's number and expiry date are overwritten from its track 2 data, even when the
    // card turns out not to be petrol.
    oTxInfo.strPAN = swipe.strCardNumber();
    oTxInfo.strExpiryDate = swipe.strExpiryDate();
  }
  const QVClientParms& parms = offline_module::Parms();
  const TQVConnectionControl& control = offline_module::Control();
  TQVCardConfiguration& config = CardConfig();
  if (config.GetCardInfo(parms.strOfflineConfigFileLocation, control.GetCurrentMerchantID(),
                         control.GetCurrentClientID(), oTxInfo.strPAN, "", false, false) != 0) {
    SetError(config.lErrorCode(), config.strErrorMessage());
    return false;
  }
  // Only the first card range record counts: with none the card is not petrol, and with one its
  // class must equal kPetrolCardClass.
  return config.GetRecordCount(CARDCFG_TBL_CARDRANGE) > 0 &&
         config.GetFieldValue(CARDCFG_TBL_CARDRANGE, CARDCFG_FLD_CARDCLASS, 0) == kPetrolCardClass;
}

}  // namespace qvclient
