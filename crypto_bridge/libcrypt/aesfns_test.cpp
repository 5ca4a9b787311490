/*
 * Checks the AES functions against results computed here independently: the helpers rebuild the
 * length framing, single-block encryptions and CBC's chaining XOR with Crypto++ directly, and
 * EncryptRaw makes cipher texts around hand-written framed texts. Tests cover published vectors,
 * round trips for every key size, the size and hex checks with their exact log entries, the
 * 2048-byte work area, short IVs, partial blocks, damaged length fields, zero bytes, key and IV
 * generation, and BuildEncryptedOutput. Crypto++'s HexEncoder writes upper case by default, the
 * case the functions write, so hex texts compare as strings.
 */
#include "crypto_bridge/libcrypt/aesfns.h"

#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/modes.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "crypto_bridge/libcrypt/test_vectors_testing.h"
#include "tests/support/fixed_keys.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;

constexpr const char* kKey128 = testsupport::kAesKey128;
constexpr const char* kIv = testsupport::kAesIv;

std::string Str(const TString& s) {
  return std::string(s.GetData(), s.GetLength());
}

// Hex texts from the vectors are normalised to upper case before comparison or use.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

std::string ToHex(const std::string& bytes) {
  std::string hex;
  CryptoPP::StringSource(bytes, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex)));
  return hex;
}

// The framing written out independently: text, minus signs to a whole
// number of blocks, the length in four digits.
std::string Framed(const std::string& plain) {
  // Example: 13 characters take 15 minus signs, since 13 + 15 + 4 = 32, then "0013".
  std::string framed = plain;
  while ((framed.size() + 4) % 16 != 0) framed += '-';
  char length[8];
  std::snprintf(length, sizeof length, "%04zu", plain.size());
  return framed + length;
}

// Encrypts `block` (16 bytes) with AES on its own.
std::string EncryptBlock(const std::string& key, const std::string& block) {
  CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(reinterpret_cast<const uint8_t*>(key.data()),
                                                    key.size());
  std::string out(16, '\0');
  aes.ProcessData(reinterpret_cast<uint8_t*>(out.data()),
                  reinterpret_cast<const uint8_t*>(block.data()), 16);
  return out;
}

std::string XorBlocks(const std::string& a, const std::string& b) {
  std::string out(16, '\0');
  for (size_t i = 0; i < 16; ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

// The published vectors of the three modes: the four plain blocks encrypt to
// the published cipher blocks, followed (ECB, CBC) by the framing block
// computed here; every cipher text decrypts to the plain text again.
TEST(AesFnsTest, PublishedVectorsUnderTheFraming) {
  struct Mode {
    const char* name;
    bool framed;
  };
  // Each mode has three vectors of four blocks each; only ECB and CBC add a fifth block for the
  // framing.
  for (const Mode mode : {Mode{"AES/ECB", true}, Mode{"AES/CBC", true}, Mode{"AES/OFB", false}}) {
    const auto vectors = testing::ReadTestVectors("aes.txt", mode.name, "NIST");
    ASSERT_EQ(vectors.size(), 3u) << mode.name;
    for (const auto& v : vectors) {
      SCOPED_TRACE(v.Get("Comment"));
      const std::string plain = FromHex(v.Get("Plaintext"));
      // Plain texts go in through c_str and decrypted texts end at their first zero byte, so a
      // zero byte would cut the comparison short.
      ASSERT_EQ(plain.find('\0'), std::string::npos);
      const std::string key = FromHex(v.Get("Key"));
      // The IV goes in upper case and the key lower case, so both cases of hex digits are
      // exercised.
      const std::string iv_hex = Upper(v.Get("IV"));
      const std::string nist = FromHex(v.Get("Ciphertext"));

      std::string expected = nist;
      if (mode.framed) {
        // The 64 plain bytes frame as twelve minus signs and "0064", a block of its own; ECB
        // encrypts it alone, while CBC first XORs it with the last published cipher block, its
        // predecessor in the chain.
        const std::string frame = Framed(plain).substr(64);
        const std::string last = std::string(mode.name) == "AES/ECB"
                                     ? EncryptBlock(key, frame)
                                     : EncryptBlock(key, XorBlocks(frame, nist.substr(48)));
        expected += last;
      }
      TString cipher;
      TString back;
      const TString key_hex(v.Get("Key").c_str());  // lower case on the way in
      if (std::string(mode.name) == "AES/ECB") {
        ASSERT_EQ(aesfns::EncryptEcb(key_hex, plain.c_str(), cipher), 0);
        ASSERT_EQ(aesfns::DecryptEcb(key_hex, cipher, back), 0);
      } else if (std::string(mode.name) == "AES/CBC") {
        ASSERT_EQ(aesfns::EncryptCbc(key_hex, iv_hex.c_str(), plain.c_str(), cipher), 0);
        ASSERT_EQ(aesfns::DecryptCbc(key_hex, iv_hex.c_str(), cipher, back), 0);
      } else {
        ASSERT_EQ(aesfns::EncryptOfb(key_hex, iv_hex.c_str(), plain.c_str(), cipher), 0);
        ASSERT_EQ(aesfns::DecryptOfb(key_hex, iv_hex.c_str(), cipher, back), 0);
      }
      EXPECT_EQ(Str(cipher), ToHex(expected));
      EXPECT_EQ(Str(back), plain);
    }
  }
}

TEST(AesFnsTest, FramingFillsWholeBlocksAndEndsInTheLength) {
  struct Case {
    std::string plain;
    std::string framed;
  };
  // Each length is padded so that text plus four digits fills whole blocks: 0 takes 12 minus
  // signs, 12 takes none, 13 takes 15 to reach 32, 28 none, 29 fifteen.
  const Case cases[] = {
      {"", "------------0000"},
      {"123456789012", "1234567890120012"},
      {"1234567890123", "1234567890123---------------0013"},
      {std::string(28, 'x'), std::string(28, 'x') + "0028"},
      {std::string(29, 'x'), std::string(29, 'x') + std::string(15, '-') + "0029"},
  };
  for (const Case& c : cases) {
    TString framed("old");
    aesfns::FramePlainText(c.plain.c_str(), framed);
    EXPECT_EQ(Str(framed), c.framed) << c.plain.size();
  }
}

TEST(AesFnsTest, EveryModeRoundTripsEveryKeySizeAndLength) {
  // Besides kKey128, 48 and 64 hex digits give 24- and 32-byte keys.
  const std::string keys[] = {kKey128, std::string(48, 'a'), std::string(64, '7')};
  for (const std::string& key : keys) {
    for (size_t n : {1u, 12u, 13u, 16u, 28u, 29u, 300u}) {
      std::string plain;
      // Characters cycle through the 95 printable ones starting at the space, so no zero byte ends
      // a text early.
      for (size_t i = 0; i < n; ++i) plain += static_cast<char>(' ' + i % 95);
      TString c;
      TString p;
      ASSERT_EQ(aesfns::EncryptEcb(key.c_str(), plain.c_str(), c), 0);
      // Framed lengths round up to whole blocks of 32 hex digits: n = 300 gives 304 bytes, 19
      // blocks, 608 digits.
      EXPECT_EQ(c.GetLength(), 32 * ((n + 4 + 15) / 16));
      ASSERT_EQ(aesfns::DecryptEcb(key.c_str(), c, p), 0);
      EXPECT_EQ(Str(p), plain);
      // The same c and p serve every call because each operation empties its output first.
      ASSERT_EQ(aesfns::EncryptCbc(key.c_str(), kIv, plain.c_str(), c), 0);
      EXPECT_EQ(c.GetLength(), 32 * ((n + 4 + 15) / 16));
      ASSERT_EQ(aesfns::DecryptCbc(key.c_str(), kIv, c, p), 0);
      EXPECT_EQ(Str(p), plain);
      ASSERT_EQ(aesfns::EncryptOfb(key.c_str(), kIv, plain.c_str(), c), 0);
      EXPECT_EQ(c.GetLength(), 2 * n);
      EXPECT_EQ(Str(c), Upper(Str(c)));
      ASSERT_EQ(aesfns::DecryptOfb(key.c_str(), kIv, c, p), 0);
      EXPECT_EQ(Str(p), plain);
    }
  }
}

TEST(AesFnsTest, SizeChecksRefuseKeysIvsAndInputsOutOfRange) {
  LogRecorder log;
  TString out("old");
  // 40 digits make a 20-byte key; both the size entry and the details entry are logged, and the
  // output is still emptied.
  EXPECT_EQ(aesfns::EncryptEcb(std::string(40, 'A').c_str(), "text", out), -1);
  EXPECT_EQ(Str(out), "");
  EXPECT_THAT(log.Texts(), ElementsAre("Invalid AES size(s) [key=20, iv=0, input=0].",
                                       "GetEncryptDetails() failed."));

  log.Clear();
  // 34 IV digits are 17 bytes; 4096 input digits are 2048 bytes, which reaches the work area size
  // and is refused.
  EXPECT_EQ(aesfns::EncryptCbc(kKey128, std::string(34, '0').c_str(), "text", out), -1);
  EXPECT_EQ(aesfns::DecryptOfb(kKey128, kIv, std::string(4096, '0').c_str(), out), -1);
  EXPECT_THAT(log.Texts(), ElementsAre("Invalid AES size(s) [key=16, iv=17, input=0].",
                                       "GetEncryptDetails() failed.",
                                       "Invalid AES size(s) [key=16, iv=16, input=2048].",
                                       "GetDecryptDetails() failed."));
  log.Clear();
  // 4095 digits halve to 2047 bytes, one below the area size, so both calls pass the size check.
  EXPECT_EQ(aesfns::DecryptOfb(kKey128, kIv, std::string(4095, '0').c_str(), out), 0);
  EXPECT_EQ(aesfns::DecryptEcb(kKey128, std::string(4095, '0').c_str(), out), 0);
  EXPECT_THAT(log.Texts(), ::testing::IsEmpty());
}

TEST(AesFnsTest, PlainTextsTooLongForTheWorkAreaAreRefused) {
  LogRecorder log;
  TString out;
  // 2028 characters frame to exactly 2032 bytes, 127 blocks, under the 2048-byte area; 2029 pads
  // out to 2048 and is refused, as are OFB texts of 2048 bytes.
  EXPECT_EQ(aesfns::EncryptCbc(kKey128, kIv, std::string(2028, 'x').c_str(), out), 0);
  EXPECT_EQ(out.GetLength(), 2 * 2032u);
  EXPECT_EQ(aesfns::EncryptOfb(kKey128, kIv, std::string(2047, 'x').c_str(), out), 0);
  EXPECT_EQ(aesfns::EncryptEcb(kKey128, std::string(2028, 'x').c_str(), out), 0);
  TString back;
  EXPECT_EQ(aesfns::DecryptEcb(kKey128, out, back), 0);
  EXPECT_EQ(back.GetLength(), 2028u);
  EXPECT_THAT(log.Texts(), ::testing::IsEmpty());

  // ECB is refused as CBC is: its cipher text could not be decrypted again.
  EXPECT_EQ(aesfns::EncryptCbc(kKey128, kIv, std::string(2029, 'x').c_str(), out), -1);
  EXPECT_EQ(aesfns::EncryptOfb(kKey128, kIv, std::string(2048, 'x').c_str(), out), -1);
  EXPECT_EQ(aesfns::EncryptEcb(kKey128, std::string(2029, 'x').c_str(), out), -1);
  EXPECT_EQ(aesfns::EncryptEcb(kKey128, std::string(10000, 'x').c_str(), out), -1);
  EXPECT_EQ(Str(out), "");
  EXPECT_THAT(log.Texts(), ElementsAre("Buffer of 2048 too small.", "Buffer of 2048 too small.",
                                       "Buffer of 2048 too small.", "Buffer of 2048 too small."));
}

TEST(AesFnsTest, IvOfOneCharacterMeansSixteenZeroBytes) {
  TString with_none;
  TString with_zeros;
  // One digit halves to zero bytes, so no IV is decoded and the zero-filled IV is used, the same
  // as an empty IV or 32 zero digits.
  ASSERT_EQ(aesfns::EncryptCbc(kKey128, "7", "text", with_none), 0);
  ASSERT_EQ(aesfns::EncryptCbc(kKey128, std::string(32, '0').c_str(), "text", with_zeros), 0);
  EXPECT_EQ(Str(with_none), Str(with_zeros));
  ASSERT_EQ(aesfns::EncryptOfb(kKey128, "", "text", with_none), 0);
  ASSERT_EQ(aesfns::EncryptOfb(kKey128, std::string(32, '0').c_str(), "text", with_zeros), 0);
  EXPECT_EQ(Str(with_none), Str(with_zeros));
}

TEST(AesFnsTest, EcbDecryptionTakesWholeBlocksOnly) {
  TString cipher;
  ASSERT_EQ(aesfns::EncryptEcb(kKey128, "abc", cipher), 0);
  TString plain("old");
  // Thirty digits are fifteen bytes, no whole block, so decryption succeeds with an empty output
  // and no length check.
  EXPECT_EQ(aesfns::DecryptEcb(kKey128, std::string(Str(cipher)).substr(0, 30).c_str(), plain), 0);
  EXPECT_EQ(Str(plain), "");
  // The two bytes after the one whole block are ignored.
  EXPECT_EQ(aesfns::DecryptEcb(kKey128, (Str(cipher) + "0A1B").c_str(), plain), 0);
  EXPECT_EQ(Str(plain), "abc");
}

// Cipher texts made here around a chosen length field.
std::string EncryptRaw(const std::string& plain, bool cbc) {
  // Each framed text here is exactly one 16-byte block, so both modes process it without padding.
  const std::string key = FromHex(kKey128);
  std::string out(plain.size(), '\0');
  if (cbc) {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes(
        reinterpret_cast<const uint8_t*>(key.data()), key.size(),
        reinterpret_cast<const uint8_t*>(FromHex(kIv).data()));
    aes.ProcessData(reinterpret_cast<uint8_t*>(out.data()),
                    reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  } else {
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(reinterpret_cast<const uint8_t*>(key.data()),
                                                      key.size());
    aes.ProcessData(reinterpret_cast<uint8_t*>(out.data()),
                    reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  }
  return ToHex(out);
}

TEST(AesFnsTest, DamagedLengthFieldsFailTheDecryption) {
  struct Case {
    const char* framed;
    int result;
    const char* plain;
  };
  // Sixteen bytes leave at most 16 − 4 = 12 for the text, so a length of 12 fits and 13 does not.
  const Case cases[] = {
      {"abc---------0003", 0, "abc"},
      {"abc--------- 003", 0, "abc"},  // leading blanks are read
      {"abc---------0x03", 0, ""},     // digits up to the first other character
      {"abc---------9999", -1, ""},    // beyond the text
      {"abc----------001", -1, ""},    // negative
      {"abc---------0013", -1, ""},    // reaches into the field itself
      {"abcdefghijkl0012", 0, "abcdefghijkl"},
  };
  for (const Case& c : cases) {
    for (bool cbc : {false, true}) {
      LogRecorder log;
      const std::string cipher = EncryptRaw(c.framed, cbc);
      TString plain;
      const int32_t result = cbc ? aesfns::DecryptCbc(kKey128, kIv, cipher.c_str(), plain)
                                 : aesfns::DecryptEcb(kKey128, cipher.c_str(), plain);
      EXPECT_EQ(result, c.result) << c.framed << (cbc ? " CBC" : " ECB");
      EXPECT_EQ(Str(plain), c.plain) << c.framed;
      // Failures log only the length entry because the sizes pass; ECB empties its output and CBC
      // never appends.
      if (c.result != 0) {
        EXPECT_THAT(log.Texts(), ElementsAre("Invalid length field in decrypted text."));
      }
    }
  }
}

TEST(AesFnsTest, CbcCipherTextsMustBeWholeBlocks) {
  LogRecorder log;
  TString plain;
  // 40 digits are 20 bytes, not whole blocks, and "A" halves to 0 bytes; only the size entry is
  // logged, because this check runs after the details were decoded.
  EXPECT_EQ(aesfns::DecryptCbc(kKey128, kIv, std::string(40, 'A').c_str(), plain), -1);
  EXPECT_EQ(aesfns::DecryptCbc(kKey128, kIv, "A", plain), -1);
  EXPECT_THAT(log.Texts(), ElementsAre("Invalid AES size(s) [key=16, iv=16, input=20].",
                                       "Invalid AES size(s) [key=16, iv=16, input=0]."));
}

TEST(AesFnsTest, TextsThatAreNotHexAreRefused) {
  LogRecorder log;
  TString out;
  std::string key = kKey128;
  key[5] = 'G';
  EXPECT_EQ(aesfns::EncryptEcb(key.c_str(), "abc", out), -1);
  // The space keeps the length at 32 characters, so the size check passes and the decoding refuses
  // it.
  EXPECT_EQ(aesfns::EncryptCbc(kKey128, "00010203040506070809 A0B0C0D0E0F", "abc", out), -1);
  EXPECT_EQ(aesfns::DecryptOfb(kKey128, kIv, "12zz", out), -1);
  EXPECT_THAT(log.Texts(),
              ElementsAre("Invalid hex digit(s) in AES key.", "GetEncryptDetails() failed.",
                          "Invalid hex digit(s) in AES IV.", "GetEncryptDetails() failed.",
                          "Invalid hex digit(s) in AES input.", "GetDecryptDetails() failed."));
}

TEST(AesFnsTest, DecryptedTextsEndAtTheirFirstZeroByte) {
  CryptoPP::OFB_Mode<CryptoPP::AES>::Encryption aes(
      reinterpret_cast<const uint8_t*>(FromHex(kKey128).data()), 16,
      reinterpret_cast<const uint8_t*>(FromHex(kIv).data()));
  std::string cipher(5, '\0');
  aes.ProcessData(reinterpret_cast<uint8_t*>(cipher.data()),
                  reinterpret_cast<const uint8_t*>("ab\0cd"), 5);
  TString plain;
  // Decrypted bytes are appended up to the first zero byte, so "cd" is lost.
  ASSERT_EQ(aesfns::DecryptOfb(kKey128, kIv, ToHex(cipher).c_str(), plain), 0);
  EXPECT_EQ(Str(plain), "ab");
}

TEST(AesFnsTest, KeysAndIvsAreRandomHexOfTheRoundedSize) {
  struct Case {
    int32_t bits;
    size_t hex_length;
  };
  // Bit counts round up to 128, 192 or 256: -5 and 0 give 32 digits, 129 gives 48, 193 and 4096
  // give 64; "old" shows the output is replaced.
  for (const Case c : {Case{-5, 32}, Case{0, 32}, Case{128, 32}, Case{129, 48}, Case{192, 48},
                       Case{193, 64}, Case{4096, 64}}) {
    TString key("old");
    ASSERT_EQ(aesfns::GenerateKey(key, c.bits), 0);
    EXPECT_EQ(key.GetLength(), c.hex_length) << c.bits;
    EXPECT_EQ(Str(key).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
  TString a;
  TString b;
  ASSERT_EQ(aesfns::GenerateIv(a), 0);
  ASSERT_EQ(aesfns::GenerateIv(b), 0);
  EXPECT_EQ(a.GetLength(), 32u);
  EXPECT_NE(Str(a), Str(b));
}

TEST(AesFnsTest, KeyFromPassphraseIsRepeatable) {
  TString a;
  TString b;
  TString other;
  // The derivation repeats for the same passphrase and changes with one more character; 256 bits
  // make 64 digits.
  ASSERT_EQ(aesfns::GenerateKeyFromPassphrase("open sesame", a, 256), 0);
  ASSERT_EQ(aesfns::GenerateKeyFromPassphrase("open sesame", b, 256), 0);
  ASSERT_EQ(aesfns::GenerateKeyFromPassphrase("open sesame!", other, 256), 0);
  EXPECT_EQ(a.GetLength(), 64u);
  EXPECT_EQ(Str(a), Str(b));
  EXPECT_NE(Str(a), Str(other));
}

TEST(AesFnsTest, EncryptedOutputOfNoBytesIsRefused) {
  LogRecorder log;
  TString out("AB");
  const uint8_t bytes[] = {0x00, 0x0F, 0xFF};
  // Appends to the existing "AB": three bytes give "000FFF", while the zero count and the null
  // pointer each log once and append nothing.
  aesfns::BuildEncryptedOutput(bytes, 3, out);
  aesfns::BuildEncryptedOutput(bytes, 0, out);
  aesfns::BuildEncryptedOutput(nullptr, 3, out);
  EXPECT_EQ(Str(out), "AB000FFF");
  EXPECT_THAT(log.Texts(), ElementsAre("Null value(s) passed to BuildEncryptedOutput().",
                                       "Null value(s) passed to BuildEncryptedOutput()."));
}

}  // namespace
}  // namespace vanticrypt
