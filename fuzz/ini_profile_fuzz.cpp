// The INI engine on an arbitrary file: reads of a section and a key, then a
// write of that key, which must read back as written.
// Input: file text, NUL, section, NUL, key, NUL, value.
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/ini_profile.h"

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

// A value that the reader gives back unchanged: no blanks to trim at its
// ends and no enclosing quotes to strip.
bool ReadsBackAsIs(const std::string& value) {
  if (value.empty()) return true;
  if (Blank(value.front()) || Blank(value.back())) return false;
  return !(value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 4);
  const std::string& section = parts[1];
  const std::string& key = parts[2];
  const std::string& value = parts[3];
  const std::string path = fuzz::WriteScratchFile("profile.ini", parts[0]);

  const std::string read = platform::GetProfileString(section, key, "?", 4096, path);
  fuzz::Expect(read.size() < 4096, "a read is cut at the buffer size");
  fuzz::Expect(platform::GetProfileString(section, key, "dflt", 3, path).size() <= 2,
               "a small buffer cuts the value");
  platform::GetProfileSection(section, path);

  if (platform::WriteProfileString(section, key, value, path).ok() && ReadsBackAsIs(value)) {
    fuzz::Expect(platform::GetProfileString(section, key, "?", value.size() + 2, path) == value,
                 "a written value reads back");
  }
  return 0;
}
