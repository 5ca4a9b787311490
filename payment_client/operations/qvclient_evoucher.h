// Answers from local files, without traffic to the switch and without log
// lines:
// - QVClientEVoucher reads the e-voucher card numbers with their phone
//   company, product and option from "evoucher.ini" in the folder of the
//   client configuration;
// - QVClientSchemeInfo looks up, in a merchant's and client's offline card
//   configuration, the merchant number and terminal id that the acquirer
//   gave a card scheme.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/member_table.h"

namespace qvclient {

class QVClientEVoucher {
 public:
  static constexpr std::string_view kFileName = "evoucher.ini";
  static constexpr std::string_view kSection = "EVOUCHER INFO";
  static constexpr std::string_view kCountKey = "NumPANs";
  static constexpr std::string_view kLineKeyFormat = "EVoucherInfo{}";

  static constexpr int32_t kNoFileCode = 30249;
  static constexpr std::string_view kNoFileText = "EVoucher configuration file not found";
  static constexpr int32_t kNoLineCode = 30210;
  static constexpr std::string_view kNoLineFormat = "Error getting EVoucher info line {}";
  static constexpr int32_t kBadLineCode = 30211;
  static constexpr std::string_view kBadLineFormat = "Invalid EVoucher info line {}";

  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientEVoucher>& Members();

  // Loads the entries: 0, or 1 with the error set and the last good fill
  // kept whole.
  int32_t FillEVoucherPANs();
  // Copies the entry lIndex (from 1): 0, or 1 with the error set.
  int32_t GetEVoucherInfo(int32_t lIndex, std::string& strPAN, std::string& strPhoneCompany,
                          std::string& strProduct, std::string& strOption);

  int32_t lNoPans() const { return lNoPans_; }
  const std::string& strErrorMessage() const { return strErrorMessage_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  // PAN, phone company, product, option.
  using Entry = std::array<std::string, 4>;

  int32_t Fail(int32_t code, std::string text);

  int32_t lNoPans_ = 0;
  std::string strErrorMessage_;
  int32_t lErrorCode_ = 0;
  std::vector<Entry> entries_;
};

class QVClientSchemeInfo {
 public:
  // The members reached late bound, in type-library order.
  static const platform::automation::MemberTable<QVClientSchemeInfo>& Members();

  // Looks the scheme up in the offline card configuration of the merchant
  // and client in strOfflineConfigFileLoc: 0 (the results set; empty when
  // the scheme has no acquirer), or 1 with the card configuration's error.
  // Needs no started client.
  int32_t GetMidAndTidForScheme(const std::string& strOfflineConfigFileLoc,
                                const std::string& strMerchantID, const std::string& strClientID,
                                const std::string& strScheme);

  const std::string& strErrorMessage() const { return strErrorMessage_; }
  const std::string& strMerchantNumber() const { return strMerchantNumber_; }
  const std::string& strTerminalID() const { return strTerminalID_; }
  int32_t lErrorCode() const { return lErrorCode_; }

 private:
  std::string strErrorMessage_;
  std::string strMerchantNumber_;
  std::string strTerminalID_;
  int32_t lErrorCode_ = 0;
};

}  // namespace qvclient
