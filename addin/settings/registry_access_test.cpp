/*
 * Tests TRegistry against a scoped settings store. One test covers which values read as text, the
 * NUL cut, letter case in key and value names, and the optional trailing backslash, for both
 * single and bulk reads. Another shows that a missing key is neither read nor created by saves. A
 * third shows that a failed write's message survives a later successful one.
 */
#include "addin/settings/registry_access.h"

#include <gtest/gtest.h>

#include "addin/settings/settings_store_testing.h"
#include "platform/atomic_file.h"

namespace ccaddin {
namespace {

using namespace std::string_literals;
using fakes::ScopedSettingsStore;
using platform::RegValue;

TEST(TRegistryTest, ReadsOnlyTextValuesCutAtTheirFirstNul) {
  ScopedSettingsStore store;
  ASSERT_TRUE(store.Put("Text", "abc"));
  // The s suffix keeps the embedded NUL; a plain literal would already stop at "ab" and so test
  // nothing.
  ASSERT_TRUE(store.Put("WithNul", RegValue::Text("ab\0cd"s)));
  ASSERT_TRUE(store.Put("Number", RegValue::Number(1)));
  ASSERT_TRUE(store.Put("Expandable", RegValue::Text("%PATH%", true)));
  struct Case {
    const char* key;
    const char* name;
    int32_t result;
    const char* text;
  } cases[] = {
      {"SOFTWARE\\Mervasco\\ccaddin\\", "Text", 0, "abc"},
      {"software\\mervasco\\CCADDIN", "TEXT", 0, "abc"},
      {"SOFTWARE\\Mervasco\\ccaddin\\", "WithNul", 0, "ab"},
      {"SOFTWARE\\Mervasco\\ccaddin\\", "Number", 1, ""},
      {"SOFTWARE\\Mervasco\\ccaddin\\", "Expandable", 1, ""},
      {"SOFTWARE\\Mervasco\\ccaddin\\", "Missing", 1, ""},
  };
  for (const Case& c : cases) {
    TRegistry registry;
    // Starting non-empty proves that each failed read clears the output.
    std::string text = "left over";
    EXPECT_EQ(registry.GetRegistryValue(c.key, c.name, text), c.result) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    // The key opens in every case, so a value that is absent or not text gives 1 but leaves no
    // message.
    EXPECT_EQ(registry.strErrorMessage(), "") << "an unread value sets no message";
  }
  std::vector<platform::NamedRegValue> values;
  TRegistry registry;
  ASSERT_EQ(registry.GetRegistryValues("SOFTWARE\\Mervasco\\ccaddin\\", values), 0);
  // All four stored values come back, whatever their type.
  EXPECT_EQ(values.size(), 4u);
  std::string text;
  // A lowercase name still finds "WithNul".
  EXPECT_TRUE(TRegistry::TextOf(values, "withnul", text));
  EXPECT_EQ(text, "ab");
  EXPECT_FALSE(TRegistry::TextOf(values, "Number", text));
  EXPECT_EQ(text, "");
}

TEST(TRegistryTest, AMissingKeyIsNeitherReadNorCreated) {
  ScopedSettingsStore store(false);
  TRegistry registry;
  std::string text = "left over";
  EXPECT_EQ(registry.GetRegistryValue("SOFTWARE\\Mervasco\\ccaddin\\", "Mode", text), 1);
  EXPECT_EQ(text, "");
  EXPECT_EQ(registry.strErrorMessage(), "Failed opening registry key");
  TRegistry writer;
  writer.SaveRegistryValue("SOFTWARE\\Mervasco\\ccaddin\\", "Mode", "1");
  writer.SaveSecretValue("SOFTWARE\\Mervasco\\ccaddin\\", "QuorvanePassword", "x");
  // The secret save also fails to open the key, so the message stays the open-key one.
  EXPECT_EQ(writer.strErrorMessage(), "Failed opening registry key");
  platform::RegistryKey key;
  // After both saves the key still does not exist.
  EXPECT_FALSE(platform::RegistryKey::Open(platform::RegHive::LocalMachine,
                                           ScopedSettingsStore::kKeyPath, key)
                   .ok());
}

TEST(TRegistryTest, AFailedWriteSaysSoAndALaterSuccessKeepsTheMessage) {
  ScopedSettingsStore store;
  // Refusing publication makes the first save fail after the key has opened, so it sets
  // kUpdateFailed.
  platform::SetBeforePublishHook([](const std::string&) { return false; });
  TRegistry registry;
  registry.SaveRegistryValue("SOFTWARE\\Mervasco\\ccaddin\\", "Mode", "1");
  platform::SetBeforePublishHook(nullptr);
  EXPECT_EQ(registry.strErrorMessage(), "Failed updating registry setting");
  // This save succeeds, as the stored "1" shows, yet the earlier message remains.
  registry.SaveRegistryValue("SOFTWARE\\Mervasco\\ccaddin\\", "Mode", "1");
  EXPECT_EQ(registry.strErrorMessage(), "Failed updating registry setting");
  EXPECT_EQ(store.StoredText("Mode"), "1");
}

}  // namespace
}  // namespace ccaddin
