/*
 * Wraps the add-in's dispatch objects so that a call degrades to a start value and a diagnostic
 * line instead of failing the caller. AddinFactory::Load checks the library file once per factory
 * and hands the checked descriptor to LoadedServer, which keeps one InProcessServer per path for
 * the whole process; Create then asks that server for an object by ProgID. Each AddinObject shares
 * the dispatch pointer and carries the factory's diagnostic callable. Invoke is the single way
 * into the add-in; the typed helpers convert its result and report conversion failures through
 * Say, and the free functions bind each add-in member to its dispatch id and argument order.
 */
#include "till_bridge/addin_calls.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/trusted_file.h"
#include "till_bridge/addin_names.h"
#include "till_bridge/bridge_diagnostic.h"

namespace halcyra {

using platform::FormatText;
using platform::Result;
using platform::Status;
using platform::automation::Dispatch;
using platform::automation::InProcessServer;
using platform::automation::InvokeKind;
using platform::automation::Variant;

namespace {

// Filled by FormatText in order: the library path and status text, the ProgID and status text, and
// class, member and failure text.
constexpr const char* kLibraryRefused = "add-in library {} not loaded: {}";
constexpr const char* kNotCreated = "add-in class {} not created: {}";
constexpr const char* kCallFailed = "{}.{} failed: {}";

// Formats one 32-bit number with a printf format; 16 bytes hold the widest case, e.g. "%08d" of
// -2147483648 is 11 characters plus the terminator, and snprintf cuts anything longer.
std::string Printf(const char* format, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<int>(value));
  return text;
}

// The class name of a ProgID: what follows its first ".".
std::string ClassOf(std::string_view prog_id) {
  // E.g. "Lib.TTransactionHook" gives "TTransactionHook"; a ProgID with no dot is returned whole.
  const size_t dot = prog_id.find('.');
  return std::string(dot == std::string_view::npos ? prog_id : prog_id.substr(dot + 1));
}

// The libraries loaded in this process, by the path they were loaded from;
// never unloaded (a library that made Qt's objects is not unloaded safely).
// A library not loaded yet is loaded from `fd`, the file checked, which it
// takes; otherwise `fd` is closed.
const InProcessServer* LoadedServer(const std::string& path, int fd, Status& status) {
  // One lock for lookup and load, so two factories loading the same path at once make only one
  // server; function-local statics are initialised once, even across threads.
  static std::mutex mutex;
  // Never destroyed, like the libraries it names.
  static auto* const loaded = new std::map<std::string, const InProcessServer*>();
  const std::lock_guard<std::mutex> lock(mutex);
  // A path already loaded reuses its server and closes the new descriptor; `status` is left as the
  // caller set it.
  if (auto found = loaded->find(path); found != loaded->end()) {
    ::close(fd);
    return found->second;
  }
  // On failure `status` holds the reason, the unique_ptr deletes the server and nothing is
  // recorded, so a later call for the same path tries again.
  auto server = std::make_unique<InProcessServer>();
  status = server->OpenDescriptor(fd, path);
  if (!status.ok()) return nullptr;
  // Released so the map holds the server for the life of the process, matching the never-unloaded
  // libraries.
  const InProcessServer* kept = server.release();
  loaded->emplace(path, kept);
  return kept;
}

}  // namespace

Result<int> CheckAddinLibraryFile(const std::string& path) {
  // An empty path is refused with ENOENT before any lookup on disk.
  if (path.empty()) return Status::PosixError("no add-in library named", ENOENT);
  return platform::OpenTrustedFile(path);
}

AddinObject::AddinObject(std::string class_name, std::shared_ptr<Dispatch> object,
                         AddinDiagnostic diagnostic)
    : class_name_(std::move(class_name)),
      object_(std::move(object)),
      diagnostic_(std::move(diagnostic)) {}

Variant AddinObject::AsArgument() const {
  return Variant(object_);
}

void AddinObject::Say(std::string_view member, const std::string& text) const {
  if (diagnostic_) diagnostic_(FormatText(kCallFailed, class_name_, member, text));
}

Variant AddinObject::Invoke(int32_t id, std::string_view member, InvokeKind kind,
                            std::span<Variant> arguments, Variant start) const {
  // No diagnostic for an empty holder: the factory already reported why it is empty when Load or
  // Create failed.
  if (object_ == nullptr) return start;
  Variant result;
  const Status status = object_->Invoke(id, kind, arguments, result);
  if (!status.ok()) {
    // A status context, when present, is the whole diagnostic text; otherwise the full status
    // string is used.
    Say(member, status.context().empty() ? status.ToString() : status.context());
    return start;
  }
  return result;
}

bool AddinObject::CallBoolean(int32_t id, std::string_view member,
                              std::span<Variant> arguments) const {
  // The start value already has the requested type, so a failed call is reported by Invoke and a
  // conversion message comes mainly from a result of another type.
  const Variant result = Invoke(id, member, InvokeKind::Call, arguments, Variant(false));
  const auto value = result.ToBoolean();
  if (!value.ok()) Say(member, value.status().context());
  return value.value_or(false);
}

int32_t AddinObject::CallLong(int32_t id, std::string_view member,
                              std::span<Variant> arguments) const {
  const Variant result = Invoke(id, member, InvokeKind::Call, arguments, Variant(int32_t{0}));
  const auto value = result.ToLong();
  if (!value.ok()) Say(member, value.status().context());
  return value.value_or(0);
}

std::string AddinObject::CallText(int32_t id, std::string_view member,
                                  std::span<Variant> arguments) const {
  // A text that does not convert gives "", the same as the start value.
  const Variant result = Invoke(id, member, InvokeKind::Call, arguments, Variant(""));
  auto value = result.ToText();
  if (!value.ok()) Say(member, value.status().context());
  return value.ok() ? std::move(*value) : std::string();
}

void AddinObject::CallVoid(int32_t id, std::string_view member,
                           std::span<Variant> arguments) const {
  // The result is dropped; a failure shows only as Invoke's diagnostic line.
  Invoke(id, member, InvokeKind::Call, arguments, Variant());
}

int32_t AddinObject::GetLong(int32_t id, std::string_view member) const {
  // A property read: kind Get and no arguments.
  const Variant result = Invoke(id, member, InvokeKind::Get, {}, Variant(int32_t{0}));
  const auto value = result.ToLong();
  if (!value.ok()) Say(member, value.status().context());
  return value.value_or(0);
}

void AddinObject::PutText(int32_t id, std::string_view member, std::string value) const {
  // The value moves into the one Variant that the one-element span points at; the span is only
  // valid while `argument` lives, which covers the call.
  Variant argument(std::move(value));
  Invoke(id, member, InvokeKind::Put, std::span<Variant>(&argument, 1), Variant());
}

AddinFactory::AddinFactory(std::string library, AddinDiagnostic diagnostic)
    : library_(std::move(library)), diagnostic_(std::move(diagnostic)) {
  // Every AddinObject this factory creates copies this callable, so objects report where the
  // factory does.
  if (!diagnostic_) diagnostic_ = BridgeDiagnostic;
}

const Status& AddinFactory::Load() {
  // call_once runs the check and load a single time even when Create races on several threads;
  // later callers wait for it and then only read load_status_.
  std::call_once(once_, [this] {
    const Result<int> checked = CheckAddinLibraryFile(library_);
    load_status_ = checked.ok() ? Status::OK() : checked.status();
    // The test hook runs after the check, but the load still uses the descriptor that was checked,
    // not whatever the path names afterwards.
    if (checked.ok() && between_check_and_load_) between_check_and_load_();
    // load_status_ is OK here and LoadedServer overwrites it only when the load fails; the
    // descriptor passes to LoadedServer, which keeps or closes it.
    if (checked.ok()) server_ = LoadedServer(library_, *checked, load_status_);
    // Whichever step failed, one diagnostic line per factory, since this lambda runs once.
    if (!load_status_.ok())
      diagnostic_(FormatText(kLibraryRefused, library_, load_status_.ToString()));
  });
  return load_status_;
}

void AddinFactory::SetBetweenCheckAndLoad(std::function<void()> step) {
  between_check_and_load_ = std::move(step);
}

bool AddinFactory::Loaded() {
  return Load().ok();
}

AddinObject AddinFactory::Create(std::string_view prog_id) {
  // Worked out before the load, so even an empty holder answers class_name().
  const std::string class_name = ClassOf(prog_id);
  if (!Load().ok()) return AddinObject(class_name, nullptr, diagnostic_);
  // server_ is set whenever Load succeeded.
  auto created = server_->Create(prog_id);
  if (!created.ok()) {
    diagnostic_(FormatText(kNotCreated, prog_id, created.status().ToString()));
    return AddinObject(class_name, nullptr, diagnostic_);
  }
  // The owned object becomes shared so copies of the holder all reach the same add-in object.
  return AddinObject(class_name, std::shared_ptr<Dispatch>(std::move(*created)), diagnostic_);
}

AddinObject FillTillInformation(AddinFactory& factory, const TillTexts& texts,
                                int32_t receipt_number, int32_t store_number, int32_t till_number) {
  // The puts below run even on an empty holder, each doing nothing. E.g. receipt 42, store 7 and
  // till 3 are put as "00000042", "7" and "3".
  AddinObject till = factory.Create(kProgIdTillInformation);
  till.PutText(kDispMerchantName, "strMerchantName", texts.merchant_name);
  till.PutText(kDispAddressLine1, "strAddressLine1", texts.address_line1);
  till.PutText(kDispAddressLine2, "strAddressLine2", texts.address_line2);
  till.PutText(kDispAddressLine3, "strAddressLine3", texts.address_line3);
  till.PutText(kDispSitePhoneNumber, "strSitePhoneNumber", texts.site_phone_number);
  till.PutText(kDispReceiptNumber, "strReceiptNumber", Printf("%08d", receipt_number));
  till.PutText(kDispStoreNumber, "strStoreNumber", Printf("%d", store_number));
  till.PutText(kDispTillNumber, "strTillNumber", Printf("%d", till_number));
  return till;
}

void InitialiseReceipts(const AddinObject& provider) {
  provider.CallVoid(kDispInitialiseReceipts, "InitialiseReceipts", {});
}

int32_t GetReceiptCount(const AddinObject& provider) {
  return provider.CallLong(kDispGetReceiptCount, "GetReceiptCount", {});
}

std::string GetReceiptText(const AddinObject& provider, int32_t index) {
  // The index travels as a one-element span over this Variant.
  Variant argument(index);
  return provider.CallText(kDispGetReceiptText, "GetReceiptText", std::span<Variant>(&argument, 1));
}

bool ProcessTransaction(const AddinObject& hook, int32_t type, int32_t amount,
                        const AddinObject& till, const AddinObject& info) {
  // Built in the add-in's argument order; `info` is read afterwards by CashbackAmount.
  std::vector<Variant> arguments = {type, amount, till.AsArgument(), info.AsArgument()};
  return hook.CallBoolean(kDispTransactionHookProcess, "Process", arguments);
}

int32_t CashbackAmount(const AddinObject& info) {
  return info.GetLong(kDispCashbackAmount, "lCashbackAmount");
}

bool ProcessReport(const AddinObject& hook, const AddinObject& till, int32_t report_type) {
  // Till information first, then the report type.
  std::vector<Variant> arguments = {till.AsArgument(), report_type};
  return hook.CallBoolean(kDispReportHookProcess, "Process", arguments);
}

bool ProcessReceipt(const AddinObject& hook, const AddinObject& till, int32_t reference) {
  // Till information first, then the reference, e.g. kLastTransaction.
  std::vector<Variant> arguments = {till.AsArgument(), reference};
  return hook.CallBoolean(kDispReceiptHookProcess, "Process", arguments);
}

void RunTask(const AddinObject& hook, int32_t task) {
  // The task number is the only argument.
  Variant argument(task);
  hook.CallVoid(kDispRunTaskHookRun, "Run", std::span<Variant>(&argument, 1));
}

}  // namespace halcyra
