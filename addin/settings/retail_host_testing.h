// A stand-in for the retail host's objects in tests: an object reached by
// member name whose members are the values a test gives it, and a session
// built from them with Configuration (the store's details) and Register
// (the till's number). A member that was not given does not exist, as on a
// host of another version.
#pragma once

#include <cstdint>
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

// Properties by name (without regard to letter case); each get is counted.
class FakeHostObject : public platform::automation::Dispatch {
 public:
  using Variant = platform::automation::Variant;

  // Adds the property `name`, or replaces its value.
  FakeHostObject& Set(std::string name, Variant value) {
    if (const auto id = IdOfName(name); id.ok()) {
      members_[static_cast<size_t>(*id)].second = std::move(value);
    } else {
      members_.emplace_back(std::move(name), std::move(value));
      gets_.push_back(0);
    }
    return *this;
  }
  // How often `name` was read.
  int Gets(std::string_view name) const {
    const auto id = IdOfName(name);
    return id.ok() ? gets_[static_cast<size_t>(*id)] : 0;
  }

  platform::Result<int32_t> IdOfName(std::string_view name) const override {
    for (size_t i = 0; i < members_.size(); ++i)
      if (platform::EqualsNoCase(members_[i].first, name)) return static_cast<int32_t>(i);
    return platform::automation::Failure(platform::automation::kUnknownMember,
                                         platform::automation::kUnknownMemberText);
  }
  platform::Status Invoke(int32_t id, platform::automation::InvokeKind kind,
                          std::span<Variant> arguments, Variant& result) override {
    if (id < 0 || static_cast<size_t>(id) >= members_.size())
      return platform::automation::Failure(platform::automation::kUnknownMember,
                                           platform::automation::kUnknownMemberText);
    auto& [name, value] = members_[static_cast<size_t>(id)];
    if (kind == platform::automation::InvokeKind::Put) {
      if (arguments.size() != 1)
        return platform::automation::Failure(platform::automation::kArgumentCount,
                                             platform::automation::kArgumentCountText);
      value = arguments[0];
      return platform::Status::OK();
    }
    ++gets_[static_cast<size_t>(id)];
    result = value;
    return platform::Status::OK();
  }

 private:
  std::vector<std::pair<std::string, Variant>> members_;
  std::vector<int> gets_;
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

}  // namespace ccaddin::fakes
