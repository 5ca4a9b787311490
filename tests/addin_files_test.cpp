// The add-in's files that take a new name each time: receipt copies and
// transaction records in the receipt folder, reports in the report folder.
// A writer killed before it published leaves its temporary file, holding
// receipt or report text, which no later writer of that name comes to
// remove; the add-in's next write or clean-up of the folder removes it. And
// two copies or two reports made in the same second are both kept.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addin/hooks/non_gui_transaction_hook.h"
#include "addin/receipts/generate_report.h"
#include "addin/receipts/receipt.h"
#include "addin/receipts/receipt_testing.h"
#include "addin/receipts/recording_printer_testing.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_copies.h"
#include "addin/settings/settings_store_testing.h"
#include "platform/atomic_file.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using namespace receipt_testing;

// 31 Jan 2024 14:30:05 UTC.
constexpr std::time_t kNameTime = 1706711405;
constexpr const char* kCardReport = "TMP_20240131_143005.txt";
constexpr const char* kReportLines =
    "Merchant ID,Client ID,Transaction Type,Sale Amount,Cash Amount,Card Scheme\r\n"
    "M1,C1,A,1234,0,VISA\r\n";

// Runs `write` in a child process that is killed when the write reaches the
// step that publishes its file, so that its temporary file stays.
void KillAtPublish(const std::function<void()>& write) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::SetBeforePublishHook([](const std::string&) {
      ::raise(SIGKILL);
      return false;
    });
    write();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed at the publish step";
}

// The writers' temporary files in `folder`.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : testsupport::FilesIn(folder))
    if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) found.push_back(name);
  return found;
}

class AddinFilesTest : public ReceiptTest {
 protected:
  // A merchant copy of the sale with reference `reference` in `folder`.
  void WriteCopy(const std::string& folder, int32_t reference) {
    TReceipt receipt = NewReceipt();
    qvclient::QVClientTransInfo sale = SignedSale();
    sale.lTransRefNo = reference;
    EXPECT_EQ(receipt.WriteReceiptFile(sale, Till(), folder, true, false, "", false), 0)
        << receipt.strErrorMessage();
  }
  // An X report in `folder`, from the card report `name` holding `lines`.
  int32_t Report(const std::string& folder, const std::string& name = kCardReport,
                 const std::string& lines = kReportLines) {
    // The settings a hook's start may have read again.
    AddinSettings& s = CreditCardCommon::Settings();
    s.lBaseCurrencyExponent = 2;
    s.lPrinterType = 1;
    s.strOposPrinterDeviceName = "Receipt";
    platform::CreateFolders(folder);
    testsupport::WriteText(folder + "/" + name, lines);
    TGenerateReport report;
    const int32_t result = report.GenerateReport(control_, Till(), folder, name, "", 1);
    report_error_ = report.strErrorMessage();
    return result;
  }

  testsupport::TempFolder folder_;
  const std::string receipts_ = folder_ / "receipts";
  const std::string reports_ = folder_ / "reports";
  RecordingPrinterControl control_;
  std::string report_error_;
};

TEST_F(AddinFilesTest, WhatKilledWritersLeftGoesAtTheNextWriteOrCleanUpOfTheFolder) {
  testsupport::FixedLocalTime time(kNameTime);
  fakes::ScopedSettingsStore store;
  ASSERT_TRUE(store.Put("ConfigFileLocation", folder_.path()));
  using Step = std::function<void(const std::string& folder)>;
  const struct {
    const char* writer;
    const char* then;
    const char* working;  // a file whose writer is still at work
    Step killed;          // the writer killed before it published
    Step next;            // the next write or clean-up of the folder
  } cases[] = {
      {"a receipt", "the next receipt", "M_working.rcpt",
       [this](const std::string& folder) { WriteCopy(folder, 1); },
       [this](const std::string& folder) { WriteCopy(folder, 2); }},
      {"a receipt", "the daily clean-up", "M_working.rcpt",
       [this](const std::string& folder) { WriteCopy(folder, 1); },
       [](const std::string& folder) {
         TCcAddinRegistry().DeleteReceipts(30, "20240101", folder);
       }},
      {"a transaction record", "the non-GUI hook's start", "0000012346_20240131_1430.rcpt",
       [](const std::string& folder) {
         (void)platform::WriteFileAtomically(folder + "/0000012345_20240131_1430.rcpt", "r");
       },
       [&store](const std::string& folder) {
         ASSERT_TRUE(store.Put("ReceiptFileLocation", folder));
         TNonGuiTransactionHook2().StartTransaction();
       }},
      {"a report", "the next report", "RPT_working.txt",
       [this](const std::string& folder) { Report(folder); },
       [this](const std::string& folder) {
         EXPECT_EQ(Report(folder, "TMP_20240131_143006.txt"), 0) << report_error_;
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.writer) + " killed, then " + c.then);
    // The folder's first write or clean-up in this process is to come.
    const std::string folder = folder_ / ("folder" + std::to_string(++n));
    platform::CreateFolders(folder);
    KillAtPublish([&] { c.killed(folder); });
    ASSERT_EQ(Temporaries(folder).size(), 1u) << "the killed writer's";
    const std::string working =
        "." + std::string(c.working) + ".tmp-" + std::to_string(::getpid()) + "-abcdef";
    testsupport::WriteText(folder + "/" + working, "in progress");

    c.next(folder);

    EXPECT_EQ(Temporaries(folder), std::vector<std::string>{working});
  }
}

TEST_F(AddinFilesTest, CopiesAndReportsMadeInTheSameSecondAreAllKept) {
  testsupport::FixedLocalTime time(kNameTime);
  constexpr const char* kName = "0000012_0000003_0000004711_20240131_143005";
  // Two transactions with one reference in one second, each with its
  // merchant copy and then its customer copy under the merchant copy's name.
  struct Pair {
    std::string amount;
    TReceipt merchant = NewReceipt(), customer = NewReceipt();
  } pairs[2] = {{"1000"}, {"2000"}};
  for (Pair& pair : pairs) {
    qvclient::QVClientTransInfo sale = SignedSale();
    sale.lTransRefNo = 4711;
    sale.strSaleAmount = pair.amount;
    ASSERT_EQ(pair.merchant.WriteReceiptFile(sale, Till(), receipts_, true, false, "", false), 0);
    ASSERT_EQ(pair.customer.WriteReceiptFile(sale, Till(), receipts_, false, false,
                                             pair.merchant.strShortReceiptFileName(), false),
              0);
  }
  EXPECT_EQ(pairs[0].merchant.strLongReceiptFileName(), std::string("M_") + kName + ".rcpt");
  EXPECT_EQ(pairs[1].merchant.strShortReceiptFileName(), std::string(kName) + "_1.rcpt");
  EXPECT_EQ(pairs[1].customer.strLongReceiptFileName(), std::string("C_") + kName + "_1.rcpt");
  for (const Pair& pair : pairs) {
    for (const TReceipt* copy : {&pair.merchant, &pair.customer}) {
      EXPECT_EQ(testsupport::ReadText(receipts_ + "/" + copy->strLongReceiptFileName()),
                copy->strReceipt())
          << copy->strLongReceiptFileName();
    }
  }
  // A copy written again by its writer (a retry after a printer failure)
  // replaces its own file.
  qvclient::QVClientTransInfo sale = SignedSale();
  sale.lTransRefNo = 4711;
  sale.strSaleAmount = "2000";
  ASSERT_EQ(pairs[1].merchant.WriteReceiptFile(sale, Till(), receipts_, true, false,
                                               pairs[1].merchant.strShortReceiptFileName(), false),
            0);
  EXPECT_EQ(pairs[1].merchant.strLongReceiptFileName(), std::string("M_") + kName + "_1.rcpt");
  EXPECT_EQ(testsupport::FilesIn(receipts_).size(), 4u);

  // Two reports of one second, of sales of 12.34 and 56.78: the second
  // keeps its own file and is printed from it.
  ASSERT_EQ(Report(reports_), 0) << report_error_;
  const std::string first = testsupport::ReadText(reports_ + "/RPT_20240131_143005.txt");
  ASSERT_NE(first.find("12.34"), std::string::npos) << first;
  control_.printed.clear();
  ASSERT_EQ(Report(reports_, kCardReport,
                   "Merchant ID,Client ID,Transaction Type,Sale Amount,Cash Amount,Card Scheme\r\n"
                   "M1,C1,A,5678,0,VISA\r\n"),
            0)
      << report_error_;
  EXPECT_EQ(testsupport::FilesIn(reports_),
            (std::vector<std::string>{"RPT_20240131_143005.txt", "RPT_20240131_143005_1.txt"}));
  EXPECT_EQ(testsupport::ReadText(reports_ + "/RPT_20240131_143005.txt"), first);
  EXPECT_EQ(first.find("56.78"), std::string::npos) << first;
  const std::string second = testsupport::ReadText(reports_ + "/RPT_20240131_143005_1.txt");
  EXPECT_NE(second.find("56.78"), std::string::npos) << second;
  EXPECT_EQ(second.find("12.34"), std::string::npos) << second;
  EXPECT_NE(control_.printed.find("CREDIT CARD X-REPORT"), std::string::npos);
  EXPECT_NE(control_.printed.find("56.78"), std::string::npos)
      << "the second report printed from its own file:\n"
      << control_.printed;
  EXPECT_EQ(control_.printed.find("12.34"), std::string::npos) << control_.printed;
}

}  // namespace
}  // namespace ccaddin
