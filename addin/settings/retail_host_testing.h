// A stand-in for the retail host's objects in tests: an object reached by
// member name whose members are the values and methods a test gives it,
// and a session built from them with Configuration (the store's details),
// Register (the till's number and its receipt printer) and Transaction
// (its type, tenders and totals). A member that was not given does not
// exist, as on a host of another version.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/path.h"

namespace ccaddin::fakes {

// What the host's objects were asked to do, in order: "<label>.<method>(<arguments>)"
// for a call and "<label>.<property>=<value>" for a put.
using HostJournal = std::vector<std::string>;

// Properties and methods by name (without regard to letter case); each get
// is counted.
class FakeHostObject : public platform::automation::Dispatch {
 public:
  using Variant = platform::automation::Variant;
  using Method = std::function<Variant(std::span<Variant>)>;

  FakeHostObject() = default;
  // An object whose calls and puts go to `journal` under `label`.
  FakeHostObject(std::shared_ptr<HostJournal> journal, std::string label)
      : journal_(std::move(journal)), label_(std::move(label)) {}

  // Adds the property `name`, or replaces its value.
  FakeHostObject& Set(std::string name, Variant value) {
    Member(std::move(name)).value = std::move(value);
    return *this;
  }
  // Adds the method `name`, answering what `method` returns.
  FakeHostObject& SetMethod(std::string name, Method method) {
    Member(std::move(name)).method = std::move(method);
    return *this;
  }
  // Takes the member `name` away.
  FakeHostObject& Remove(std::string_view name) {
    if (const auto id = IdOfName(name); id.ok()) members_.erase(members_.begin() + *id);
    return *this;
  }
  // How often `name` was read.
  int Gets(std::string_view name) const {
    const auto id = IdOfName(name);
    return id.ok() ? members_[static_cast<size_t>(*id)].gets : 0;
  }
  // How often the method `name` was called.
  int Calls(std::string_view name) const {
    const auto id = IdOfName(name);
    return id.ok() ? members_[static_cast<size_t>(*id)].calls : 0;
  }
  // The value of the property `name`; Empty when there is none.
  Variant Value(std::string_view name) const {
    const auto id = IdOfName(name);
    return id.ok() ? members_[static_cast<size_t>(*id)].value : Variant();
  }

  platform::Result<int32_t> IdOfName(std::string_view name) const override {
    for (size_t i = 0; i < members_.size(); ++i)
      if (platform::EqualsNoCase(members_[i].name, name)) return static_cast<int32_t>(i);
    return platform::automation::Failure(platform::automation::kUnknownMember,
                                         platform::automation::kUnknownMemberText);
  }
  platform::Status Invoke(int32_t id, platform::automation::InvokeKind kind,
                          std::span<Variant> arguments, Variant& result) override {
    if (id < 0 || static_cast<size_t>(id) >= members_.size())
      return platform::automation::Failure(platform::automation::kUnknownMember,
                                           platform::automation::kUnknownMemberText);
    Entry& member = members_[static_cast<size_t>(id)];
    if (kind == platform::automation::InvokeKind::Put) {
      if (arguments.size() != 1 || member.method)
        return platform::automation::Failure(platform::automation::kArgumentCount,
                                             platform::automation::kArgumentCountText);
      Record(member.name + "=" + Text(arguments[0]));
      member.value = arguments[0];
      return platform::Status::OK();
    }
    if (member.method) {
      std::string call = member.name + "(";
      for (size_t i = 0; i < arguments.size(); ++i) call += (i ? ", " : "") + Text(arguments[i]);
      Record(call + ")");
      ++member.calls;
      result = member.method(arguments);
      return platform::Status::OK();
    }
    ++member.gets;
    result = member.value;
    return platform::Status::OK();
  }

 private:
  struct Entry {
    std::string name;
    Variant value;
    Method method;
    int gets = 0;
    int calls = 0;
  };
  Entry& Member(std::string name) {
    if (const auto id = IdOfName(name); id.ok()) return members_[static_cast<size_t>(*id)];
    return members_.emplace_back(Entry{std::move(name), {}, {}, 0, 0});
  }
  static std::string Text(const Variant& value) {
    return value.ToText().value_or(std::string("<object>"));
  }
  void Record(const std::string& what) {
    if (journal_) journal_->push_back(label_ + "." + what);
  }

  std::vector<Entry> members_;
  std::shared_ptr<HostJournal> journal_;
  std::string label_;
};

// The store's details as the host's Configuration gives them.
struct HostStoreDetails {
  std::string StoreName = "Corner Shop";
  std::string StoreAddress1 = "1 High Street";
  std::string StoreAddress2 = "Old Town";
  std::string StoreCity = "Springfield";
  std::string StoreState = "IL";
  std::string StoreZip = "62701";
  std::string StorePhone = "0123 456789";
  // False: the Configuration has no StorePhone member at all.
  bool has_phone = true;
};

// A host session: Configuration with the store's details, Register with
// `register_number` as its Number.
inline std::shared_ptr<FakeHostObject> MakeHostSession(const HostStoreDetails& store = {},
                                                       int32_t register_number = 3) {
  auto configuration = std::make_shared<FakeHostObject>();
  configuration->Set("StoreName", store.StoreName)
      .Set("StoreAddress1", store.StoreAddress1)
      .Set("StoreAddress2", store.StoreAddress2)
      .Set("StoreCity", store.StoreCity)
      .Set("StoreState", store.StoreState)
      .Set("StoreZip", store.StoreZip);
  if (store.has_phone) configuration->Set("StorePhone", store.StorePhone);
  auto till = std::make_shared<FakeHostObject>();
  till->Set("Number", register_number);
  auto session = std::make_shared<FakeHostObject>();
  session->Set("Configuration", std::shared_ptr<platform::automation::Dispatch>(configuration))
      .Set("Register", std::shared_ptr<platform::automation::Dispatch>(till));
  return session;
}

// A session whose Register has a receipt printer, as the host lends it:
// SetActivePrinterNumber chooses it (its number is kept in the register's
// property "ActivePrinterNumber"), ActivePrinter is the printer, named
// `printer_name`, with PrintNormal and Release, and its OPOS object "co"
// has Open, Claimed, ClaimDevice (which claims it), DeviceEnabled and
// CutPaper. Calls and puts go to `journal` as "Register.", "ActivePrinter."
// and "co.". Each method answers `result` (0: OPOS success).
inline std::shared_ptr<FakeHostObject> MakeHostPrinterSession(
    std::shared_ptr<HostJournal> journal, const std::string& printer_name = "RECEIPT",
    int32_t result = 0) {
  using platform::automation::Dispatch;
  using Variant = platform::automation::Variant;
  auto co = std::make_shared<FakeHostObject>(journal, "co");
  FakeHostObject* co_object = co.get();
  auto answer = [result](std::span<Variant>) { return Variant(result); };
  co->Set("Claimed", false)
      .Set("DeviceEnabled", false)
      .SetMethod("Open", answer)
      .SetMethod("ClaimDevice",
                 [co_object, result](std::span<Variant>) {
                   if (result == 0) co_object->Set("Claimed", true);
                   return Variant(result);
                 })
      .SetMethod("CutPaper", answer);
  auto printer = std::make_shared<FakeHostObject>(journal, "ActivePrinter");
  printer->Set("Name", printer_name)
      .Set("co", std::shared_ptr<Dispatch>(co))
      .SetMethod("PrintNormal", answer)
      .SetMethod("Release", [](std::span<Variant>) { return Variant(); });
  auto till = std::make_shared<FakeHostObject>(journal, "Register");
  FakeHostObject* till_object = till.get();
  till->Set("Number", 3)
      .Set("ActivePrinterNumber", 0)
      .Set("ActivePrinter", std::shared_ptr<Dispatch>(printer))
      .SetMethod("SetActivePrinterNumber", [till_object](std::span<Variant> arguments) {
        if (!arguments.empty()) till_object->Set("ActivePrinterNumber", arguments[0]);
        return Variant();
      });
  auto session = std::make_shared<FakeHostObject>();
  session->Set("Register", std::shared_ptr<Dispatch>(till));
  return session;
}

// An amount as the host keeps it: Currency, from its text ("12.34").
inline platform::automation::Variant HostAmount(const char* text) {
  return platform::automation::Variant(platform::automation::Variant(text).ToCurrency().value());
}

// One tender of a host transaction as a test gives it.
struct HostTenderSpec {
  std::string description;
  platform::automation::Variant amount_in = HostAmount("0");
  platform::automation::Variant amount_out = HostAmount("0");
};

// A host transaction: TransactionType, CalculateTotals (counted by
// Calls("CalculateTotals")) and Tenders, a collection with Count and
// Item(i) for i from 1 to Count (any other index answers Empty), each
// tender with AmountIn, AmountOut and Descriptor.Description. Calls and
// puts go to `journal` as "Transaction." and "Tender<i>.".
struct FakeHostTransaction {
  std::shared_ptr<HostJournal> journal = std::make_shared<HostJournal>();
  std::shared_ptr<FakeHostObject> transaction;
  std::shared_ptr<FakeHostObject> collection;
  std::vector<std::shared_ptr<FakeHostObject>> tenders;  // in host order
};

// Gives `session` a Transaction of `type` with `tenders`.
inline FakeHostTransaction AddHostTransaction(FakeHostObject& session, int32_t type,
                                              const std::vector<HostTenderSpec>& tenders) {
  using platform::automation::Dispatch;
  using Variant = platform::automation::Variant;
  FakeHostTransaction t;
  for (size_t i = 0; i < tenders.size(); ++i) {
    auto descriptor = std::make_shared<FakeHostObject>();
    descriptor->Set("Description", tenders[i].description);
    auto tender = std::make_shared<FakeHostObject>(t.journal, "Tender" + std::to_string(i + 1));
    tender->Set("AmountIn", tenders[i].amount_in)
        .Set("AmountOut", tenders[i].amount_out)
        .Set("Descriptor", std::shared_ptr<Dispatch>(descriptor));
    t.tenders.push_back(std::move(tender));
  }
  t.collection = std::make_shared<FakeHostObject>();
  t.collection->Set("Count", static_cast<int32_t>(tenders.size()))
      .SetMethod("Item", [items = t.tenders](std::span<Variant> arguments) {
        const auto index =
            arguments.size() == 1 ? arguments[0].ToLong() : platform::Result<int32_t>(int32_t{0});
        if (!index.ok() || *index < 1 || static_cast<size_t>(*index) > items.size())
          return Variant();
        return Variant(std::shared_ptr<Dispatch>(items[static_cast<size_t>(*index) - 1]));
      });
  t.transaction = std::make_shared<FakeHostObject>(t.journal, "Transaction");
  t.transaction->Set("TransactionType", type)
      .Set("Tenders", std::shared_ptr<Dispatch>(t.collection))
      .SetMethod("CalculateTotals", [](std::span<Variant>) { return Variant(); });
  session.Set("Transaction", std::shared_ptr<Dispatch>(t.transaction));
  return t;
}

}  // namespace ccaddin::fakes
