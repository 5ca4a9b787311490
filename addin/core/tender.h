// TTender: the split tenders of one hook call. A fixed table of three
// tender records (index 0 to 2), each with its amounts in minor units, the
// payment client's transaction reference and authorisation code once it is
// authorised, and its state. Every transaction hook starts a new table with
// the whole amount in tender 0; the split-tender dialog divides it, the
// transaction window records each tender's outcome, and the result mapping
// and the retail host's hook read the totals of the authorised tenders.
//
// An index outside 0 to 2 changes nothing and reads 0 or the empty text.
//
// ConfirmTenders confirms the authorised tenders with the payment client,
// or cancels them, in a payment-client session of its own. Each tender
// remembers whether the payment client accepted its confirmation and its
// cancellation, so a second call sends only what is still missing and no
// tender is confirmed or cancelled twice.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ccaddin {

// The states of a tender. Only kTenderAuthorised counts in the totals.
enum TenderState : int32_t {
  kTenderNotInUse = 0,
  kTenderToBePaid = 1,
  kTenderDeclined = 2,
  // Authorised and accepted; awaits its confirmation.
  kTenderAuthorised = 3,
  kTenderCancelled = 4,
};

class TTender {
 public:
  static constexpr int32_t kTenderCount = 3;

  // The tender takes the three amounts (note the order: sale, gratuity,
  // cash), reference 0 and state kTenderToBePaid, and is neither confirmed
  // nor cancelled; its authorisation code is left as it was.
  void InitialiseTender(int32_t lIndex, int32_t lSaleAmount, int32_t lGratuityAmount,
                        int32_t lCashAmount);
  void UpdateCashAmount(int32_t lIndex, int32_t lCashAmount);
  void UpdateSaleAmount(int32_t lIndex, int32_t lSaleAmount);
  void UpdateTransRefNo(int32_t lIndex, int32_t lTransRefNo);
  void UpdateAuthCode(int32_t lIndex, const std::string& strAuthCode);
  void UpdateState(int32_t lIndex, int32_t lState);

  int32_t GetSaleAmount(int32_t lIndex) const;
  int32_t GetGratuityAmount(int32_t lIndex) const;
  int32_t GetCashAmount(int32_t lIndex) const;
  int32_t GetTransRefNo(int32_t lIndex) const;
  std::string GetAuthCode(int32_t lIndex) const;
  int32_t GetState(int32_t lIndex) const;
  // Whether the payment client accepted the tender's confirmation, or its
  // cancellation.
  bool IsTenderConfirmed(int32_t lIndex) const;
  bool IsTenderCancelled(int32_t lIndex) const;

  // Sends a confirmation (False) for each tender in state kTenderAuthorised
  // not yet confirmed, or a cancellation (True) for each one not yet
  // cancelled, confirmed ones included (a cancellation voids the
  // authorisation), in index order, as credit/debit transactions. The
  // session: a start, once more forced offline when it fails; the login of
  // the settings, and when it is refused a stop, a forced-offline start and
  // a second login; then the requests, the logout and the stop. States are
  // left as they are. 0 when afterwards every authorised tender is
  // confirmed (cancelled), and in operating mode 1, where the terminal
  // confirms and nothing is sent; 1 otherwise (no session, a request
  // refused).
  int32_t ConfirmTenders(bool bCancelTenders);

  // The sums over the tenders in state kTenderAuthorised. A sum beyond the
  // 32-bit range throws common::RuntimeFailure (kRuntimeOverflow), as the Long
  // arithmetic it stands for did.
  int32_t GetTotalCashAmount() const;
  int32_t GetTotalSaleAmount() const;
  int32_t GetTotalGratuityAmount() const;

 private:
  struct Tender {
    int32_t lSaleAmount = 0;
    int32_t lCashAmount = 0;
    int32_t lGratuityAmount = 0;
    int32_t lTransRefNo = 0;
    int32_t lState = kTenderNotInUse;
    std::string strAuthCode;
    bool bConfirmed = false;
    bool bCancelled = false;
  };

  Tender* At(int32_t lIndex);
  const Tender* At(int32_t lIndex) const;
  int32_t Total(int32_t Tender::*amount) const;
  // Whether every tender in state kTenderAuthorised has `done` set.
  bool AllAuthorised(bool Tender::*done) const;

  std::array<Tender, kTenderCount> tenders_{};
};

}  // namespace ccaddin
