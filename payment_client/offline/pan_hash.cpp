/*
 * Keeps a per-folder secret for hashing card numbers, and computes the hash under it. The secret
 * is 64 hex characters in a key file that must be a regular file of the effective user with no
 * group or other access. When the file is missing, it is made under the transaction file's lock
 * after a second read, and written atomically with mode 0600. PanHash turns a card number into
 * lowercase hex HMAC-SHA256 under that key.
 */
#include "payment_client/offline/pan_hash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include "common/encryption.h"
#include "payment_client/offline/transaction_file.h"
#include "platform/atomic_file.h"
#include "platform/path.h"

namespace qvclient {

namespace {

constexpr platform::Millis kLockWait{10000};
constexpr size_t kKeyHexLength = 64;

bool IsHexKey(std::string_view text) {
  if (text.size() != kKeyHexLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// 1 read, 0 missing, -1 refused (reason set).
int ReadKey(const std::string& path, std::string& key_hex, std::string& reason) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    reason = path + ": " + std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    reason = path + " must be a regular file of this user readable by its owner only";
    return -1;
  }
  std::string text;
  const platform::Status read = platform::ReadWholeFile(path, text);
  if (!read.ok()) {
    reason = read.ToString();
    return -1;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!IsHexKey(text)) {
    reason = path + " does not hold a 256-bit hexadecimal key";
    return -1;
  }
  key_hex = text;
  return 1;
}

}  // namespace

// Reads first without the lock; only a missing file leads to locking and creating one. Returns
// true only when a key was read or written.
bool LoadPanHashKey(const std::string& folder, std::string& key_hex, std::string& reason) {
  const std::string path = platform::JoinPath(folder, kPanHashKeyFileName);
  int state = ReadKey(path, key_hex, reason);
  if (state != 0) return state > 0;
  platform::FileLock lock;
  const std::string lock_path =
      platform::LockPathFor(platform::JoinPath(folder, TQVTransactionFile::kFileName));
  if (!lock.Lock(lock_path, kLockWait).ok()) {
    reason = std::string(TQVTransactionFile::kCouldNotLock) + lock_path;
    return false;
  }
  // Another writer may have made it while this one waited.
  state = ReadKey(path, key_hex, reason);
  if (state != 0) return state > 0;
  common::TEncryption enc;
  std::string key;
  // A new key must pass the same hex check that a later read applies.
  if (enc.GenerateAesKey(256, key) != 0 || !IsHexKey(key)) {
    reason = "could not make a key: " + enc.strErrorMessage();
    return false;
  }
  const platform::Status written = platform::WriteFileAtomically(path, key, 0600);
  if (!written.ok()) {
    reason = written.ToString();
    return false;
  }
  key_hex = key;
  return true;
}

std::string PanHash(const std::string& key_hex, std::string_view pan) {
  // An empty card gives an empty hash, which matches no stored record.
  if (pan.empty()) return {};
  std::string key;
  CryptoPP::StringSource(key_hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(key)));
  CryptoPP::HMAC<CryptoPP::SHA256> hmac(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                        key.size());
  std::string hash;
  // Hex-encodes the 32-byte digest in lower case, giving 64 characters.
  CryptoPP::StringSource(
      std::string(pan), true,
      new CryptoPP::HashFilter(hmac,
                               new CryptoPP::HexEncoder(new CryptoPP::StringSink(hash), false)));
  return hash;
}

}  // namespace qvclient
