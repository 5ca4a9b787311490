#include "simulators/switch_crypto.h"

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/modes.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

using CryptoPP::StringSink;
using CryptoPP::StringSource;

std::string Hex(const std::string& bytes) {
  std::string out;
  StringSource(bytes, true, new CryptoPP::HexEncoder(new StringSink(out), true));
  return out;
}

std::string Bytes(const std::string& hex) {
  std::string out;
  StringSource(hex, true, new CryptoPP::HexDecoder(new StringSink(out)));
  return out;
}

template <typename Mode>
std::string Run(const std::string& key_hex, const std::string& iv_hex, const std::string& input) {
  const std::string key = Bytes(key_hex), iv = Bytes(iv_hex);
  Mode mode;
  mode.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                    reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
  std::string out;
  StringSource(input, true,
               new CryptoPP::StreamTransformationFilter(mode, new StringSink(out),
                                                        CryptoPP::BlockPaddingSchemeDef::NO_PADDING));
  return out;
}

}  // namespace

RsaKeyPair MakeRsaKeyPair(unsigned bits) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSA::PrivateKey key;
  key.Initialize(rng, bits, CryptoPP::Integer(17));
  RsaKeyPair pair;
  std::string der;
  StringSink priv(der);
  key.DEREncodePrivateKey(priv);
  pair.private_hex = Hex(der);
  der.clear();
  StringSink pub(der);
  CryptoPP::RSA::PublicKey(key).DEREncodePublicKey(pub);
  pair.public_hex = Hex(der);
  return pair;
}

bool RsaDecrypt(const std::string& private_hex, const std::string& cipher_hex, std::string* plain) {
  try {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSA::PrivateKey key;
    StringSource der(Bytes(private_hex), true);
    key.BERDecodePrivateKey(der, false, der.MaxRetrievable());
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key);
    std::string out;
    StringSource(Bytes(cipher_hex), true,
                 new CryptoPP::PK_DecryptorFilter(rng, decryptor, new StringSink(out)));
    *plain = out;
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

std::string RsaEncrypt(const std::string& public_hex, const std::string& plain) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSA::PublicKey key;
  StringSource der(Bytes(public_hex), true);
  key.BERDecodePublicKey(der, false, der.MaxRetrievable());
  CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(key);
  std::string out;
  StringSource(plain, true, new CryptoPP::PK_EncryptorFilter(rng, encryptor, new StringSink(out)));
  return Hex(out);
}

std::string AesCbcEncrypt(const std::string& key_hex, const std::string& iv_hex, const std::string& plain) {
  std::string framed = plain;
  framed.append((16 - (plain.size() + 4) % 16) % 16, '-');
  char length[8];
  std::snprintf(length, sizeof length, "%04u", static_cast<unsigned>(plain.size() % 10000));
  framed += length;
  return Hex(Run<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(key_hex, iv_hex, framed));
}

bool AesCbcDecrypt(const std::string& key_hex, const std::string& iv_hex, const std::string& cipher_hex,
                   std::string* plain) {
  try {
    const std::string cipher = Bytes(cipher_hex);
    if (cipher.empty() || cipher.size() % 16 != 0) return false;
    const std::string framed = Run<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(key_hex, iv_hex, cipher);
    const std::string tail = framed.substr(framed.size() - 4);
    for (char c : tail)
      if (c < '0' || c > '9') return false;
    const size_t length = std::strtoul(tail.c_str(), nullptr, 10);
    if (length + 4 > framed.size()) return false;
    *plain = framed.substr(0, length);
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

std::string AesOfbEncrypt(const std::string& key_hex, const std::string& iv_hex, const std::string& plain) {
  return Hex(Run<CryptoPP::OFB_Mode<CryptoPP::AES>::Encryption>(key_hex, iv_hex, plain));
}

bool AesOfbDecrypt(const std::string& key_hex, const std::string& iv_hex, const std::string& cipher_hex,
                   std::string* plain) {
  try {
    const std::string text = Run<CryptoPP::OFB_Mode<CryptoPP::AES>::Decryption>(key_hex, iv_hex, Bytes(cipher_hex));
    *plain = text.substr(0, text.find('\0'));
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

}  // namespace sim
