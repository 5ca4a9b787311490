// Every log that masks card numbers hides one written in groups, as it hides
// an unbroken one, and keeps the dates, times and amounts around it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "addin/core/addin_log.h"
#include "common/qvclient_log.h"
#include "crypto_bridge/libcommon/tapplog.h"
#include "tests/support/local_time.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::ReadText;
using testsupport::TempFolder;

// Writes one line holding `text` into a log in `folder`; the log's whole text.
using WriteLine = std::function<std::string(const TempFolder& folder, const std::string& text)>;

// Writes `text` as the message of error code 2800 and returns the payment client log's whole text.
std::string PaymentClientLog(const TempFolder& folder, const std::string& text) {
  common::TQVClientLog log;
  log.InitialiseLogging(folder.path(), "QvClient.log", true, false, true, false);
  log.LogErrorCodeAndMsg(2800, text);
  return ReadText(folder / "QvClient.log");
}

std::string DownloadClientLog(const TempFolder& folder, const std::string& text) {
  common::TQVClientLog log;
  log.InitialiseLogging(folder.path(), "TravokeClient.log", true, true, true);
  log.Logit(text);
  return ReadText(folder / "TravokeClient.log");
}

std::string AddinLog(const TempFolder& folder, const std::string& text) {
  ccaddin::TAddinLog log;
  log.StartLog(folder.path(), true);
  log.LogError(text);
  // The log is ended before its file is read.
  log.EndLog(true);
  return ReadText(folder / std::string(ccaddin::TAddinLog::kLogFileName));
}

std::string CryptoBridgeLog(const TempFolder& folder, const std::string& text) {
  vanticrypt::TLogSettings settings;
  settings.Folder = folder.path() + "/";
  settings.FileName = "app.log";
  {
    vanticrypt::TAppLog log(settings);
    log.Log("x", 1, vanticrypt::LOG_ERROR, 0, "%s", text.c_str());
  }
  return ReadText(folder / "app.log");
}

// Each of the four logs writes "card <number> <kept text>" once per card, twelve runs in all.
TEST(LogMaskingTest, EveryMaskingLogHidesACardNumberWrittenInGroups) {
  const struct {
    const char* log;
    WriteLine write;
    // Chooses which masked form of the card the log's text must hold.
    bool keeps_first_six;
  } logs[] = {
      {"payment client", PaymentClientLog, true},
      {"download client", DownloadClientLog, false},
      {"add-in", AddinLog, true},
      {"crypto bridge", CryptoBridgeLog, false},
  };
  // The cards use spaces, hyphens and a 4-6-5 grouping; each masked form keeps the separators
  // where they were, e.g. "3782 822463 10005" keeps 378282 and 0005 as "3782 82**** *0005".
  const struct {
    const char* card;
    const char* first_six_last_four;
    const char* last_four;
  } cards[] = {
      {"4111 1111 1111 1111", "4111 11** **** 1111", "**** **** **** 1111"},
      {"4111-1111-1111-1111", "4111-11**-****-1111", "****-****-****-1111"},
      {"3782 822463 10005", "3782 82**** *0005", "**** ****** *0005"},
  };
  // Digit groups that are not card numbers (a date, a time, a spaced amount, a twelve-digit
  // reference, a stamp) must come through unchanged.
  const std::string kept =
      "on 2026-12-15 14:07:09, amount 1 234 567, ref 1234 5678 9012, in 20150305-140709/";
  testsupport::FixedLocalTime time{testsupport::kLogTime};
  for (const auto& log : logs) {
    for (const auto& card : cards) {
      SCOPED_TRACE(std::string(log.log) + ": " + card.card);
      // A fresh folder for each run, so each run reads only its own log.
      TempFolder folder;
      const std::string text = log.write(folder, std::string("card ") + card.card + " " + kept);
      EXPECT_EQ(text.find(card.card), std::string::npos) << text;
      // The masked card and the kept text must appear side by side, exactly as written.
      EXPECT_NE(
          text.find(std::string("card ") +
                    (log.keeps_first_six ? card.first_six_last_four : card.last_four) + " " + kept),
          std::string::npos)
          << text;
    }
  }
}

}  // namespace
