// The two keys of the offline transaction store, read from files a person
// or another program may have written: the card-number hash's secret
// "QvClientOfflineTrans.key" and the record key "OfflineTransKey.ini".
//
// Input: a byte of choices (bit 0 the secret file open to its group, bit 1
// the key file open to others, bit 2 no secret file, bit 3 no key file),
// then, cut at NUL bytes, the secret file, the key file and a card number.
//
// A secret is taken only as 64 hexadecimal characters (line ends after it
// aside) from a file of its owner alone; a missing one is made, 64
// hexadecimal characters in a file of mode 0600. The record key is taken
// only as a 64-character key and a 32-character IV, both hexadecimal, from
// a file of its owner alone; a missing file gives the built-in pair. A
// refusal says why in one of its own texts, never with what the file holds,
// and leaves the file as it was. A hash is 64 lower-case hexadecimal
// characters, the same for the same card, and none for no card.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/encryption.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/offline/pan_hash.h"
#include "payment_client/offline/transaction_file.h"
#include "platform/ini_profile.h"
#include "platform/path.h"

namespace {

bool Hex(const std::string& text, size_t length, bool lower_only) {
  if (text.size() != length) return false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !(upper && !lower_only)) return false;
  }
  return true;
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Places `text` as `name` with `mode`, or removes the file.
std::string Place(const std::string& name, const std::string& text, bool present, mode_t mode) {
  const std::string path = fuzz::WriteScratchFile(name, text);
  if (!present) {
    ::unlink(path.c_str());
  } else {
    fuzz::Expect(::chmod(path.c_str(), mode) == 0, "the file takes its mode");
  }
  return path;
}

void Secret(const std::string& text, bool present, bool open, const std::string& pan) {
  const std::string path =
      Place(std::string(qvclient::kPanHashKeyFileName), text, present, open ? 0640 : 0600);
  std::string key, reason;
  const bool read = qvclient::LoadPanHashKey(fuzz::ScratchFolder(), key, reason);
  if (!present) {
    fuzz::Expect(read && Hex(key, 64, false), "a missing secret is made");
    fuzz::Expect(fuzz::FileContents(path) == key && Mode(path) == 0600,
                 "a secret made is kept, mode 0600");
  } else {
    std::string stripped = text;
    while (!stripped.empty() && (stripped.back() == '\n' || stripped.back() == '\r'))
      stripped.pop_back();
    const bool usable = !open && Hex(stripped, 64, false);
    fuzz::Expect(read == usable,
                 "a secret is taken exactly when it is 64 hexadecimal characters "
                 "in a file of its owner alone");
    if (read) {
      fuzz::Expect(key == stripped, "the secret is the file's");
    } else {
      fuzz::Expect(
          reason == path + " must be a regular file of this user readable by its owner only" ||
              reason == path + " does not hold a 256-bit hexadecimal key",
          "a refused secret says why, and not with its contents");
      fuzz::Expect(fuzz::FileContents(path) == text && Mode(path) == (open ? 0640 : 0600),
                   "a refused secret file is left as it was");
      return;
    }
  }
  const std::string hash = qvclient::PanHash(key, pan);
  if (pan.empty()) {
    fuzz::Expect(hash.empty(), "no card, no hash");
    return;
  }
  fuzz::Expect(Hex(hash, 64, true), "a hash is 64 lower-case hexadecimal characters");
  fuzz::Expect(qvclient::PanHash(key, pan) == hash, "the same card gives the same hash");
}

void RecordKey(const std::string& text, bool present, bool open) {
  const std::string path =
      platform::ResolvePath(Place("OfflineTransKey.ini", text, present, open ? 0604 : 0600));
  qvclient::OfflineTransKey key;
  std::string reason;
  const bool read = qvclient::LoadOfflineTransKey(fuzz::ScratchFolder(), key, reason);
  if (!present) {
    fuzz::Expect(read && key.built_in && Hex(key.key, 64, false) && Hex(key.iv, 32, false),
                 "no key file gives the built-in pair");
    return;
  }
  if (read) {
    const platform::IniSnapshot ini = platform::IniSnapshot::Read(path);
    const auto k = ini.Find("OFFLINE TRANSACTION FILE", "Key");
    const auto iv = ini.Find("OFFLINE TRANSACTION FILE", "IV");
    fuzz::Expect(!open && !key.built_in && Hex(key.key, 64, false) && Hex(key.iv, 32, false) && k &&
                     iv && *k == key.key && *iv == key.iv,
                 "a key taken is the file's own hexadecimal pair, from a file of its owner");
    return;
  }
  fuzz::Expect(reason == path + " may be read or written by others than its owner" ||
                   reason == path + ": Key must be 64 hexadecimal characters" ||
                   reason == path + ": IV must be 32 hexadecimal characters",
               "a refused key file says why, and not with its contents");
  fuzz::Expect(!open || reason == path + " may be read or written by others than its owner",
               "a key file open to others is refused for that");
  fuzz::Expect(fuzz::FileContents(path) == text, "a refused key file is left as it was");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool loaded = [] {
    common::SetCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
    return true;
  }();
  (void)loaded;
  const uint8_t choices = data[0];
  const std::vector<std::string> parts = fuzz::SplitInput(data + 1, size - 1, 3);
  Secret(parts[0], (choices & 4) == 0, (choices & 1) != 0, parts[2]);
  RecordKey(parts[1], (choices & 8) == 0, (choices & 2) != 0);
  return 0;
}
