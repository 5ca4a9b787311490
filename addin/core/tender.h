// TTender: the split tenders of one hook call. A fixed table of three
// tender records (index 0 to 2), each with its amounts in minor units, the
// payment client's transaction reference and authorisation code once it is
// authorised, and its state. Every transaction hook starts a new table with
// the whole amount in tender 0; the split-tender dialog divides it, the
// transaction window records each tender's outcome, and the result mapping
// and the retail host's hook read the totals of the authorised tenders.
//
// An index outside 0 to 2 changes nothing and reads 0 or the empty text.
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
  // cash), reference 0 and state kTenderToBePaid; its authorisation code
  // is left as it was.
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
  };

  Tender* At(int32_t lIndex);
  const Tender* At(int32_t lIndex) const;
  int32_t Total(int32_t Tender::*amount) const;

  std::array<Tender, kTenderCount> tenders_{};
};

}  // namespace ccaddin
