// Test support of the offline processing: the stored records of the offline
// transaction file, and an offline card configuration.
//
// The card configuration: one Visa range (class "C") and one
// petrol range (class "P"), each with its scheme rules and card type, limits
// in pounds, one acquirer for every scheme, and an EMV application for the
// simulated PIN pad's chip card. A test changes the records it is about and
// writes the file.
//
// The Visa limits: floor 5000, standin floor 1000, cash floor 0, standin
// cash floor 500, maximum 10000, maximum cash 2000.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payment_client/cards/card_config_test_file.h"
#include "payment_client/cards/fuel_cfg_testing.h"
#include "payment_client/offline/transaction_file.h"
#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/trans_info.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {

// The records of the offline transaction file in `folder`, in file order
// (deciphered with `decrypt`); none when there is no file.
inline std::vector<QVClientTransInfo> StoredRecords(const std::string& folder, bool decrypt) {
  std::vector<QVClientTransInfo> out;
  TQVTransactionFile file;
  int32_t count = 0;
  if (file.OpenTransactionFile(folder, true, count) != 0) return out;
  for (int32_t i = 0; i < count; ++i) {
    std::string line;
    EXPECT_EQ(file.GetNextRecord(line, decrypt), 0);
    QVClientTransInfo t;
    t.InitFields();
    TQVExtraPacketData extra;
    EXPECT_EQ(TQVPayLoadPacket().BreakOutPacket(4, t, line, &extra), 0);
    out.push_back(t);
  }
  return out;
}

// A Visa card of the configuration below, keyed or swiped (its track's
// discretionary data after the service code).
inline constexpr char kOfflineCard[] = "4444333322221111";
inline constexpr char kOfflineTrack[] = "4444333322221111=301210199887766";

// A customer-present sale (with cash: a sale with cash) in pounds, keyed or
// swiped on that card, or of a card the PIN pad reads.
inline QVClientTransInfo OfflineSale(QVTRANSINFO_DATAENTRY entry, const std::string& sale = "500",
                                     const std::string& cash = "") {
  QVClientTransInfo t;
  t.InitFields();
  t.lDataEntry = entry;
  t.lTransactionType = cash.empty() ? QVTRANSINFO_TT_SALE : QVTRANSINFO_TT_SWC;
  t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  t.strSaleAmount = sale;
  t.strCashAmount = cash;
  t.strISOCode = "GBP";
  if (entry == QVTRANSINFO_DE_SWIPED) t.strTrack2Data = kOfflineTrack;
  if (entry == QVTRANSINFO_DE_KEYED) {
    t.strPAN = kOfflineCard;
    t.strExpiryDate = "3012";
  }
  return t;
}

// Every transaction type the configuration names.
inline constexpr int32_t kAllTypes = 511 | 65536;

struct OfflineConfig {
  std::vector<std::string> ranges = {"VISA,4,4,13,19,C,VISA", "FUEL,7,7,13,19,P,FUEL"};
  // scheme, entry bits, mode bits, type bits, referrals, -
  std::vector<std::string> rules = {"VISA,31,15,66047,1,0", "FUEL,31,15,66047,0,0"};
  // card type, issue-number position, issue-number length, validity
  // position, start-date position, checks (Luhn and expiry date)
  std::vector<std::string> types = {"VISA,0,0,0,0,3", "FUEL,0,0,0,0,3"};
  // scheme, flags, entry bits, mode bits
  std::vector<std::string> extra_fields;
  // scheme, currency, entry bits, type bits, floor, standin floor, cash
  // floor, standin cash floor, maximum, maximum cash
  std::vector<std::string> limits = {"VISA,GBP,31,66047,5000,1000,0,500,10000,2000",
                                     "FUEL,GBP,31,66047,5000,1000,0,500,10000,2000"};
  // scheme, currency, merchant number, terminal id, referral telephone and
  // message, mode bits
  std::vector<std::string> acquirers = {"*,GBP,MN100,TID200,0800 123 456,CALL AUTH CENTRE,15"};
  std::vector<std::string> currencies = {"GBP,2,826", "EUR,2,978"};
  // scheme, RID, PIX prefix
  std::vector<std::string> applications = {"VISA,A000000003,10"};
  std::string receipt_rules = "P:E=PL4";
  // The offline limits, GENERAL keys; 0 is no limit.
  Entries general = {{"MaxValue", "0"}, {"MaxTransactions", "0"}, {"MaxDays", "0"}};

  // Writes "<merchant>.cfg" into `folder`.
  void Write(const testsupport::TempFolder& folder, const std::string& merchant = "M1") const {
    const auto numbered = [](const std::vector<std::string>& records) {
      Entries entries;
      for (const std::string& r : records) {
        entries.emplace_back(std::to_string(entries.size() + 1), r);
      }
      return entries;
    };
    Entries general_keys = {{"ReceiptRules", receipt_rules}};
    general_keys.insert(general_keys.end(), general.begin(), general.end());
    testsupport::WriteText(folder / (merchant + ".cfg"),
                           CfgText({{"GENERAL", general_keys},
                                    {"CARDRANGE", numbered(ranges)},
                                    {"SCHEMERULES", numbered(rules)},
                                    {"CARDTYPE", numbered(types)},
                                    {"EXTRAFIELDS", numbered(extra_fields)},
                                    {"LIMITS", numbered(limits)},
                                    {"ACQUIRER", numbered(acquirers)},
                                    {"CURRENCY", numbered(currencies)},
                                    {"EMVAIDS", numbered(applications)}}));
  }
};

}  // namespace qvclient::testing
