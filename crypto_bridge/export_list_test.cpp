// The names of the exports are written once, in VANTICRYPT_EXPORTS; the
// declarations of vanticrypt.h and the version script must say the same.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crypto_bridge/vanticrypt.h"

namespace {

std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(VANTICRYPT_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST(ExportListTest, DeclarationsVersionScriptAndListAgree) {
  std::vector<std::string> listed;
  vanticrypt::ExportTable table;
  vanticrypt::ForEachExport(table, [&](const char* name, auto&) {
    listed.emplace_back(name);
    return true;
  });
  ASSERT_EQ(listed.size(), 13u);

  // Declarations: every function of the extern "C" block.
  const std::string header = ReadSource("vanticrypt.h");
  const size_t begin = header.find("extern \"C\" {");
  const size_t end = header.find("}  // extern \"C\"");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(Matches(header.substr(begin, end - begin), std::regex(R"(\b(\w+)\s*\()")), listed);

  // The version script: the names between "global:" and "local:".
  const std::string script = ReadSource("vanticrypt.map");
  const size_t global = script.find("global:");
  const size_t local = script.find("local:");
  ASSERT_NE(global, std::string::npos);
  ASSERT_NE(local, std::string::npos);
  EXPECT_EQ(Matches(script.substr(global + 7, local - global - 7), std::regex(R"((\w+)\s*;)")),
            listed);
}

}  // namespace
