// TQVOfflineTransaction: local authorisation code, storing decided
// transactions in the offline transaction file and the cumulative offline
// amounts of a card.
#include <limits>
#include <set>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "common/qvclient_log.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/connection_control.h"
#include "payment_client/link/key_exchange.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/offline/offline_seq_no.h"
#include "payment_client/offline/offline_transaction.h"
#include "payment_client/offline/offline_transaction_module.h"
#include "payment_client/offline/pan_hash.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/record/payload/payload_packet.h"
#include "platform/format.h"
#include "platform/path.h"

namespace qvclient {

namespace {

// The payload type of a record in the offline transaction file, the same type ReferenceOf reads
// records as.
constexpr int32_t kOfflineRecord = 4;
// The payload type of the PIN pad's answer to a save.
constexpr int32_t kSaveResponse = 7;
// The payload type of a transaction saved into the PIN pad's own store.
constexpr int32_t kStoredSaveRequest = 24;
// The save exchange with the PIN entry device, and the index of its time-out
// setting.
constexpr int32_t kSavePacket = 49;
constexpr int32_t kSaveTransactionTimeout = 14;

}  // namespace

// Clients whose ID ends with the no-store suffix are never saved. An ID shorter than three
// characters never matches.
bool IsNoStoreClient(const std::string& client_id) {
  return client_id.size() >= 3 && client_id.ends_with(TQVOfflineTransaction::kNoStoreClientSuffix);
}

void TQVOfflineTransaction::SetError(int32_t code, std::string_view message) {
  lErrorCode_ = code;
  strErrorMessage_ = std::string(message);
}

// Builds a five-digit code from the last four digits of cash + sale + gratuity + reference,
// followed by a check digit in which the second and fourth digits are doubled. For example,
// amounts 1000, 234 and 0 with reference 12 give 1246. The products 1, 4, 4 and 12 make "14412",
// whose digit sum is 12, so the check digit is 8 and the code is 12468.
std::string TQVOfflineTransaction::GenerateLocalAuthCode(const QVClientTransInfo& oTxInfo) {
  using common::MervascoString::SafeCLng;
  const int64_t sum = int64_t{SafeCLng(oTxInfo.strCashAmount)} + SafeCLng(oTxInfo.strSaleAmount) +
                      SafeCLng(oTxInfo.strGratuity) + oTxInfo.lTransRefNo;
  // The sum is taken in 64 bits, so a total outside the 32-bit range throws instead of wrapping. A
  // negative total throws as a type mismatch.
  if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min()) {
    throw common::RuntimeFailure(common::kRuntimeOverflow);
  }
  if (sum < 0) throw common::RuntimeFailure(common::kRuntimeTypeMismatch);
  std::string s = std::to_string(sum);
  // Longer sums keep their last four digits, so 123456 gives 3456. Shorter ones are zero-padded,
  // so 57 gives 0057.
  if (s.size() >= 4) {
    s = s.substr(s.size() - 4);
  } else {
    s.insert(0, 4 - s.size(), '0');
  }
  std::string products;
  for (size_t i = 0; i < 4; ++i) {
    // A doubled digit of 5 or more gives two characters, and each is added separately below.
    const int digit = s[i] - '0';
    products += std::to_string(i % 2 == 1 ? digit * 2 : digit);
  }
  int digit_sum = 0;
  for (char c : products) digit_sum += c - '0';
  // The check digit brings the digit sum up to a multiple of ten; a sum already on a multiple
  // gives 0.
  const int check = digit_sum % 10 == 0 ? 0 : 10 - digit_sum % 10;
  return s + static_cast<char>('0' + check);
}

// Returns quietly when no parameters are loaded, where Parms() would throw. The settings are
// initialised through a temporary object.
void TQVOfflineTransaction::InitialiseOfflineSeqNo() {
  const QVClientParms* parms = QVClient::State().oParms.get();
  if (parms == nullptr) return;
  TQVClientOfflineSeqNo().InitialiseOfflineSeqNoSettings(parms->strConfigFileLocation);
}

// An empty PAN gives an empty hash, which matches no record in GetCumulativeOfflineAmount.
// Otherwise the hash key is loaded for the resolved offline file location on every call, and a
// load failure throws with its reason.
std::string TQVOfflineTransaction::HashOf(const std::string& pan) {
  if (pan.empty()) return {};
  const QVClientParms& parms = offline_module::Parms();
  std::string key;
  std::string reason;
  if (!LoadPanHashKey(platform::ResolvePath(parms.strOfflineTransFileLocation), key, reason)) {
    throw common::RuntimeFailure(reason);
  }
  return PanHash(key, pan);
}

// Stores a decided transaction either in the PIN pad's own store or in the offline file. It
// returns 0 without storing for no-store clients and for any response other than authorised,
// referred or declined.
int32_t TQVOfflineTransaction::SaveTransactionToFile(QVClientTransInfo& oTxInfo,
                                                     TQVExtraPacketData& oExtraInfo) {
  return common::Guard(
      offline_module::kClass, "SaveTransactionToFile", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const QVClientParms& parms = offline_module::Parms();
        const TQVConnectionControl& control = offline_module::Control();
        const std::string client = control.GetCurrentClientID();
        if (IsNoStoreClient(client)) return 0;
        const QVTRANSINFO_RESPONSECODE decided = oTxInfo.lResponseCode;
        if (decided != QVTRANSINFO_RC_AUTHORISED && decided != QVTRANSINFO_RC_REFERRED &&
            decided != QVTRANSINFO_RC_DECLINED) {
          return 0;
        }
        const std::string merchant = control.GetCurrentMerchantID();
        oExtraInfo.strMerchantID = merchant;
        oExtraInfo.strClientID = client;
        // With offline confirmation on, an authorised transaction is stored as unconfirmed. The
        // decided response is put back only on success, so after a failure the caller sees
        // UNCONFIRMED.
        if (decided == QVTRANSINFO_RC_AUTHORISED && parms.bOfflineConfirmTransaction) {
          oTxInfo.lResponseCode = QVTRANSINFO_RC_UNCONFIRMED;
        }
        TQVPayLoadPacket payload;
        std::string record;
        if (parms.bStoreOfflineTxsOnPed) {
          if (payload.BuildPacket(kStoredSaveRequest, oTxInfo, record, &oExtraInfo) != 0) {
            SetError(payload.lErrorCode(), payload.strErrorMessage());
            return 1;
          }
          if (SaveTransactionToDevice(record, oTxInfo) != 0) return 1;
          oTxInfo.lResponseCode = decided;
          return 0;
        }
        // The file record carries only a hash of the PAN, and GetCumulativeOfflineAmount finds a
        // card's records by that hash.
        oExtraInfo.strStoredPanHash = HashOf(oTxInfo.strPAN);
        if (payload.BuildPacket(kOfflineRecord, oTxInfo, record, &oExtraInfo) != 0) {
          SetError(payload.lErrorCode(), payload.strErrorMessage());
          return 1;
        }
        const int32_t reference = oTxInfo.lTransRefNo;
        TQVTransactionFile file;
        // The matcher picks out stored records with the same merchant, client and reference. The
        // backup file is used only when a backup location is set.
        if (file.AddUniqueTransaction(
                parms.strOfflineTransFileLocation, !parms.strOfflineBackupTransFileLocation.empty(),
                parms.strOfflineBackupTransFileLocation, parms.bOfflineEncryptTransFile, record,
                offline_module::SameIdentity(merchant, client, reference)) != 0) {
          SetError(file.lErrorCode(), file.strErrorMessage());
          // A duplicate is also written to the log; other file errors are only recorded.
          if (lErrorCode_ == TQVTransactionFile::kDuplicate) offline_module::LogError(*this);
          return 1;
        }
        oTxInfo.lResponseCode = decided;
        return 0;
      });
}

// Returns 0 when the next offline sequence number is not used by a stored record of this merchant
// and client. Storage on the PIN pad, a missing file, or a file that fails to open all count as
// free. Records of other tills and records that do not parse are ignored.
int32_t TQVOfflineTransaction::CheckSequenceNumberFree() {
  return common::Guard(
      offline_module::kClass, "CheckSequenceNumberFree", lErrorCode_, strErrorMessage_, int32_t{1},
      [&]() -> int32_t {
        const QVClientParms& parms = offline_module::Parms();
        if (parms.bStoreOfflineTxsOnPed) return 0;
        const TQVConnectionControl& control = offline_module::Control();
        const std::string& folder = parms.strConfigFileLocation;
        TQVClientOfflineSeqNo seq_no;
        seq_no.InitialiseOfflineSeqNoSettings(folder);
        const int32_t reference = seq_no.GetOfflineSequenceNumber(folder);
        TQVTransactionFile file;
        if (!file.DoesTransactionFileExist(parms.strOfflineTransFileLocation)) return 0;
        int32_t count = 0;
        if (file.OpenTransactionFile(parms.strOfflineTransFileLocation, true, count) != 0) return 0;
        // The numbers this till's stored transactions hold.
        std::set<int32_t> used;
        for (int32_t i = 0; i < count; ++i) {
          std::string record;
          // A read failure ends the scan early, and only the numbers read so far are checked.
          if (file.GetNextRecord(record, parms.bOfflineEncryptTransFile) != 0) break;
          if (const auto stored = offline_module::ReferenceOf(
                  record, control.GetCurrentMerchantID(), control.GetCurrentClientID()))
            used.insert(*stored);
        }
        file.CloseTransactionFile();
        if (!used.count(reference)) return 0;
        // A transaction stored without its number advanced (the writer died
        // between the two): the number moves past what is stored.
        int32_t from = 0;
        int32_t to = 0;
        // MovePastUsedNumbers reports the range it moved through in `from` and `to` for the log
        // line. When it does not move, the number is read again and checked once more.
        if (seq_no.MovePastUsedNumbers(folder, used, from, to)) {
          if (auto& log = QVClient::State().oLog)
            log->Logit(platform::FormatText(kSequenceRepairedLine, from, to), true);
          return 0;
        }
        if (!used.count(seq_no.GetOfflineSequenceNumber(folder))) return 0;  // moved by another
        // The number is still taken, so it is reported and logged as a duplicate.
        SetError(TQVTransactionFile::kDuplicate, TQVTransactionFile::kDuplicateText);
        offline_module::LogError(*this);
        return 1;
      });
}

// Sends the record to the PIN pad and accepts only a kSavePacket answer. Errors from building or
// exchanging come back through `code` and `text`. The answer is broken out into oTxInfo with a
// throwaway extra data object.
int32_t TQVOfflineTransaction::SaveTransactionToDevice(const std::string& strPayload,
                                                       QVClientTransInfo& oTxInfo) {
  return common::Guard(offline_module::kClass, "SaveTransactionToDevice", lErrorCode_,
                       strErrorMessage_, int32_t{1}, [&]() -> int32_t {
                         const TQVConnectionControl& control = offline_module::Control();
                         int32_t code = 0;
                         std::string text;
                         std::string packet;
                         std::string answer;
                         if (key_exchange::BuildRequest(kSavePacket, control.GetCurrentClientID(),
                                                        control.GetCurrentMerchantID(), strPayload,
                                                        packet, code, text) != 0 ||
                             key_exchange::Exchange(kSavePacket, kSaveTransactionTimeout, packet,
                                                    true, kSavePacket, answer, code, text) != 0) {
                           SetError(code, text);
                           return 1;
                         }
                         TQVExtraPacketData fresh;
                         TQVPayLoadPacket payload;
                         if (payload.BreakOutPacket(kSaveResponse, oTxInfo, answer, &fresh) != 0) {
                           SetError(payload.lErrorCode(), payload.strErrorMessage());
                           return 1;
                         }
                         return 0;
                       });
}

// Totals sale and cash over this card's authorised records in the offline file. The totals are
// zeroed first, so they read 0 after a failure or when the file is missing.
int32_t TQVOfflineTransaction::GetCumulativeOfflineAmount(const std::string& strPAN,
                                                          int32_t& lSaleTotal,
                                                          int32_t& lCashTotal) {
  lSaleTotal = 0;
  lCashTotal = 0;
  return common::Guard(offline_module::kClass, "GetCumulativeOfflineAmount", lErrorCode_,
                       strErrorMessage_, int32_t{1}, [&]() -> int32_t {
                         const QVClientParms& parms = offline_module::Parms();
                         const TQVConnectionControl& control = offline_module::Control();
                         TQVTransactionFile file;
                         if (!file.DoesTransactionFileExist(parms.strOfflineTransFileLocation))
                           return 0;
                         const std::string hash = HashOf(strPAN);
                         int64_t sale = 0;
                         int64_t cash = 0;
                         const int32_t result = ForEachRecord(
                             control.GetCurrentClientID(),
                             [&](QVClientTransInfo& t, TQVExtraPacketData& extra) {
                               if (hash.empty() || extra.strStoredPanHash != hash ||
                                   t.lResponseCode != QVTRANSINFO_RC_AUTHORISED) {
                                 return true;
                               }
                               // An authorised record of this card from any other authorisation
                               // source resets both totals. Only offline records after it, in the
                               // order ForEachRecord gives, count: offline 1000, then an online
                               // record, then offline 500 gives a sale total of 500.
                               if (t.lAuthSource != QVTRANSINFO_AS_OFFLINEDEVGEN) {
                                 sale = 0;
                                 cash = 0;
                                 return true;
                               }
                               // Only sales, sales with cash and cash advances add to the totals;
                               // refunds and other types add nothing.
                               if (t.lTransactionType == QVTRANSINFO_TT_SALE ||
                                   t.lTransactionType == QVTRANSINFO_TT_SWC ||
                                   t.lTransactionType == QVTRANSINFO_TT_CASHADV) {
                                 sale += common::MervascoString::SafeCLng(t.strSaleAmount);
                                 cash += common::MervascoString::SafeCLng(t.strCashAmount);
                                 // The running totals are 64-bit, so passing the 32-bit range
                                 // throws instead of wrapping before the totals are narrowed
                                 // below.
                                 if (sale > std::numeric_limits<int32_t>::max() ||
                                     cash > std::numeric_limits<int32_t>::max() ||
                                     sale < std::numeric_limits<int32_t>::min() ||
                                     cash < std::numeric_limits<int32_t>::min()) {
                                   throw common::RuntimeFailure(common::kRuntimeOverflow);
                                 }
                               }
                               return true;
                             });
                         // A failed read of the file leaves both totals at 0.
                         if (result != 0) return 1;
                         lSaleTotal = static_cast<int32_t>(sale);
                         lCashTotal = static_cast<int32_t>(cash);
                         return 0;
                       });
}

}  // namespace qvclient
