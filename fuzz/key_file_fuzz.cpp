// The key file reader on an arbitrary file. A key file that reads is
// written to a new folder, and must read back the same.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_support.h"
#include "payment_client/link/key_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qvclient::TQvEncryptionKeyFile;
  const std::string from = fuzz::ScratchFolder() + "/read";
  const std::string to = fuzz::ScratchFolder() + "/written";
  ::mkdir(from.c_str(), 0700);
  fuzz::WriteScratchFile("read/" + std::string(TQvEncryptionKeyFile::kFileName),
                         fuzz::AsText(data, size));

  TQvEncryptionKeyFile key;
  if (key.ReadConfiguration(from) != 0) return 0;
  // A value in quotes loses them on reading, so it cannot come back whole;
  // a NUL byte or a lone CR read from the file is refused by the writer.
  const std::string& k = key.strKey;
  if (k.size() >= 2 && k.front() == '"' && k.back() == '"') return 0;
  if (k.find_first_of(std::string_view("\r\0", 2)) != std::string::npos) return 0;

  std::error_code ec;
  std::filesystem::remove_all(to, ec);
  ::mkdir(to.c_str(), 0700);
  fuzz::Expect(key.UpdateConfiguration(to) == 0, "a key file that reads can be written");
  TQvEncryptionKeyFile back;
  fuzz::Expect(back.ReadConfiguration(to) == 0, "a written key file reads");
  fuzz::Expect(back.strKey == key.strKey && back.lKeyIndex == key.lKeyIndex &&
                   back.dtKeyExpiryDate == key.dtKeyExpiryDate,
               "a written key file reads back the same");
  return 0;
}
