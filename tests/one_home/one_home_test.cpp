// Primitives that the tree shares have one home each: the dynamic loader,
// the Windows-1252 table, the texts of the emulated run-time errors, the
// "or on failure" helper and the card-number masking. Each row names what
// marks a second copy and the files where it may stand; a copy anywhere
// else fails, naming the file, so that new code uses the shared one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Row {
  const char* what;
  // Texts that mark a copy in a source file.
  std::vector<std::string> marks;
  // Where it may stand (paths from the root of the tree).
  std::set<std::string> homes;
  // Tests may spell out a text to check it.
  bool tests_may_repeat = false;
};

std::vector<Row> Table() {
  return {
      {"loading a shared library",
       {"dlopen(", "dlsym("},
       {"platform/shared_library.cpp",
        // Tests what the library does when it is unloaded again.
        "crypto_bridge/libcommon/tapplog_test.cpp"}},
      {"the Windows-1252 table", {"0x20AC", "0x20ac"}, {"platform/codepage.cpp"}},
      {"the run-time error texts",
       {"\"Overflow\"", "\"Type mismatch\"", "\"Invalid procedure call or argument\""},
       {"platform/runtime_errors.h"},
       true},
      {"the or-on-failure helper",
       {"Result OrOnFailure(", "Result OrDefault("},
       {"common/failure.h"}},
      {"the list of exports", {"X(AesEcbEncrypt)"}, {"crypto_bridge/vanticrypt.h"}},
      {"masking card numbers in place",
       {"MaskCardNumbers(char*"},
       {"platform/card_mask.h", "platform/card_mask.cpp"}},
  };
}

bool IsSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".cpp" || ext == ".h";
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OneHomeTest, EachSharedPrimitiveIsWrittenOnce) {
  const fs::path root = EFT_SOURCE_ROOT;
  const std::vector<Row> table = Table();
  std::vector<std::set<std::string>> found(table.size());
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !IsSource(it->path())) continue;
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (relative == "tests/one_home/one_home_test.cpp") continue;
    const std::string text = Read(it->path());
    const bool test = relative.find("_test.cpp") != std::string::npos;
    for (size_t i = 0; i < table.size(); ++i) {
      if (test && table[i].tests_may_repeat) continue;
      for (const std::string& mark : table[i].marks) {
        if (text.find(mark) != std::string::npos) found[i].insert(relative);
      }
    }
  }
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_FALSE(found[i].empty()) << table[i].what << ": not found at its home";
    for (const std::string& file : found[i]) {
      EXPECT_TRUE(table[i].homes.count(file) != 0)
          << table[i].what << " is written again in " << file;
    }
  }
}

}  // namespace
