/*
 * Tests TEncryption against the crypto bridge library built beside the tests. They cover buffer
 * sizes, AES in three modes, hashes, RSA keys and texts, the failure texts and the kept outputs,
 * and the printable-character cipher under the default table and a replaced one. The library
 * setting and the visible-char table are set through free functions, not per object, so the
 * fixture binds the test library before each test and puts both defaults back after it.
 */
#include "common/encryption.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include "tests/support/crypto_library.h"
#include "tests/support/fixed_keys.h"

namespace common {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kKey = testsupport::kAesKey128;
constexpr const char* kIv = testsupport::kAesIv;

// Every test binds the library built beside it.
class EncryptionTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::UseCryptoLibrary(VANTICRYPT_LIBRARY_PATH); }
  // Restores the default library name and table so that a test that changed either leaves nothing
  // behind for the next one.
  void TearDown() override {
    SetCryptoLibrary(kDefaultCryptoLibrary);
    SetVisibleCharTable(DefaultVisibleCharTable());
  }
  TEncryption enc;
};

// Encrypt sizes trace 2 x (length + 4) up to a multiple of 64, plus one: 28 gives 64, then 64,
// then 65, while 29 gives 66, then 128, then 129. Decrypt sizes halve with ties to even: 1 gives
// 0.5, then 0, then 1; 129 gives 64.5, then 64, then 65; 131 gives 65.5, then 66, then 128, then
// 129.
TEST(EncryptionBufferTest, SizesFollowTheTextLength) {
  const std::pair<size_t, int32_t> encrypt[] = {{0, 65},   {1, 65},   {28, 65},    {29, 129},
                                                {60, 129}, {61, 193}, {2028, 4097}};
  for (const auto& [length, size] : encrypt) EXPECT_EQ(EncryptBufferSize(length), size) << length;
  const std::pair<size_t, int32_t> decrypt[] = {{0, 1},     {1, 1},      {2, 65},   {63, 65},
                                                {65, 65},   {128, 65},   {129, 65}, {131, 129},
                                                {130, 129}, {4095, 2049}};
  for (const auto& [length, size] : decrypt) EXPECT_EQ(DecryptBufferSize(length), size) << length;
}

TEST_F(EncryptionTest, AesRoundTripsInEveryMode) {
  std::string iv;
  std::string key;
  ASSERT_EQ(enc.GenerateAesIV(iv), 0);
  // The sizes checked below match two characters per byte: a 256-bit key is 32 bytes and 64
  // characters, a 128-bit key is 32 characters, and the IV is 32 characters.
  ASSERT_EQ(enc.GenerateAesKey(256, key), 0);
  EXPECT_EQ(iv.size(), 32u);
  EXPECT_EQ(key.size(), 64u);
  std::string key128;
  ASSERT_EQ(enc.GenerateAesKey(128, key128), 0);
  EXPECT_EQ(key128.size(), 32u);

  // The lengths 28 and 29 sit on either side of the first encrypt-buffer step, 65 to 129, and 2028
  // fills a 4097-character buffer.
  for (size_t length : {1u, 28u, 29u, 64u, 2028u}) {
    SCOPED_TRACE(length);
    const std::string plain(length, 'q');
    std::string cipher;
    std::string back;
    ASSERT_EQ(enc.EncryptAesEcb(key, plain, cipher), 0) << enc.strErrorMessage();
    ASSERT_EQ(enc.DecryptAesEcb(key, cipher, back), 0) << enc.strErrorMessage();
    EXPECT_EQ(back, plain);
    ASSERT_EQ(enc.EncryptAesCbc(key, iv, plain, cipher), 0) << enc.strErrorMessage();
    ASSERT_EQ(enc.DecryptAesCbc(key, iv, cipher, back), 0) << enc.strErrorMessage();
    EXPECT_EQ(back, plain);
    ASSERT_EQ(enc.EncryptAesOfb(key, iv, plain, cipher), 0) << enc.strErrorMessage();
    // The OFB cipher text has two characters per plain byte and no padding, unlike ECB and CBC.
    EXPECT_EQ(cipher.size(), 2 * length);
    ASSERT_EQ(enc.DecryptAesOfb(key, iv, cipher, back), 0) << enc.strErrorMessage();
    EXPECT_EQ(back, plain);
  }
  // No call above failed, so the message is still the empty text it started as.
  EXPECT_EQ(enc.strErrorMessage(), "");
}

// The 32-character digest is MD5 and the 40-character ones are SHA-1, for types 0 and 2 alike. An
// empty text is hashed, not refused.
TEST_F(EncryptionTest, HashTypeOneIsMd5AndAnyOtherSha1) {
  const std::pair<int32_t, std::string> cases[] = {
      {1, "900150983CD24FB0D6963F7D28E17F72"},
      {0, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {2, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
  };
  for (const auto& [type, digest] : cases) {
    std::string hash;
    ASSERT_EQ(enc.GenerateHash(type, "abc", hash), 0);
    EXPECT_EQ(hash, digest) << type;
  }
  std::string hash;
  ASSERT_EQ(enc.GenerateHash(0, "", hash), 0);
  EXPECT_EQ(hash, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST_F(EncryptionTest, RsaKeysAndTexts) {
  std::string pub;
  std::string priv;
  ASSERT_EQ(enc.GenerateRsaKeys(512, pub, priv), 0);
  std::string cipher;
  std::string plain;
  ASSERT_EQ(enc.EncryptRsa(pub, "0123456789ABCDEF", cipher), 0);
  // 128 characters is 64 bytes at two characters per byte: one 512-bit block.
  EXPECT_EQ(cipher.size(), 128u);
  ASSERT_EQ(enc.DecryptRsa(priv, cipher, plain), 0);
  EXPECT_EQ(plain, "0123456789ABCDEF");

  // The key-pair method's public-key buffer holds 500 characters: enough
  // for 1024 bits, too little for 2048.
  ASSERT_EQ(enc.GenerateRsaKeyPair(priv, pub, 1024), 0);
  ASSERT_EQ(enc.EncryptRsa(pub, "x", cipher), 0);
  ASSERT_EQ(enc.DecryptRsa(priv, cipher, plain), 0);
  EXPECT_EQ(plain, "x");
  // The failed 2048-bit pair leaves both outputs empty, while GenerateRsaKeys makes the same size
  // and gives a public key of more than 500 characters.
  EXPECT_EQ(enc.GenerateRsaKeyPair(priv, pub, 2048), 1);
  EXPECT_EQ(enc.strErrorMessage(), "Failed generating rsa public/private key pair");
  EXPECT_EQ(priv, "");
  EXPECT_EQ(pub, "");
  ASSERT_EQ(enc.GenerateRsaKeys(2048, pub, priv), 0);
  EXPECT_GT(pub.size(), 500u);
}

// Each call hands the library an argument it refuses. The message then has no "TEncryption."
// prefix and ends with the export's result, and the output string keeps its earlier value.
TEST_F(EncryptionTest, LibraryFailuresCarryTheExportResultAndKeepTheOutput) {
  std::string out = "kept";
  struct Case {
    std::function<int32_t()> call;
    const char* text;
  };
  const Case cases[] = {
      {[&] { return enc.EncryptAesEcb("ABC", "p", out); },
       "EncryptAesEcb() Failed - Aes API returned -1"},
      {[&] { return enc.DecryptAesEcb("ABC", "00", out); },
       "DecryptAesEcb() Failed - Aes API returned -1"},
      {[&] { return enc.EncryptAesCbc(kKey, "1234", "p", out); },
       "EncryptAesCbc() Failed - Aes API returned -1"},
      {[&] { return enc.DecryptAesCbc(kKey, kIv, "0011", out); },
       "DecryptAesCbc() Failed - Aes API returned -1"},
      {[&] { return enc.EncryptAesOfb(kKey, kIv, std::string(2048, 'p'), out); },
       "EncryptAesOfb() Failed - Aes API returned -1"},
      {[&] { return enc.DecryptAesOfb("", kIv, "00", out); },
       "DecryptAesOfb() Failed - Aes API returned -1"},
      {[&] { return enc.EncryptRsa("30", "p", out); }, "EncryptRsa() Failed - Rsa API returned -1"},
      {[&] { return enc.DecryptRsa("30", "00", out); },
       "DecryptRsa() Failed - Rsa API returned -1"},
      {[&] { return enc.GenerateRsaKeys(0, out, out); },
       "GenerateRsaKeys() Failed - Rsa API returned -1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), 1) << c.text;
    EXPECT_EQ(enc.strErrorMessage(), c.text);
    EXPECT_EQ(out, "kept");
  }
}

// The library path points nowhere, so a call that reached the library would fail with a different
// text. Each method refuses the empty input first and leaves the output as it was.
TEST_F(EncryptionTest, EmptyInputIsRefusedBeforeTheLibraryIsReached) {
  SetCryptoLibrary("/nonexistent/libVanticrypt.so");
  std::string out = "kept";
  const std::function<int32_t()> calls[] = {
      [&] { return enc.EncryptAesEcb(kKey, "", out); },
      [&] { return enc.DecryptAesEcb(kKey, "", out); },
      [&] { return enc.EncryptAesCbc(kKey, kIv, "", out); },
      [&] { return enc.DecryptAesCbc(kKey, kIv, "", out); },
      [&] { return enc.EncryptAesOfb(kKey, kIv, "", out); },
      [&] { return enc.DecryptAesOfb(kKey, kIv, "", out); },
      [&] { return enc.EncryptRsa("30", "", out); },
      [&] { return enc.DecryptRsa("30", "", out); },
      [&] { return enc.EncryptVisibleChar("", out); },
      [&] { return enc.DecryptVisibleChar("", out); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(enc.strErrorMessage(), "Input buffer is empty");
    EXPECT_EQ(out, "kept");
  }
}

TEST_F(EncryptionTest, MissingLibraryOrExportFailsTheCall) {
  SetCryptoLibrary("/nonexistent/libVanticrypt.so");
  std::string iv = "old";
  EXPECT_EQ(enc.GenerateAesIV(iv), 1);
  // A library that cannot be loaded gives the guarded "TEncryption.<Method>() Failed - " text with
  // the path in it, and GenerateAesIV empties its output.
  EXPECT_THAT(enc.strErrorMessage(), StartsWith("TEncryption.GenerateAesIV() Failed - "));
  EXPECT_THAT(enc.strErrorMessage(), HasSubstr("/nonexistent/libVanticrypt.so"));
  EXPECT_EQ(iv, "");

  // A library without the exports.
  SetCryptoLibrary("libc.so.6");
  std::string cipher = "kept";
  // A library that loads but lacks the export fails with the export's name in the text, and the
  // cipher output is kept.
  EXPECT_EQ(enc.EncryptAesCbc(kKey, kIv, "text", cipher), 1);
  EXPECT_THAT(enc.strErrorMessage(), StartsWith("TEncryption.EncryptAescbc() Failed - "));
  EXPECT_THAT(enc.strErrorMessage(), HasSubstr("AesCbcEncrypt"));
  EXPECT_EQ(cipher, "kept");

  // Back to the real library: the binding follows the setting.
  SetCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
  // Setting the path again rebinds, so the same call now succeeds.
  EXPECT_EQ(enc.EncryptAesCbc(kKey, kIv, "text", cipher), 0);
  EXPECT_EQ(CryptoLibrary(), VANTICRYPT_LIBRARY_PATH);
}

TEST(VisibleCharTableTest, DefaultIsAPermutationAndOthersAreRefused) {
  VisibleCharTable sorted = DefaultVisibleCharTable();
  std::sort(sorted.begin(), sorted.end());
  VisibleCharTable one_to_96;
  std::iota(one_to_96.begin(), one_to_96.end(), 1);
  EXPECT_EQ(sorted, one_to_96);

  // A repeated multiplier and a zero multiplier are each refused, since neither table is a
  // permutation of 1 to 96.
  VisibleCharTable repeated = one_to_96;
  repeated[5] = 7;
  EXPECT_FALSE(SetVisibleCharTable(repeated));
  VisibleCharTable with_zero = one_to_96;
  with_zero[0] = 0;
  EXPECT_FALSE(SetVisibleCharTable(with_zero));
}

// Texts that put every printable character at every position modulo 96.
std::vector<std::string> AllPrintableTexts() {
  // The text at offset o has 32 + (o + p) mod 95 at position p. As o runs over 0 to 94, each of
  // the 96 positions takes all 95 printable characters: for example o = 0 and p = 95 give a space.
  std::vector<std::string> texts;
  for (int offset = 0; offset < 95; ++offset) {
    std::string text;
    for (int p = 0; p < 96; ++p) text += static_cast<char>(32 + (offset + p) % 95);
    texts.push_back(text);
  }
  return texts;
}

void ExpectRoundTrips(TEncryption& enc) {
  for (const std::string& text : AllPrintableTexts()) {
    std::string scrambled;
    std::string back;
    ASSERT_EQ(enc.EncryptVisibleChar(text, scrambled), 0);
    for (size_t i = 0; i < scrambled.size(); ++i) {
      const auto c = static_cast<unsigned char>(scrambled[i]);
      // Scrambled text stays printable and never holds an apostrophe or a bar, and a ')' always
      // opens a two-character escape. A ')' at the end makes the next check fail.
      ASSERT_TRUE(c >= 32 && c <= 126 && c != '\'' && c != '|') << scrambled;
      if (c == ')') ++i;  // every escape begins a pair
      ASSERT_LT(i, scrambled.size());
    }
    ASSERT_EQ(enc.DecryptVisibleChar(scrambled, back), 0);
    ASSERT_EQ(back, text);
  }
}

TEST_F(EncryptionTest, PrintableCipherRoundTripsEveryPrintableText) {
  ExpectRoundTrips(enc);
  // The default tables are what every peer holds: pin their output.
  std::string scrambled;
  ASSERT_EQ(enc.EncryptVisibleChar("Card 4761 ~|'", scrambled), 0);
  // The pinned text is compared whole, so any change to the default table or the cipher shows up
  // here.
  EXPECT_EQ(scrambled, "B,e: 3@W` +8V");

  // A reversed permutation is still a permutation, so it is accepted. It must round-trip as well
  // and scramble differently.
  VisibleCharTable reversed = DefaultVisibleCharTable();
  std::reverse(reversed.begin(), reversed.end());
  ASSERT_TRUE(SetVisibleCharTable(reversed));
  ExpectRoundTrips(enc);
  std::string other;
  ASSERT_EQ(enc.EncryptVisibleChar("Card 4761 ~|'", other), 0);
  EXPECT_NE(other, scrambled);
}

TEST_F(EncryptionTest, PrintableCipherErrors) {
  std::string out = "kept";
  // A tab is below the printable range, so it is refused and the character is appended to the
  // message. The output still holds the scrambling of "ab", the part before it.
  EXPECT_EQ(enc.EncryptVisibleChar("ab\tc", out), 1);
  EXPECT_EQ(enc.strErrorMessage(), "Input character is out of range \t");
  std::string prefix;
  ASSERT_EQ(enc.EncryptVisibleChar("ab", prefix), 0);
  EXPECT_EQ(out, prefix);  // what was done before the bad character

  EXPECT_EQ(enc.DecryptVisibleChar("ab\xA3", out), 1);
  EXPECT_EQ(enc.strErrorMessage(), "Input character is out of range \xA3");

  // A ')' at the end opens an escape with no second character, which gives the guarded
  // invalid-call text.
  EXPECT_EQ(enc.DecryptVisibleChar("ab)", out), 1);
  EXPECT_EQ(enc.strErrorMessage(),
            "TEncryption.DecryptVisibleChar() Failed - Invalid procedure call or argument");

  // 32766 characters is the longest text accepted; one more gives the guarded Overflow text.
  EXPECT_EQ(enc.EncryptVisibleChar(std::string(32766, 'a'), out), 0);
  EXPECT_EQ(enc.EncryptVisibleChar(std::string(32767, 'a'), out), 1);
  EXPECT_EQ(enc.strErrorMessage(), "TEncryption.EncryptVisibleChar() Failed - Overflow");
}

}  // namespace
}  // namespace common
