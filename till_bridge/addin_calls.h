// The bridge's calls into the add-in. The bridge does not link the add-in:
// AddinFactory loads its library at run time and creates its classes by
// ProgID; each object is held by an AddinObject; the calls below reach the
// members by the dispatch ids of addin_names.h.
//
//   AddinFactory factory(AddinLibraryPath(config, *platform::ProgramFolder()));
//   AddinObject provider = factory.Create(kProgIdReceiptProvider);
//   InitialiseReceipts(provider);
//   AddinObject hook = factory.Create(kProgIdTransactionHook);
//   AddinObject till = FillTillInformation(factory, texts, receipt, store, till_number);
//   AddinObject info = factory.Create(kProgIdTransactionInfo);
//   bool authorised = ProcessTransaction(hook, MRV_TT_SALE, 1500, till, info);
//   int32_t cashback = CashbackAmount(info);
//
// Failures never throw and never stop the caller:
//   - A library that is missing, not a regular file, that someone other than
//     root or the bridge's own user could change (CheckAddinLibraryFile),
//     that does not load or lacks the export, or a class it does not
//     create, gives an empty holder and one diagnostic line naming the
//     library and why.
//   - A call on an empty holder does nothing and gives the start value:
//     False, 0 or "".
//   - A call the add-in refuses gives the start value and a diagnostic line
//     "<class>.<member> failed: <text>".
// An object may be called from any thread; the add-in's classes serve calls
// from several threads themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/status.h"

namespace halcyra {

using AddinDiagnostic = std::function<void(const std::string& line)>;

// One object of the add-in, or none.
class AddinObject {
 public:
  AddinObject() = default;
  AddinObject(std::string class_name, std::shared_ptr<platform::automation::Dispatch> object,
              AddinDiagnostic diagnostic);

  bool empty() const { return object_ == nullptr; }
  // The class's name, as asked for ("TTransactionHook"); "" when never asked.
  const std::string& class_name() const { return class_name_; }
  // The object as an argument passed by reference to another member; an
  // empty holder gives an empty object, which the add-in refuses.
  platform::automation::Variant AsArgument() const;

  // Member `id` (named `member` in diagnostics) invoked as `kind`: its
  // result, or `start` when the holder is empty or the call fails.
  platform::automation::Variant Invoke(int32_t id, std::string_view member,
                                       platform::automation::InvokeKind kind,
                                       std::span<platform::automation::Variant> arguments,
                                       platform::automation::Variant start) const;

  // The same with the result converted: a result that does not convert gives
  // the start value too, with a diagnostic line.
  bool CallBoolean(int32_t id, std::string_view member,
                   std::span<platform::automation::Variant> arguments) const;
  int32_t CallLong(int32_t id, std::string_view member,
                   std::span<platform::automation::Variant> arguments) const;
  std::string CallText(int32_t id, std::string_view member,
                       std::span<platform::automation::Variant> arguments) const;
  void CallVoid(int32_t id, std::string_view member,
                std::span<platform::automation::Variant> arguments) const;
  int32_t GetLong(int32_t id, std::string_view member) const;
  void PutText(int32_t id, std::string_view member, std::string value) const;

 private:
  void Say(std::string_view member, const std::string& text) const;

  std::string class_name_;
  std::shared_ptr<platform::automation::Dispatch> object_;
  AddinDiagnostic diagnostic_;
};

// Creates the add-in's objects from its library `library`, loaded on the
// first Create (once for the factory, from any thread) and never unloaded.
// The bridge keeps one factory for its life.
class AddinFactory {
 public:
  // An empty `diagnostic` writes to standard error.
  explicit AddinFactory(std::string library, AddinDiagnostic diagnostic = {});
  AddinFactory(const AddinFactory&) = delete;
  AddinFactory& operator=(const AddinFactory&) = delete;

  // A new object of `prog_id` ("MervascoCcAddin.TTransactionHook", any
  // letter case), or an empty holder.
  AddinObject Create(std::string_view prog_id);
  // Whether the library is loaded (loading it now when it was not tried).
  bool Loaded();
  // Runs `step` after the library's check and before its load, for tests
  // that change the file there. Set before the first Create.
  void SetBetweenCheckAndLoad(std::function<void()> step);

 private:
  // The library loaded, or the failure; tried once.
  const platform::Status& Load();

  std::string library_;
  AddinDiagnostic diagnostic_;
  std::once_flag once_;
  platform::Status load_status_;
  const platform::automation::InProcessServer* server_ = nullptr;
  std::function<void()> between_check_and_load_;
};

// The library check of AddinFactory: a descriptor of the regular file at
// `path` when root or the bridge's own user alone can change it and every
// folder on its way (platform/trusted_file.h), which the factory then loads
// (the very file checked, whatever the path names by then); or why `path`
// is refused: missing, not a regular file, owned by another user or
// writable by group or others, or in such a folder or behind such a link.
platform::Result<int> CheckAddinLibraryFile(const std::string& path);

// The till's own texts that go into the till information.
struct TillTexts {
  std::string merchant_name;
  std::string address_line1;
  std::string address_line2;
  std::string address_line3;
  std::string site_phone_number;
};

// A new TTillInformation filled in this order: merchant name, address lines
// 1 to 3, site phone number, the receipt number as "%08d", the store number
// and the till number as "%d". Empty when it cannot be created.
AddinObject FillTillInformation(AddinFactory& factory, const TillTexts& texts,
                                int32_t receipt_number, int32_t store_number, int32_t till_number);

// TReceiptProvider
void InitialiseReceipts(const AddinObject& provider);
int32_t GetReceiptCount(const AddinObject& provider);
// Receipt `index` (from 0), or "" when the call did not run.
std::string GetReceiptText(const AddinObject& provider, int32_t index);
// TTransactionHook.Process(type, amount, till information, transaction
// information), the objects by reference.
bool ProcessTransaction(const AddinObject& hook, int32_t type, int32_t amount,
                        const AddinObject& till, const AddinObject& info);
// TTransactionInfo.lCashbackAmount
int32_t CashbackAmount(const AddinObject& info);
// TReportHook.Process(till information, report type)
bool ProcessReport(const AddinObject& hook, const AddinObject& till, int32_t report_type);
// TReceiptHook.Process(till information, transaction reference)
bool ProcessReceipt(const AddinObject& hook, const AddinObject& till, int32_t reference);
// TRunTaskHook.Run(task)
void RunTask(const AddinObject& hook, int32_t task);

}  // namespace halcyra
