// The main job: a chip card sale through the payment client's public classes
// against the simulated switch and PIN entry device (scripts/run-sale.sh
// starts them and has the configurator write the settings), or with
// --self-check a short check of the platform layers.
//
//   main_job --config FOLDER [--password-file FILE]
//   main_job --self-check
//
// The sale reads QvClientConfig.ini in FOLDER and the till's password from
// FILE, or without one the password the configurator stored in the add-in's
// settings (the registry store of EFT_REGISTRY_ROOT), then starts the client with a secure link,
// logs in, asks the switch about the chip card (going on only when it may be used for a sale),
// announces the transaction to the PIN pad, authorises 12.34 GBP while the
// switch conducts the card's dialogue with the PIN pad through the client,
// saves it, confirms it, logs out and stops the client. Then it starts the
// client again forced offline, logs in, sells 25.00 GBP on the chip card
// with the PIN pad as the client's direct partner and confirms it, and
// starts it online once more, which uploads the sale at its connect. It
// prints a summary and exits 0 only when every step succeeded; otherwise it names the step that
// failed with its code and text and exits 1.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/registry_access.h"
#include "common/hex.h"
#include "common/kv_ini_file.h"
#include "common/mervasco_string.h"
#include "payment_client/link/key_file.h"
#include "platform/atomic_file.h"
#include "platform/card_mask.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "tests/main_job/offline_sale.h"
#include "tests/main_job/sale.h"
#include "tests/main_job/unattended_sale.h"

namespace {

struct Check {
  const char* name;
  std::function<bool()> run;
};

std::vector<Check> SelfChecks() {
  return {
      {"path: a Windows folder becomes a Linux path",
       [] {
         return platform::NormalisePath("C:\\Config\\QvClientConfig.ini") ==
                "/Config/QvClientConfig.ini";
       }},
      {"event pump: a timer fires after its interval of fake time",
       [] {
         platform::ScopedFakeClock clock;
         int fired = 0;
         platform::Timer t([&] { ++fired; }, platform::Millis(20000));
         t.SetEnabled(true);
         platform::PumpFor(platform::Millis(20000));
         return fired == 1;
       }},
      {"store: a file is replaced atomically",
       [] {
         std::string path = platform::JoinPath(platform::TempFolder(), "main_job_selfcheck.txt");
         std::string back;
         bool ok = platform::WriteFileAtomically(path, "ok\r\n").ok() &&
                   platform::ReadWholeFile(path, back).ok() && back == "ok\r\n";
         std::remove(path.c_str());
         return ok;
       }},
      {"conversions: text to number rounds halves to even, hexadecimal is upper case",
       [] {
         std::string hex;
         common::THex().ConvertCharStringToHexString("\xAB", hex);
         return common::MervascoString::SafeCLng(" 2.5 ") == 2 && hex == "AB";
       }},
      {"INI file: a value written is read back without regard to case",
       [] {
         common::TKvIniFile ini;
         ini.strIniFileDir = platform::TempFolder();
         ini.strIniFileName = "main_job_selfcheck.ini";
         const std::string path = platform::JoinPath(platform::TempFolder(), ini.strIniFileName);
         std::remove(path.c_str());
         bool ok = ini.SetINIString("General", "Locale", "EN") != 0 &&
                   ini.GetINIString("GENERAL", "locale", "", 100) == "EN";
         std::remove(path.c_str());
         std::remove(platform::LockPathFor(path).c_str());
         return ok;
       }},
  };
}

int SelfCheck() {
  int passed = 0, failed = 0;
  for (const auto& c : SelfChecks()) {
    bool ok = c.run();
    std::printf("%s  %s\n", ok ? "ok  " : "FAIL", c.name);
    (ok ? passed : failed)++;
  }
  std::printf("self-check: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

// The sale's settings: the folder's QvClientConfig.ini, read as a till
// reads it.
constexpr const char* kConfigFileName = "QvClientConfig.ini";
// The secret value of the add-in's settings that holds the till's password.
constexpr const char* kPasswordValue = "QuorvanePassword";

// The client's log, where it writes the errors a session does not keep.
std::string ClientLogPath(const qvclient::QVClientParms& parms) {
  return platform::JoinPath(parms.strLogFilePath, parms.strLogFileName);
}

std::string YesNo(bool b) {
  return b ? "yes" : "no";
}

// The size of the switch's RSA key the key file names.
std::string RsaKeySize(const std::string& folder) {
  using qvclient::TQvEncryptionKeyFile;
  common::TKvIniFile ini;
  ini.strIniFileDir = folder;
  ini.strIniFileName = TQvEncryptionKeyFile::kFileName;
  return ini.GetINIString(TQvEncryptionKeyFile::kSection, TQvEncryptionKeyFile::kSizeKey, "?", 16);
}

// The records of the confirmation file, by its header line "H,<n>"; -1
// when there is no such file.
int ConfirmRecordsLeft(const std::string& folder) {
  std::string text;
  if (!platform::ReadWholeFile(platform::JoinPath(folder, "QvClientConfirm.csv"), text).ok() ||
      text.rfind("H,", 0) != 0)
    return -1;
  return common::MervascoString::SafeCLng(text.substr(2, text.find_first_of("\r\n") - 2));
}

const char* ResponseName(int32_t response_code) {
  static const char* const kNames[] = {"none",        "authorised",         "referred",
                                       "declined",    "receipt info error", "unconfirmed",
                                       "fall forward"};
  return response_code >= 0 && response_code < 7 ? kNames[response_code] : "unknown";
}

const char* CardClassName(int32_t card_class) {
  static const char* const kNames[] = {"single purpose", "credit",  "debit",     "ATM",
                                       "petrol",         "loyalty", "gift card", "top-up"};
  return card_class >= 0 && card_class < 8 ? kNames[card_class] : "unknown";
}

const char* EntryName(int32_t entry) {
  static const char* const kNames[] = {"keyed", "swiped", "dipped", "tapped"};
  return entry >= 0 && entry < 4 ? kNames[entry] : "unknown";
}

void PrintOfflineSummary(const mainjob::OfflineOutcome& o) {
  if (o.auth_result < 0) return;
  const qvclient::QVClientTransInfo& t = o.sale;
  std::printf(
      "  offline sale  %d.%02d %s: result %d, response %d (%s), local auth code %s, offline "
      "reference %d, card %s\n",
      mainjob::kOfflineSaleAmount / 100, mainjob::kOfflineSaleAmount % 100, mainjob::kCurrency,
      o.auth_result, static_cast<int>(t.lResponseCode), ResponseName(t.lResponseCode),
      t.strAuthCode.c_str(), t.lTransRefNo, platform::MaskedCardNumbers(t.strPAN, 6).c_str());
  if (o.confirm_result >= 0) std::printf("  offline confirm result %d\n", o.confirm_result);
}

void PrintUnattendedSummary(const mainjob::UnattendedOutcome& u) {
  if (!u.ran || u.reference.empty()) return;
  std::printf("  unattended    sale of %d.%02d %s through the non-GUI hook, reference %s\n",
              mainjob::kUnattendedAmount / 100, mainjob::kUnattendedAmount % 100,
              mainjob::kCurrency, u.reference.c_str());
  if (u.customer_receipt.empty()) return;
  std::printf("  unattended    confirmed by a second hook object: response %d (%s)\n", u.response,
              ResponseName(u.response));
  for (const auto& [name, text] :
       {std::pair{"merchant", &u.merchant_receipt}, std::pair{"customer", &u.customer_receipt}}) {
    std::printf("  %s receipt:\n", name);
    std::string line;
    for (char c : *text) {
      if (c == '\n') {
        std::printf("    | %s\n", line.c_str());
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    if (!line.empty()) std::printf("    | %s\n", line.c_str());
  }
}

void PrintSummary(const qvclient::QVClientParms& parms, const mainjob::SaleOutcome& o,
                  const mainjob::OfflineOutcome& offline, const mainjob::UploadOutcome& upload,
                  const mainjob::UnattendedOutcome& unattended) {
  const qvclient::QVClientTransInfo& t = o.sale;
  std::printf("main job: chip card sale of %d.%02d %s\n", mainjob::kSaleAmount / 100,
              mainjob::kSaleAmount % 100, mainjob::kCurrency);
  std::printf("  switch        %s:%d over TCP/IP\n", parms.strIPAddress1.c_str(), parms.lPort1);
  if (parms.lTallomaxOperatingMode == 0)
    std::printf("  PIN pad       %s:%d, the client's own link\n",
                parms.strTallomaxIPAddress.c_str(), parms.lTallomaxPortNo);
  else
    std::printf("  PIN pad       COM%d, the client's own serial link\n", parms.iTallomaxComPort);
  if (o.started)
    std::printf(
        "  link          secure: AES session key of 256 bits under the switch's %s-bit RSA "
        "key\n",
        RsaKeySize(parms.strEncryptionKeyFileLocation).c_str());
  else
    std::printf("  link          not started\n");
  std::printf("  login         %s,%s %s\n", parms.strMerchantID.c_str(), parms.strClientID.c_str(),
              o.logged_in ? "logged in" : "not logged in");
  if (o.enquiry_result >= 0)
    std::printf("  card enquiry  result %d, scheme %s, class %s, sale allowed: %s, entry %s\n",
                o.enquiry_result, o.card_scheme.c_str(), CardClassName(o.card_class),
                YesNo(o.sale_allowed).c_str(), EntryName(o.card_entry));
  if (!o.entry_supported.empty() || o.start_accepted)
    std::printf("  start         %s, entry supported: %s\n",
                o.start_accepted ? "accepted" : "declined", o.entry_supported.c_str());
  if (o.auth_result >= 0) {
    std::printf("  sale          result %d, response %d (%s), auth code %s, reference %d\n",
                o.auth_result, static_cast<int>(t.lResponseCode), ResponseName(t.lResponseCode),
                t.strAuthCode.c_str(), t.lTransRefNo);
    std::printf("  card          %s %s\n", platform::MaskedCardNumbers(t.strPAN, 6).c_str(),
                t.strScheme.c_str());
    std::printf("  receipts      merchant %s, customer %s\n",
                YesNo(t.bPrintMerchantReceipt).c_str(), YesNo(t.bPrintCustomerReceipt).c_str());
  }
  if (o.save_reference != 0) std::printf("  save          reference %d\n", o.save_reference);
  if (o.confirm_result >= 0)
    std::printf("  confirm       result %d, online indicator %d, records left %d\n",
                o.confirm_result, o.confirm_online_indicator,
                ConfirmRecordsLeft(parms.strConfirmFileLocation));
  PrintOfflineSummary(offline);
  if (upload.records_before >= 0)
    std::printf("  upload        records sent %d, records left %d\n",
                upload.records_before - std::max(upload.records_left, 0), upload.records_left);
  PrintUnattendedSummary(unattended);
  std::printf("  log           %s\n", ClientLogPath(parms).c_str());
  if (o.failed_step.empty())
    std::printf("outcome: sale authorised and saved\n");
  else
    std::printf("outcome: FAILED at %s: %d %s\n", o.failed_step.c_str(), o.code, o.text.c_str());
}

// The size of the file, 0 when there is none.
size_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

// The client's last error line ("Error Code=<code>, Error Message=<text>")
// in its log from `offset` on (from the start when the log is shorter, as
// after its archiving); false when there is none.
bool LastLoggedError(const std::string& log, size_t offset, int32_t& code, std::string& text) {
  static constexpr std::string_view kCode = "Error Code=", kMessage = ", Error Message=";
  std::string contents;
  if (!platform::ReadWholeFile(log, contents).ok()) return false;
  if (offset > contents.size()) offset = 0;
  bool found = false;
  for (size_t begin = offset; begin < contents.size();) {
    size_t end = contents.find('\n', begin);
    if (end == std::string::npos) end = contents.size();
    std::string_view line(contents.data() + begin, end - begin);
    begin = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The first code of the line is the client's; its text may name others.
    const size_t at = line.find(kCode);
    const size_t message = at == std::string::npos ? at : line.find(kMessage, at);
    if (message == std::string::npos) continue;
    code = common::MervascoString::SafeCLng(
        line.substr(at + kCode.size(), message - at - kCode.size()));
    text = line.substr(message + kMessage.size());
    found = true;
  }
  return found;
}

// Why the add-in's settings give no password: the store's answer.
std::string NoPasswordReason() {
  platform::RegistryKey key;
  platform::Status read =
      platform::RegistryKey::Open(platform::RegHive::LocalMachine,
                                  ccaddin::TRegistry::KeyPath(ccaddin::kCcAddinRegistryKey), key);
  std::string text;
  if (read.ok()) read = key.QuerySecretValue(kPasswordValue, text);
  return read.ok() ? std::string(kPasswordValue) + " is empty" : read.ToString();
}

int Sale(const std::string& config_folder, const std::string& password_file) {
  qvclient::QVClientParms parms;
  parms.SetSettingsFromConfigFile(config_folder, kConfigFileName);
  if (parms.strIPAddress1.empty()) {
    std::fprintf(stderr, "main_job: no switch address in %s\n",
                 platform::JoinPath(config_folder, kConfigFileName).c_str());
    return 1;
  }
  std::string password;
  if (password_file.empty()) {
    ccaddin::TCcAddinRegistry settings;
    settings.ReadRegistry();
    password = settings.strQuorvanePassword;
    if (password.empty()) {
      std::fprintf(stderr,
                   "main_job: the add-in's settings hold no password (%s) in the store %s "
                   "(EFT_REGISTRY_ROOT): run the configurator first, or give the password "
                   "with --password-file FILE\n",
                   NoPasswordReason().c_str(),
                   platform::SecretFilePath(platform::RegHive::LocalMachine).c_str());
      return 1;
    }
  } else if (const platform::Status read = platform::ReadWholeFile(password_file, password);
             !read.ok()) {
    std::fprintf(stderr, "main_job: cannot read the password file: %s\n", read.ToString().c_str());
    return 1;
  }
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
    password.pop_back();
  const size_t log_offset = FileSize(ClientLogPath(parms));
  mainjob::SaleOutcome outcome = mainjob::RunSale(parms, password);
  // The day goes on without the switch.
  mainjob::OfflineOutcome offline;
  if (outcome.failed_step.empty()) {
    offline = mainjob::RunOfflineSale(parms, password);
    if (!offline.failed_step.empty()) {
      outcome.failed_step = offline.failed_step;
      outcome.code = offline.code;
      outcome.text = offline.text;
    }
  }
  // The next connect uploads what was sold offline.
  mainjob::UploadOutcome upload;
  if (outcome.failed_step.empty()) {
    upload = mainjob::RunUpload(parms);
    if (!upload.failed_step.empty()) {
      outcome.failed_step = upload.failed_step;
      outcome.code = upload.code;
      outcome.text = upload.text;
    }
  }
  // A self-service till's sale through the add-in's non-GUI hook.
  mainjob::UnattendedOutcome unattended;
  if (outcome.failed_step.empty()) {
    unattended = mainjob::RunUnattendedSale();
    if (!unattended.failed_step.empty()) {
      outcome.failed_step = unattended.failed_step;
      outcome.text = unattended.text;
    }
  }
  // A start that fell back to offline working keeps no error in the session:
  // the client logged why it could not connect.
  if (outcome.code == 0 && outcome.failed_step.ends_with("StartClient")) {
    int32_t code = 0;
    std::string text;
    if (LastLoggedError(ClientLogPath(parms), log_offset, code, text)) {
      outcome.code = code;
      outcome.text = text + (outcome.text.empty() ? "" : "; " + outcome.text);
    }
  }
  PrintSummary(parms, outcome, offline, upload, unattended);
  return outcome.failed_step.empty() ? 0 : 1;
}

// The usage: on standard output and 0 when asked for with --help, else on
// standard error and 2.
int Usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage: main_job --config FOLDER [--password-file FILE]\n"
               "       main_job --self-check\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
  std::string config, password_file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--self-check" && argc == 2) return SelfCheck();
    if (arg == "--config" && i + 1 < argc) {
      config = argv[++i];
    } else if (arg == "--password-file" && i + 1 < argc) {
      password_file = argv[++i];
    } else {
      return Usage();
    }
  }
  if (config.empty()) return Usage();
  return Sale(config, password_file);
}
