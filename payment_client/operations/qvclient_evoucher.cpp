/*
 * Loads the e-voucher PAN list from an ini file in the configured directory and hands out its
 * entries by 1-based index, and looks up a merchant number and terminal id for a scheme.
 * FillEVoucherPANs must succeed before GetEVoucherInfo returns anything, since the latter reads
 * only entries_ and lNoPans_. Each method runs inside common::Guard and reports failures through
 * its own lErrorCode_ and strErrorMessage_, returning 1. QVClientSchemeInfo passes its lookup to
 * TQVCardConfiguration and copies that object's error on failure. Members lists each class's
 * methods and properties for callers that reach them by name.
 */
#include "payment_client/operations/qvclient_evoucher.h"

#include <utility>

#include "common/failure.h"
#include "common/file_system.h"
#include "common/kv_ini_file.h"
#include "common/mervasco_string.h"
#include "payment_client/cards/card_configuration.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/operations/request_frame.h"
#include "payment_client/record/payload/payload_failure.h"
#include "platform/format.h"

namespace qvclient {
namespace {

// Each PAN line must split into four fields: PAN, phone company, product and option.
constexpr int16_t kEntryFields = 4;

}  // namespace

// Sets the error and returns 1, so a failing step can end with return Fail(...).
int32_t QVClientEVoucher::Fail(int32_t code, std::string text) {
  lErrorCode_ = code;
  strErrorMessage_ = std::move(text);
  return 1;
}

int32_t QVClientEVoucher::FillEVoucherPANs() {
  return common::Guard(
      "QVClientEVoucher", "FillEVoucherPANs", lErrorCode_, strErrorMessage_, 1, [&]() -> int32_t {
        using namespace frame_errors;
        // The comms object is checked before RequireParms, so a client that was never started gets
        // this class's own error.
        if (!QVClient::gIsCommsObjectCreated()) return Fail(kNotStartedCode, kNotStartedText);
        const QVClientParms& parms = QVClient::RequireParms();
        common::TKvIniFile ini;
        ini.strIniFileDir = QVClient::gAddTrailingBackslash(parms.strConfigFileLocation);
        ini.strIniFileName = kFileName;
        // A missing file fails, while an existing file without a count succeeds below with nothing
        // loaded.
        if (!common::FileSystem().FileExists(ini.strIniFileDir + std::string(kFileName)))
          return Fail(kNoFileCode, std::string(kNoFileText));

        // One read of the file: the count and its lines belong together.
        const platform::IniSnapshot file = ini.GetINISnapshot();
        const std::string stored(file.Find(kSection, kCountKey).value_or(""));
        const int32_t n = common::MervascoString::SafeCLng(stored);
        // A count below 1 returns success without touching entries_ or lNoPans_, so a list loaded
        // earlier stays in use.
        if (n < 1) return 0;

        // A new list, which replaces the old one only once every line is read.
        std::vector<Entry> entries;
        // Keys run from 1 to n, each made with kLineKeyFormat. For a count of 3, three keys are
        // read from the same snapshot.
        for (int32_t i = 1; i <= n; ++i) {
          const std::string key = platform::FormatText(kLineKeyFormat, i);
          const std::string line(file.Find(kSection, key).value_or(""));
          // A missing or empty line fails with its number. Only the local list has been filled, so
          // the stored entries are kept.
          if (line.empty()) return Fail(kNoLineCode, platform::FormatText(kNoLineFormat, i));
          std::vector<std::string> fields;
          // The same failure is given for both kinds of split failure, since the line number is
          // added only in the Fail text.
          const PayloadFailure bad{kBadLineCode, {}};
          if (SplitPayload(line, kEntryFields, bad, bad, fields))
            return Fail(kBadLineCode, platform::FormatText(kBadLineFormat, i));
          entries.push_back({fields[0], fields[1], fields[2], fields[3]});
        }
        // Reached only when every line has split, so entries_ and lNoPans_ always change together.
        entries_ = std::move(entries);
        lNoPans_ = n;

        // The count goes back as the number it was read as ("03" becomes
        // "3"); a file that holds it already is left alone. A failed write
        // leaves the file as it was and does not fail the call.
        const std::string count_text = std::to_string(n);
        if (stored != count_text)
          ini.UpdateINI([&](const platform::IniSnapshot& current, platform::IniChanges& changes) {
            const std::optional<std::string_view> now = current.Find(kSection, kCountKey);
            if (now && *now == count_text) return true;
            return changes.Set(kSection, kCountKey, count_text);
          });
        return 0;
      });
}

int32_t QVClientEVoucher::GetEVoucherInfo(int32_t lIndex, std::string& strPAN,
                                          std::string& strPhoneCompany, std::string& strProduct,
                                          std::string& strOption) {
  return common::Guard("QVClientEVoucher", "GetEVoucherInfo", lErrorCode_, strErrorMessage_, 1,
                       [&]() -> int32_t {
                         // Valid indexes run from 1 to the last loaded count. Before any load,
                         // lNoPans_ is 0 and every index fails.
                         if (lIndex < 1 || lIndex > lNoPans_)
                           return Fail(kNoLineCode, platform::FormatText(kNoLineFormat, lIndex));
                         // The index is converted to 0-based, and at() adds a bounds check against
                         // the list itself.
                         const Entry& entry = entries_.at(static_cast<size_t>(lIndex) - 1);
                         strPAN = entry[0];
                         strPhoneCompany = entry[1];
                         strProduct = entry[2];
                         strOption = entry[3];
                         return 0;
                       });
}

const platform::automation::MemberTable<QVClientEVoucher>& QVClientEVoucher::Members() {
  using namespace platform::automation;
  using C = QVClientEVoucher;
  static const MemberTable<C> table = {
      Method<&C::FillEVoucherPANs>("FillEVoucherPANs"),
      Method<&C::GetEVoucherInfo>("GetEVoucherInfo"),
      ReadOnly<&C::lNoPans>("lNoPans"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

int32_t QVClientSchemeInfo::GetMidAndTidForScheme(const std::string& strOfflineConfigFileLoc,
                                                  const std::string& strMerchantID,
                                                  const std::string& strClientID,
                                                  const std::string& strScheme) {
  return common::Guard(
      "QVClientSchemeInfo", "GetMidAndTidForScheme", lErrorCode_, strErrorMessage_, 1,
      [&]() -> int32_t {
        TQVCardConfiguration configuration;
        std::string merchant_number, terminal_id;
        // On failure the configuration's own code and text are copied, and the merchant number and
        // terminal id from an earlier call are kept.
        if (configuration.GetMerchantNoAndTid(strOfflineConfigFileLoc, strMerchantID, strClientID,
                                              strScheme, merchant_number, terminal_id) != 0) {
          lErrorCode_ = configuration.lErrorCode();
          strErrorMessage_ = configuration.strErrorMessage();
          return 1;
        }
        // The outputs are replaced only after a successful lookup.
        strMerchantNumber_ = std::move(merchant_number);
        strTerminalID_ = std::move(terminal_id);
        return 0;
      });
}

const platform::automation::MemberTable<QVClientSchemeInfo>& QVClientSchemeInfo::Members() {
  using namespace platform::automation;
  using C = QVClientSchemeInfo;
  static const MemberTable<C> table = {
      Method<&C::GetMidAndTidForScheme>("GetMidAndTidForScheme"),
      ReadOnly<&C::strErrorMessage>("strErrorMessage"),
      ReadOnly<&C::strMerchantNumber>("strMerchantNumber"),
      ReadOnly<&C::strTerminalID>("strTerminalID"),
      ReadOnly<&C::lErrorCode>("lErrorCode"),
  };
  return table;
}

}  // namespace qvclient
