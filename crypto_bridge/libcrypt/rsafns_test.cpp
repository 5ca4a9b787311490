/*
 * Checks the RSA functions from outside. It covers key-size rounding, the DER layout of generated
 * keys, OAEP round trips at each rounded size, and the refusal of oversized plain text, wrong keys
 * and damaged input. It also decrypts the published OAEP vectors. Generated pairs come from
 * PairOf, which keeps one pair per size that all tests share, while fixed pairs come from the
 * test-support keys. LogRecorder captures the library's log so a test can check which failures
 * were logged and in what order. Crypto++ parses the hex DER separately from the code under test.
 */
#include "crypto_bridge/libcrypt/rsafns.h"

#include <crypto++/asn.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/rsa.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "crypto_bridge/libcrypt/test_vectors_testing.h"
#include "tests/support/fixed_keys.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;

// Copies by length rather than up to a NUL, so every byte of the TString takes part in the
// comparison.
std::string Str(const TString& s) {
  return std::string(s.GetData(), s.GetLength());
}

// Used to show that the functions accept lower-case hex as well as the upper case they produce.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Crypto++ reads the "0x" prefix as hex; without it the vector text would be parsed as decimal.
CryptoPP::Integer IntegerOf(const std::string& hex) {
  return CryptoPP::Integer(("0x" + hex).c_str());
}

// The INTEGERs of the DER SEQUENCE in `hex`.
std::vector<CryptoPP::Integer> SequenceOfIntegers(const std::string& hex) {
  CryptoPP::StringSource source(hex, true, new CryptoPP::HexDecoder);
  std::vector<CryptoPP::Integer> values;
  CryptoPP::BERSequenceDecoder seq(source);
  // Reads INTEGERs until the SEQUENCE's stated length is used up; an element that is not an
  // INTEGER makes BERDecode throw, which fails the test.
  while (!seq.EndReached()) {
    CryptoPP::Integer i;
    i.BERDecode(seq);
    values.push_back(i);
  }
  seq.MessageEnd();
  // Nothing may follow the SEQUENCE, so any trailing bytes after the DER show up here.
  EXPECT_EQ(source.MaxRetrievable(), 0u);
  return values;
}

struct KeyPair {
  std::string private_hex;
  std::string public_hex;
};

// One pair per size for the whole program: generation is the slow part.
const KeyPair& PairOf(int32_t bits) {
  // Static, so each size is generated once per test program; EXPECT_EQ does not stop the function,
  // so a failed generation is cached all the same.
  static std::map<int32_t, KeyPair> pairs;
  auto it = pairs.find(bits);
  if (it == pairs.end()) {
    TString priv;
    TString pub;
    EXPECT_EQ(rsafns::GenerateKeyPair(priv, pub, bits), 0);
    it = pairs.emplace(bits, KeyPair{Str(priv), Str(pub)}).first;
  }
  return it->second;
}

TEST(RsaFnsTest, KeySizesRoundUpToTheFourModuli) {
  // Pairs of input and expected rounding: anything up to 512, including -1, gives 512, and
  // anything above 1024, such as 4096, is held at 2048.
  const std::pair<int32_t, int32_t> cases[] = {{-1, 512},    {1, 512},     {512, 512},
                                               {513, 768},   {768, 768},   {769, 1024},
                                               {1024, 1024}, {1025, 2048}, {4096, 2048}};
  for (const auto& [bits, rounded] : cases) EXPECT_EQ(rsafns::RoundKeySize(bits), rounded) << bits;
}

TEST(RsaFnsTest, KeyTextsAreHexPkcs1Der) {
  const KeyPair& pair = PairOf(512);
  // Generated key texts contain only upper-case hex digits.
  EXPECT_EQ(pair.public_hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(pair.private_hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  const auto pub = SequenceOfIntegers(pair.public_hex);
  ASSERT_EQ(pub.size(), 2u);
  // A count of 512 bits means the modulus's top bit is set, so the 64-byte modulus is full length.
  EXPECT_EQ(pub[0].BitCount(), 512u);
  EXPECT_EQ(pub[1], CryptoPP::Integer(17));
  const auto priv = SequenceOfIntegers(pair.private_hex);
  // PKCS #1 RSAPrivateKey holds nine INTEGERs: version (0 for two primes), modulus, public
  // exponent, private exponent, both primes, both CRT exponents and the CRT coefficient. Its
  // modulus must match the public key's.
  ASSERT_EQ(priv.size(), 9u);
  EXPECT_EQ(priv[0], CryptoPP::Integer::Zero());
  EXPECT_EQ(priv[1], pub[0]);
}

TEST(RsaFnsTest, EachKeySizeRoundTripsWithCipherTextsOfTheModulusLength) {
  struct Case {
    int32_t bits;
    size_t max_plain;
  };
  // OAEP with SHA-1 allows k - 2*20 - 2 bytes, k being the modulus in bytes: 512 bits gives 64 -
  // 42 = 22, and 2048 bits gives 256 - 42 = 214. Each case uses the largest plain text that fits.
  for (const Case c : {Case{512, 22}, Case{768, 54}, Case{1024, 86}, Case{2048, 214}}) {
    SCOPED_TRACE(c.bits);
    const KeyPair& pair = PairOf(c.bits);
    const std::string plain(c.max_plain, 'p');
    TString cipher;
    TString again;
    ASSERT_EQ(rsafns::Encrypt(pair.public_hex.c_str(), plain.c_str(), cipher), 0);
    ASSERT_EQ(rsafns::Encrypt(pair.public_hex.c_str(), plain.c_str(), again), 0);
    // Hex doubles the byte count: a 512-bit modulus is 64 bytes, so 128 hex characters, which is
    // bits / 4.
    EXPECT_EQ(cipher.GetLength(), static_cast<uint32_t>(c.bits / 4));
    EXPECT_NE(Str(cipher), Str(again));  // a fresh OAEP seed each time
    TString back;
    // Both key and cipher text are lower-cased to show that Decrypt accepts either case of hex.
    ASSERT_EQ(rsafns::Decrypt(Lower(pair.private_hex).c_str(), Lower(Str(cipher)).c_str(), back),
              0);
    EXPECT_EQ(Str(back), plain);
    TString shorter;
    // A one-byte message still yields k bytes, because OAEP pads every message to the modulus
    // length.
    ASSERT_EQ(rsafns::Encrypt(Lower(pair.public_hex).c_str(), "x", shorter), 0);
    EXPECT_EQ(shorter.GetLength(), static_cast<uint32_t>(c.bits / 4));
  }
}

TEST(RsaFnsTest, PlainTextLongerThanTheKeyAllowsIsRefused) {
  LogRecorder log;
  TString cipher("old");
  // 87 is one byte past the 86 that a 1024-bit key allows: the call fails, leaves the output as it
  // was and logs the limit.
  EXPECT_EQ(rsafns::Encrypt(testsupport::kRsa1024.public_hex, std::string(87, 'p').c_str(), cipher),
            -1);
  EXPECT_EQ(Str(cipher), "old");
  EXPECT_THAT(log.Texts(), ElementsAre("Message of 87 to long for key (max=86)."));
}

TEST(RsaFnsTest, WrongKeysAndDamagedInputFail) {
  const testsupport::RsaKeyPair& pair = testsupport::kRsa512;
  TString cipher;
  // With a 512-bit key the cipher text is 128 hex characters; the damaged inputs below are derived
  // from it.
  ASSERT_EQ(rsafns::Encrypt(pair.public_hex, "secret", cipher), 0);

  TString plain("old");
  {
    // Another pair's key, whose modulus is larger than the first pair's: the
    // cipher text fits it, only the padding check fails, and the export that
    // called logs that failure.
    LogRecorder wrong_key_log;
    EXPECT_EQ(rsafns::Decrypt(testsupport::kRsa512High.private_hex, cipher, plain), -1);
    EXPECT_THAT(wrong_key_log.Texts(), ::testing::IsEmpty());
  }

  LogRecorder log;

  const std::string good = Str(cipher);
  // Each input fails and is logged once; the last one replaces the 128th hex character with a
  // letter that is not hex.
  const std::string inputs[] = {
      good.substr(2),             // one byte short
      good + "00",                // one byte long
      std::string(8194, 'A'),     // longer than any work area
      good.substr(0, 127) + "G",  // not hex
  };
  for (const std::string& input : inputs) {
    EXPECT_EQ(rsafns::Decrypt(pair.private_hex, input.c_str(), plain), -1);
  }
  // A private-key text and then a public-key text that the functions refuse; `plain` keeps "old"
  // through every failure.
  EXPECT_EQ(rsafns::Decrypt("3003020100", good.c_str(), plain), -1);
  EXPECT_EQ(rsafns::Encrypt("30", "x", plain), -1);
  EXPECT_EQ(Str(plain), "old");
  // Five decryption failures (four inputs plus the refused key) and then the one encryption
  // failure, in call order; the wrong-key attempt ran before this recorder existed.
  EXPECT_THAT(
      log.Texts(),
      ElementsAre("Crypto++ error with RSA decryption.", "Crypto++ error with RSA decryption.",
                  "Crypto++ error with RSA decryption.", "Crypto++ error with RSA decryption.",
                  "Crypto++ error with RSA decryption.", "Crypto++ error with RSA encryption."));
}

// The published OAEP examples (the first two messages of each key, 1024 to
// 2048 bits): each key in PKCS #1 DER as hex, each cipher text decrypting to
// its message (up to the message's first zero byte).
TEST(RsaFnsTest, PublishedOaepVectorsDecrypt) {
  // Only the OAEP-with-SHA-1 cases are read; each case carries its key's fields forward from
  // earlier lines of the file.
  const auto vectors = testing::ReadTestVectors("rsa_oaep.txt", "RSA/OAEP-MGF1(SHA-1)");
  int decrypted = 0;
  for (const auto& v : vectors) {
    const std::string comment = v.Get("Comment");
    // Only decrypt-and-match cases whose comment ends in .1 or .2 count.
    if (v.Get("Test") != "DecryptMatch" || !(comment.ends_with(".1") || comment.ends_with(".2"))) {
      continue;
    }
    SCOPED_TRACE(v.Get("Comment"));
    CryptoPP::InvertibleRSAFunction key;
    // The key is built from the vector's parts and re-encoded as PKCS #1 DER in Crypto++'s
    // upper-case hex, the form Decrypt expects.
    key.Initialize(IntegerOf(v.Get("Modulus")), IntegerOf(v.Get("PublicExponent")),
                   IntegerOf(v.Get("PrivateExponent")), IntegerOf(v.Get("Prime1")),
                   IntegerOf(v.Get("Prime2")), IntegerOf(v.Get("ModPrime1PrivateExponent")),
                   IntegerOf(v.Get("ModPrime2PrivateExponent")),
                   IntegerOf(v.Get("MultiplicativeInverseOfPrime2ModPrime1")));
    std::string der_hex;
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(der_hex));
    key.DEREncodePrivateKey(encoder);
    encoder.MessageEnd();

    std::string message;
    CryptoPP::StringSource(v.Get("Plaintext"), true,
                           new CryptoPP::HexDecoder(new CryptoPP::StringSink(message)));
    TString plain;
    ASSERT_EQ(rsafns::Decrypt(der_hex.c_str(), v.Get("Ciphertext").c_str(), plain), 0);
    // Decrypt returns NUL-terminated text, so a message containing a zero byte only matches up to
    // that byte.
    EXPECT_EQ(Str(plain), message.substr(0, message.find('\0')));
    ++decrypted;
  }
  // Twenty decryptions, two per key; if the file is missing no vectors are read, and the count of
  // 0 fails here.
  EXPECT_EQ(decrypted, 20);
}

}  // namespace
}  // namespace vanticrypt
