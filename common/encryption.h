// TEncryption: AES, RSA, MD5 and SHA-1 on texts through the crypto bridge
// library's exports, and a cipher of its own for printable text.
//
// The exports are bound by name, each at its first use, from the library
// named by the crypto-library setting; the library stays loaded for the life
// of the process. Methods return 0 on success and 1 on failure with
// strErrorMessage() set; nothing is thrown to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace common {

// The crypto bridge library: a file name for the loader's search, or a path.
inline constexpr char kDefaultCryptoLibrary[] = "libVanticrypt.so";
void SetCryptoLibrary(const std::string& library);
std::string CryptoLibrary();

// The printable-character cipher's multipliers: a permutation of 1 to 96,
// one per position modulo 96. Decryption uses their inverses modulo 97.
using VisibleCharTable = std::array<uint8_t, 96>;
const VisibleCharTable& DefaultVisibleCharTable();
// Installs `table`; false, changing nothing, when it is not a permutation
// of 1 to 96.
bool SetVisibleCharTable(const VisibleCharTable& table);

// Result buffer sizes: 2 x (length + 4), and half the length (rounded half
// to even), each rounded up to a multiple of 64, plus one for the NUL.
int32_t EncryptBufferSize(size_t text_length);
int32_t DecryptBufferSize(size_t text_length);

class TEncryption {
 public:
  int32_t GenerateRsaKeyPair(std::string& private_key, std::string& public_key,
                             int32_t key_length_bits);
  // Hash type 1 is MD5; any other value SHA-1.
  int32_t GenerateHash(int32_t hash_type, const std::string& text, std::string& hash);
  int32_t GenerateAesIV(std::string& iv);
  int32_t GenerateAesKey(int32_t key_size_bits, std::string& key);
  int32_t EncryptAesEcb(const std::string& key, const std::string& plain, std::string& cipher);
  int32_t DecryptAesEcb(const std::string& key, const std::string& cipher, std::string& plain);
  int32_t EncryptAesCbc(const std::string& key, const std::string& iv, const std::string& plain,
                        std::string& cipher);
  int32_t EncryptAesOfb(const std::string& key, const std::string& iv, const std::string& plain,
                        std::string& cipher);
  int32_t DecryptAesCbc(const std::string& key, const std::string& iv, const std::string& cipher,
                        std::string& plain);
  int32_t DecryptAesOfb(const std::string& key, const std::string& iv, const std::string& cipher,
                        std::string& plain);
  int32_t GenerateRsaKeys(int32_t key_size_bits, std::string& public_key, std::string& private_key);
  int32_t EncryptRsa(const std::string& public_key, const std::string& plain, std::string& cipher);
  int32_t DecryptRsa(const std::string& private_key, const std::string& cipher, std::string& plain);
  int32_t EncryptVisibleChar(const std::string& plain, std::string& scrambled);
  int32_t DecryptVisibleChar(const std::string& scrambled, std::string& plain);

  // The text of the last failure; a success leaves it as it was.
  const std::string& strErrorMessage() const { return error_message_; }

 private:
  template <typename Body>
  int32_t Run(const char* method, Body&& body);
  int32_t Fail(std::string text);

  std::string error_message_;
};

}  // namespace common
