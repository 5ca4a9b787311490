/*
 * Keeps a fixed table of three tender records. Every setter and getter that takes an index goes
 * through At, so an index outside 0 to 2 changes nothing and reads as 0, false or empty text. The
 * totals pick one amount field through a member pointer, add it up over the authorised tenders in
 * 64 bits, and throw when the sum leaves the 32-bit range. ConfirmTenders opens its own
 * payment-client session. For each authorised tender whose done-flag is still clear it sends a
 * confirmation or a cancellation, sets that flag when the client returns 0, and at the end reports
 * whether any authorised tender is still without it.
 */
#include "addin/core/tender.h"

#include <vector>

#include "addin/settings/settings_copies.h"
#include "common/failure.h"
#include "payment_client/qvclient.h"

namespace ccaddin {

// The range test runs before the cast and stops at the first false part, so a negative index never
// reaches static_cast<size_t>; -1 and 3 both give nullptr.
TTender::Tender* TTender::At(int32_t lIndex) {
  return lIndex >= 0 && lIndex < kTenderCount ? &tenders_[static_cast<size_t>(lIndex)] : nullptr;
}

const TTender::Tender* TTender::At(int32_t lIndex) const {
  return lIndex >= 0 && lIndex < kTenderCount ? &tenders_[static_cast<size_t>(lIndex)] : nullptr;
}

void TTender::InitialiseTender(int32_t lIndex, int32_t lSaleAmount, int32_t lGratuityAmount,
                               int32_t lCashAmount) {
  // Clearing both done-flags lets ConfirmTenders send for this slot again once a new table is
  // started; a flag left over from an earlier call would make it skip the tender.
  if (Tender* t = At(lIndex)) {
    t->lSaleAmount = lSaleAmount;
    t->lGratuityAmount = lGratuityAmount;
    t->lCashAmount = lCashAmount;
    t->lTransRefNo = 0;
    t->lState = kTenderToBePaid;
    t->bConfirmed = false;
    t->bCancelled = false;
  }
}

void TTender::UpdateCashAmount(int32_t lIndex, int32_t lCashAmount) {
  if (Tender* t = At(lIndex)) t->lCashAmount = lCashAmount;
}

void TTender::UpdateSaleAmount(int32_t lIndex, int32_t lSaleAmount) {
  if (Tender* t = At(lIndex)) t->lSaleAmount = lSaleAmount;
}

void TTender::UpdateTransRefNo(int32_t lIndex, int32_t lTransRefNo) {
  if (Tender* t = At(lIndex)) t->lTransRefNo = lTransRefNo;
}

void TTender::UpdateAuthCode(int32_t lIndex, const std::string& strAuthCode) {
  if (Tender* t = At(lIndex)) t->strAuthCode = strAuthCode;
}

void TTender::UpdateState(int32_t lIndex, int32_t lState) {
  if (Tender* t = At(lIndex)) t->lState = lState;
}

int32_t TTender::GetSaleAmount(int32_t lIndex) const {
  const Tender* t = At(lIndex);
  return t ? t->lSaleAmount : 0;
}

int32_t TTender::GetGratuityAmount(int32_t lIndex) const {
  const Tender* t = At(lIndex);
  return t ? t->lGratuityAmount : 0;
}

int32_t TTender::GetCashAmount(int32_t lIndex) const {
  const Tender* t = At(lIndex);
  return t ? t->lCashAmount : 0;
}

int32_t TTender::GetTransRefNo(int32_t lIndex) const {
  const Tender* t = At(lIndex);
  return t ? t->lTransRefNo : 0;
}

std::string TTender::GetAuthCode(int32_t lIndex) const {
  const Tender* t = At(lIndex);
  return t ? t->strAuthCode : std::string();
}

int32_t TTender::GetState(int32_t lIndex) const {
  const Tender* t = At(lIndex);
  return t ? t->lState : 0;
}

bool TTender::IsTenderConfirmed(int32_t lIndex) const {
  const Tender* t = At(lIndex);
  return t && t->bConfirmed;
}

bool TTender::IsTenderCancelled(int32_t lIndex) const {
  const Tender* t = At(lIndex);
  return t && t->bCancelled;
}

// Tenders in any other state are ignored, so a table with no authorised tender gives true;
// ConfirmTenders uses this both to skip the session and as its final answer.
bool TTender::AllAuthorised(bool Tender::*done) const {
  for (const Tender& t : tenders_)
    if (t.lState == kTenderAuthorised && !(t.*done)) return false;
  return true;
}

int32_t TTender::ConfirmTenders(bool bCancelTenders) {
  using namespace qvclient;
  constexpr int32_t kTerminalConfirms = 1;
  // One member pointer decides which flag the loop tests and sets, so confirming and cancelling
  // share the same code; a cancelling run ignores bConfirmed, so tenders already confirmed are
  // cancelled as well.
  bool Tender::*const done = bCancelTenders ? &Tender::bCancelled : &Tender::bConfirmed;
  try {
    const AddinSettings& settings = CreditCardCommon::Settings();
    // Returns before any session object is started, so in mode 1, or when nothing is left to send,
    // the client is not called.
    if (settings.lOperatingMode == kTerminalConfirms || AllAuthorised(done)) return 0;

    QVClientSession session;
    QVClientLogin login;
    QVClientConfirmTransaction confirm;
    QVClientParms parms;
    parms.SetSettingsFromConfigFile(settings.strConfigFileLocation, settings.strConfigFileName);
    // The second StartClient, with true as its second argument, runs only when the first one
    // reports kError; when both fail the result is 1 and no login is tried.
    if (session.StartClient(parms, false, false) == QVClientSession::kError &&
        session.StartClient(parms, true, false) == QVClientSession::kError)
      return 1;
    const auto log_in = [&] {
      return login.Login(settings.strQuorvaneMerchantId, settings.strQuorvaneClientId,
                         settings.strQuorvanePassword, QVSESSION_CT_COMINTEGRATED);
    };
    // After a refused login the loop below runs whatever the second login returns; a request the
    // client refuses leaves its tender's flag clear, so the final check gives 1.
    if (log_in() != QVLOGIN_LR_LOGGEDIN) {
      session.StopClient();
      session.StartClient(parms, true, false);
      log_in();
    }
    const QVCONFIRMTRANS_CONFIRMTYPE type =
        bCancelTenders ? QVCONFRIMTRANS_CT_CANCEL : QVCONFIRMTRANS_CT_AUTHORISE;
    // Walks the tenders in index order and skips any tender already marked done, so a repeated
    // call sends only the missing ones.
    for (Tender& t : tenders_) {
      if (t.lState != kTenderAuthorised || t.*done) continue;
      QVClientTransInfo record;
      if (confirm.ConfirmTransaction(settings.strQuorvaneClientId, t.lTransRefNo, type,
                                     t.strAuthCode, true, record,
                                     QVCONFIRMTRANS_CC_CREDITDEBIT) == 0)
        t.*done = true;
    }
    login.Logout();
    session.StopClient();
    // Checked over the whole table rather than per request, so tenders that were done before this
    // call count as well.
    return AllAuthorised(done) ? 0 : 1;
  } catch (...) {
    // Any exception, from Settings or from the client, gives 1; flags set before it stay set.
    return 1;
  }
}

int32_t TTender::Total(int32_t Tender::*amount) const {
  // The 64-bit sum cannot wrap while three int32_t values are added. For example, two tenders of
  // INT32_MAX give 4294967294, which is above INT32_MAX and throws instead of coming back as a
  // negative number.
  int64_t total = 0;
  for (const Tender& t : tenders_)
    if (t.lState == kTenderAuthorised) total += t.*amount;
  if (total < INT32_MIN || total > INT32_MAX)
    throw common::RuntimeFailure(common::kRuntimeOverflow);
  return static_cast<int32_t>(total);
}

int32_t TTender::GetTotalCashAmount() const {
  return Total(&Tender::lCashAmount);
}

int32_t TTender::GetTotalSaleAmount() const {
  return Total(&Tender::lSaleAmount);
}

int32_t TTender::GetTotalGratuityAmount() const {
  return Total(&Tender::lGratuityAmount);
}

}  // namespace ccaddin
