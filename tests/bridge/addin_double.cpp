/*
 * Serves three scripted hook classes next to the add-in's own classes, and creates all of them by
 * ProgID through one registry. Each hook's Process first appends its call to a transcript file. It
 * then rereads the script file named by the environment, which can make it throw or return false
 * before doing anything else. The transaction hook either stores fixed copies or runs the add-in's
 * non-GUI transaction steps, and remembers each stored copy in a mutex-guarded list that the
 * receipt hook stores again. Each hook's member table publishes Process under the dispatch id that
 * the add-in's own class gives it.
 */
#include "tests/bridge/addin_double.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/hooks/admin_hooks.h"
#include "addin/hooks/non_gui_transaction_hook.h"
#include "addin/hooks/transaction_hook.h"
#include "addin/receipts/receipt_store.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/format.h"
#include "platform/path.h"

namespace addin_double {

using ccaddin::TTillInformation;
using ccaddin::TTransactionInfo;
using platform::FormatText;
namespace Common = ccaddin::CreditCardCommon;

namespace {

// The script's settings, read afresh at each call; a missing file is an
// empty script.
std::map<std::string, std::string> Script() {
  std::map<std::string, std::string> script;
  const char* path = std::getenv(kScriptVariable);
  std::string text;
  // An unset variable and an unreadable file both give the empty map, so every key then reads as
  // absent.
  if (path == nullptr || !platform::ReadWholeFile(path, text).ok()) return script;
  size_t at = 0;
  // Each line is split at its first '=', and the value keeps everything after it, including any
  // trailing '\r'. Lines without '=' are skipped, and a later duplicate key replaces an earlier
  // one. For example, "hold_ms=500\nfixed=1" gives hold_ms→500 and fixed→1.
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (const size_t eq = line.find('='); eq != std::string::npos)
      script[line.substr(0, eq)] = line.substr(eq + 1);
    // When the last line has no newline, end is text.size(), so at becomes size+1 and the loop
    // stops.
    at = end + 1;
  }
  return script;
}

// An absent key and a key with an empty value both read as the empty string.
std::string Value(const std::map<std::string, std::string>& script, const std::string& key) {
  const auto found = script.find(key);
  return found == script.end() ? std::string() : found->second;
}

// Only an absent or empty value falls back. strtol reads "abc" as 0 and "12ms" as 12.
int32_t Number(const std::map<std::string, std::string>& script, const std::string& key,
               int32_t fallback) {
  const std::string text = Value(script, key);
  if (text.empty()) return fallback;
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// One line appended to the transcript, written whole.
void Transcribe(const std::string& line) {
  const char* path = std::getenv(kTranscriptVariable);
  if (path == nullptr || *path == '\0') return;
  // The file is reopened in append mode for each line, so every write lands at the end. A missing
  // file is created readable only by its owner. Open and write failures are silently dropped.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

// The field order here is the order the transcript lines, and the tests reading them, expect.
std::string TillText(const TTillInformation& t) {
  return FormatText("{}|{}|{}|{}|{}|{}|{}|{}", t.strMerchantName, t.strAddressLine1,
                    t.strAddressLine2, t.strAddressLine3, t.strSitePhoneNumber, t.strTillNumber,
                    t.strStoreNumber, t.strReceiptNumber);
}

// The scripted answer of `hook`'s Process, before it does anything: fails
// (throws, which the dispatch layer turns into an error), False, or nothing.
bool ScriptedFalse(const std::map<std::string, std::string>& script, std::string_view hook) {
  // When fail and false name the same hook, fail wins because the throw comes first.
  if (Value(script, "fail") == hook) throw std::runtime_error(kScriptedFailure);
  return Value(script, "false") == hook;
}

// The last sale's copies, for TReceiptHook.
struct Copy {
  int32_t type;
  std::string text;
};
// Guards last_copies, which StoreCopy, StartCopies and DoubleReceiptHook::Process share across
// calls and objects.
std::mutex last_mutex;
std::vector<Copy> last_copies;

void StoreCopy(int32_t type, const std::string& text) {
  // Empty text is neither stored with the add-in nor remembered, so a transaction that got no
  // receipt text leaves fewer copies.
  if (text.empty()) return;
  Common::AddStoredReceipt(type, text, "", false);
  const std::lock_guard<std::mutex> lock(last_mutex);
  last_copies.push_back({type, text});
}

void StartCopies() {
  const std::lock_guard<std::mutex> lock(last_mutex);
  last_copies.clear();
}

void Hold(const std::map<std::string, std::string>& script) {
  const std::string path = Value(script, "hold");
  if (path.empty()) return;
  // The 30000 ms default applies only when hold_ms is absent or empty.
  const platform::Millis limit{Number(script, "hold_ms", 30000)};
  // Pumps events while it waits and returns at the deadline whether or not the file appeared; the
  // result is ignored.
  platform::PumpUntil([&] { return std::filesystem::exists(path); }, platform::Deadline::In(limit));
}

// The dispatch id of `name` in the add-in's own table.
template <typename Owner>
int32_t AddinId(const platform::automation::MemberTable<Owner>& table, std::string_view name) {
  // A member counts only if both its name matches and it carries an id.
  for (const auto& member : table)
    if (member.name == name && member.id.has_value()) return *member.id;
  std::abort();  // the add-in's table lacks a member the double serves
}

std::string StampNow() {
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  // Gives four-digit year, month, day, an underscore, then hours, minutes and seconds in local
  // time; 32 bytes is ample.
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return stamp;
}

}  // namespace

bool DoubleTransactionHook::Process(int32_t lTransactionType, int32_t lTransactionAmount,
                                    TTillInformation& oTillInfo, TTransactionInfo& oTransInfo) {
  // The call is transcribed before the script is read, so a scripted fail or false call still
  // leaves its line.
  Transcribe(FormatText(kTranscriptTransaction, lTransactionType, lTransactionAmount,
                        TillText(oTillInfo)));
  const auto script = Script();
  if (ScriptedFalse(script, "TTransactionHook")) return false;
  // Settings are reloaded, the copies cleared and oTransInfo reset only after the scripted answer.
  // A false or fail therefore leaves the previous copies for TReceiptHook and the caller's info
  // untouched.
  Common::LoadAddinSettings();
  StartCopies();
  oTransInfo = TTransactionInfo();
  bool authorised = false;
  if (Value(script, "fixed") == "1") {
    StoreCopy(ccaddin::RECEIPTTYPE_MERCHANTAUTHORISED, kFixedMerchantCopy);
    // The hold comes after the merchant copy here, in the same order as the live path.
    Hold(script);
    oTransInfo.lResponseCode = ccaddin::TRANSINFO_RC_AUTHORISED;
    oTransInfo.strCustomerReceipt = kFixedCustomerCopy;
    authorised = true;
  } else {
    ccaddin::TNonGuiTransactionHook2 hook;
    const auto type = static_cast<ccaddin::MERVASCO_TRANSACTIONTYPE>(lTransactionType);
    // CardEnquiry runs only if StartTransaction returns 0. If either step fails, nothing is
    // authorised, stored or held, yet EndTransaction still runs.
    if (hook.StartTransaction() == 0 &&
        hook.CardEnquiry(type, ccaddin::DATAENTRY_CHIPORTAP, lTransactionAmount, oTillInfo) ==
            ccaddin::RETURNCODE_SUCCESS) {
      // Both the call's return code and the response code must show success.
      authorised = hook.AuthoriseTransaction(type, lTransactionAmount, 0, oTillInfo, oTransInfo) ==
                       ccaddin::RETURNCODE_SUCCESS &&
                   oTransInfo.lResponseCode == ccaddin::TRANSINFO_RC_AUTHORISED;
      // The merchant copy's type follows the outcome, and its text is read from the hook after
      // authorising.
      StoreCopy(authorised ? ccaddin::RECEIPTTYPE_MERCHANTAUTHORISED
                           : ccaddin::RECEIPTTYPE_MERCHANTDECLINED,
                hook.strMerchantReceipt());
      Hold(script);
      if (authorised) {
        TTransactionInfo confirmed;
        // Confirmation fills a separate info object, and only its customer receipt is copied over.
        // If confirming fails, the customer receipt from authorising stays.
        if (hook.ConfirmTransaction(ccaddin::CONFIRMTYPE_AUTHORISED, hook.strTransactionReference(),
                                    "", oTillInfo, confirmed))
          oTransInfo.strCustomerReceipt = confirmed.strCustomerReceipt;
      }
    }
    hook.EndTransaction();
  }
  // Set on every path past the scripted answer, authorised or not; an absent key gives 0.
  oTransInfo.lCashbackAmount = Number(script, "cashback", 0);
  // The customer copy is stored after any merchant copy, using the type that matches the outcome.
  StoreCopy(
      authorised ? ccaddin::RECEIPTTYPE_CUSTOMERAUTHORISED : ccaddin::RECEIPTTYPE_CUSTOMERDECLINED,
      oTransInfo.strCustomerReceipt);
  return authorised;
}

const platform::automation::MemberTable<DoubleTransactionHook>& DoubleTransactionHook::Members() {
  using namespace platform::automation;
  // Built on the first call. The one entry takes its id from the add-in's own table, so the
  // bridge's ids reach the double unchanged.
  static const MemberTable<DoubleTransactionHook> table = {
      Method<&DoubleTransactionHook::Process>("Process").WithId(
          AddinId(ccaddin::TTransactionHook::Members(), "Process")),
  };
  return table;
}

bool DoubleReportHook::Process(TTillInformation& oTillInfo, int32_t lReportType) {
  Transcribe(FormatText(kTranscriptReport, TillText(oTillInfo), lReportType));
  const auto script = Script();
  if (ScriptedFalse(script, "TReportHook")) return false;
  Common::LoadAddinSettings();
  const std::string& location = Common::Settings().strReportFileLocation;
  // Without a report folder in the settings, Process fails and writes nothing.
  if (location.empty()) return false;
  const std::string folder = platform::AddTrailingSeparator(location);
  // Report type 0 is written as Z; any other type is written as X.
  const std::string text = FormatText("{} REPORT\nDOUBLE\n", lReportType == 0 ? "Z" : "X");
  const std::string name = "RPT_" + StampNow() + ".txt";
  // Published as the add-in publishes its reports, never over another file,
  // and read back at once as the add-in reads it to print it.
  platform::AtomicFileWriter output;
  std::string published;
  std::string printed;
  // Each step runs only after the previous one succeeded. The published path comes back from
  // PublishUnderFreeName, and that path, not folder+name, is what gets read back.
  return output.Open(folder + name).ok() && output.Append(text).ok() &&
         output.PublishUnderFreeName(published).ok() &&
         platform::ReadWholeFile(published, printed).ok();
}

const platform::automation::MemberTable<DoubleReportHook>& DoubleReportHook::Members() {
  using namespace platform::automation;
  static const MemberTable<DoubleReportHook> table = {
      Method<&DoubleReportHook::Process>("Process").WithId(
          AddinId(ccaddin::TReportHook::Members(), "Process")),
  };
  return table;
}

bool DoubleReceiptHook::Process(TTillInformation& oTillInfo, int32_t lTransactionRefNo) {
  Transcribe(FormatText(kTranscriptReceipt, TillText(oTillInfo), lTransactionRefNo));
  const auto script = Script();
  if (ScriptedFalse(script, "TReceiptHook")) return false;
  Common::LoadAddinSettings();
  // The lock is held while replaying, so a concurrent transaction cannot clear or grow the list
  // mid-loop. An empty list still returns true.
  const std::lock_guard<std::mutex> lock(last_mutex);
  for (const Copy& copy : last_copies) Common::AddStoredReceipt(copy.type, copy.text, "", false);
  return true;
}

const platform::automation::MemberTable<DoubleReceiptHook>& DoubleReceiptHook::Members() {
  using namespace platform::automation;
  static const MemberTable<DoubleReceiptHook> table = {
      Method<&DoubleReceiptHook::Process>("Process").WithId(
          AddinId(ccaddin::TReceiptHook::Members(), "Process")),
  };
  return table;
}

const platform::automation::ClassRegistry& DoubleClasses() {
  // The lambda runs once, on the first call, under C++ static-initialisation rules.
  static const platform::automation::ClassRegistry registry = [] {
    using platform::automation::Create;
    platform::automation::ClassRegistry classes;
    const auto add = [&classes](const char* name, platform::automation::Factory factory) {
      // Every class is registered under the add-in's ProgID prefix, so the bridge's names resolve
      // here unchanged.
      classes.Register(std::string("MervascoCcAddin.") + name, factory);
    };
    add("TTransactionHook", &Create<DoubleTransactionHook>);
    add("TTillInformation", &Create<ccaddin::TTillInformation>);
    add("TTransactionInfo", &Create<ccaddin::TTransactionInfo>);
    add("TReceiptHook", &Create<DoubleReceiptHook>);
    add("TReportHook", &Create<DoubleReportHook>);
    // These two are the add-in's own classes, so receipts stored by the hooks are read back
    // through the add-in's provider.
    add("TRunTaskHook", &Create<ccaddin::TRunTaskHook>);
    add("TReceiptProvider", &Create<ccaddin::TReceiptProvider>);
    return classes;
  }();
  return registry;
}

}  // namespace addin_double
