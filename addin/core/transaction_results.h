// Filling the information classes (module CreditCardCommon): the till
// details from the retail host's session, the copy of the window's
// transaction record in the shared state, and the caller's
// TTransactionInfo from that copy (attended hooks) or from a record the
// non-GUI hook hands over.
//
// Each stops quietly at the first failure (a host member that does not
// exist, a missing object): what was written before it stays written,
// nothing after it is written, and the caller is not told.
#pragma once

#include <cstdint>
#include <memory>

#include "addin/core/transaction_info.h"
#include "addin/settings/till_information.h"
#include "payment_client/qvclient.h"
#include "platform/automation/dispatch.h"

namespace ccaddin::CreditCardCommon {

// Fills `oTillInfo` from the session's Configuration (store name, address,
// phone) and Register (till number), reached by member name. Address lines
// 1 and 2 and the phone are written only when the host's text is not
// empty; line 3 is "<town>, <state> <postcode>", or the town alone when the
// state is empty, and is left alone when the town is empty. The store
// number becomes empty; the receipt number is not touched.
void GetHostTillInformation(TTillInformation& oTillInfo,
                            const std::shared_ptr<platform::automation::Dispatch>& oSession);

// Replaces the shared oQvTransInfo by a new record holding 21 properties
// of `oSourceTransInfo` (card number and expiry, response and cancelled
// flag, chip application, verification, authorisation code and reference,
// amounts, merchant and terminal, currency, entry, scheme, class,
// odometer, registration, token).
void CopyTransInfo(const qvclient::QVClientTransInfo& oSourceTransInfo);

// The result fields an attended hook clears at its start, in its order:
// response code, authorisation code, reference, cashback, the card's first
// six and last four digits, scheme, chip application label and id,
// merchant number, terminal id, currency, verification and entry method.
void ClearTransactionInfo(TTransactionInfo& oTransInfo);

// Maps the shared oQvTransInfo into `oTransInfo`. `lTenderIndex` -1 takes
// the authorisation code and reference of the record and the cash of all
// authorised tenders; 0 to 2 takes those of that tender of oTender.
// Nothing is written when there is no oQvTransInfo. A referred record
// leaves the response code (and the fields that depend on it) alone.
void SetTransactionInfoResult(TTransactionInfo& oTransInfo, int32_t lTenderIndex);

// The non-GUI hook's mapping of `oQvRecord`: as SetTransactionInfoResult
// with index -1 and no tenders (no cashback), a referred record giving
// TRANSINFO_RC_REFERRED; the token, customer receipt and fuel products are
// left alone.
void SetNonGuiTransactionInfoResult(const qvclient::QVClientTransInfo& oQvRecord,
                                    TTransactionInfo& oTransInfo);

}  // namespace ccaddin::CreditCardCommon
