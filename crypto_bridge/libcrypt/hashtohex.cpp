/*
 * Computes an MD5 or SHA-1 digest of a string's bytes and writes it as hex. One template serves
 * both public functions.
 */
#include "crypto_bridge/libcrypt/hashtohex.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md5.h>
#include <crypto++/sha.h>

#include "crypto_bridge/libcommon/tbytestring.h"

namespace vanticrypt {

namespace {

template <typename Hash>
void HashToHex(const TString& input, TString& output) {
  output.Reset();
  Hash hash;
  uint8_t digest[Hash::DIGESTSIZE];
  hash.CalculateDigest(digest, reinterpret_cast<const uint8_t*>(input.GetData()),
                       input.GetLength());
  // A byte string keeps the digest's zero bytes.
  TByteString bytes;
  // The digest is copied at its exact size, so each of its 16 or 20 bytes becomes two hex digits.
  bytes.Assign(reinterpret_cast<const char*>(digest), Hash::DIGESTSIZE);
  bytes.GetHexString(output);
}

}  // namespace

void HashToHexSha1(const TString& input, TString& output) {
  HashToHex<CryptoPP::SHA1>(input, output);
}

void HashToHexMd5(const TString& input, TString& output) {
  HashToHex<CryptoPP::Weak::MD5>(input, output);
}

}  // namespace vanticrypt
