/*
 * Tests the digest functions against known MD5 and SHA-1 values. It also tests the random sources
 * for length, hex form, repeatability and refusals, reading the logged messages through
 * LogRecorder.
 */
#include "crypto_bridge/libcrypt/randomfns.h"

#include <crypto++/randpool.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "crypto_bridge/libcrypt/hashtohex.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;

std::string Str(const TString& s) {
  return std::string(s.GetData(), s.GetLength());
}

bool IsUpperHex(const std::string& s) {
  return s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(HashToHexTest, KnownDigests) {
  struct Case {
    std::string input;
    const char* md5;
    const char* sha1;
  };
  const Case cases[] = {
      // The empty digest of MD5 holds a zero byte ("8F00B2").
      {"", "D41D8CD98F00B204E9800998ECF8427E", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "8215EF0796A20BCAAAE116D3876C664A", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {std::string(1000000, 'a'), "7707D6AE4E027C70EEA2A935C2296F21",
       "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  for (const Case& c : cases) {
    TString input(c.input.c_str());
    // The output starts non-empty, so a passing check shows that the digest replaces earlier text.
    TString out("old");
    HashToHexMd5(input, out);
    EXPECT_EQ(Str(out), c.md5) << c.input.substr(0, 10);
    HashToHexSha1(input, out);
    EXPECT_EQ(Str(out), c.sha1) << c.input.substr(0, 10);
  }
}

TEST(RandomFnsTest, OperatingSystemPoolGivesFreshHex) {
  TString a("old");
  TString b;
  ASSERT_EQ(randomfns::GetRandomData(a, 32), 0);
  ASSERT_EQ(randomfns::GetRandomData(b, 32), 0);
  // 32 bytes give 64 hex characters.
  EXPECT_EQ(a.GetLength(), 64u);
  EXPECT_TRUE(IsUpperHex(Str(a)));
  // Two calls to the operating-system pool must differ.
  EXPECT_NE(Str(a), Str(b));
  // 512 bytes, the largest count accepted, give 1024 characters.
  ASSERT_EQ(randomfns::GetRandomData2(a, 512), 0);
  EXPECT_EQ(a.GetLength(), 1024u);
  EXPECT_TRUE(IsUpperHex(Str(a)));
}

// GetRandomData3 and GetKeyFromPassphrase must give identical output for identical input.
TEST(RandomFnsTest, SeededSourcesRepeatTheirBytes) {
  TString a;
  TString b;
  ASSERT_EQ(randomfns::GetRandomData3("00112233445566778899", a, 24), 0);
  ASSERT_EQ(randomfns::GetRandomData3("00112233445566778899", b, 24), 0);
  EXPECT_EQ(a.GetLength(), 48u);
  EXPECT_EQ(Str(a), Str(b));
  // Changing only the last seed digit must change the output.
  ASSERT_EQ(randomfns::GetRandomData3("00112233445566778898", b, 24), 0);
  EXPECT_NE(Str(a), Str(b));

  // Only the first 128 seed bytes (256 characters) count.
  const std::string seed(256, 'A');
  // 300 characters would give 150 bytes, but the cap at 128 drops the 44 'B' characters, so both
  // calls see the same seed.
  ASSERT_EQ(randomfns::GetRandomData3((seed + std::string(44, 'B')).c_str(), a, 16), 0);
  ASSERT_EQ(randomfns::GetRandomData3(seed.c_str(), b, 16), 0);
  EXPECT_EQ(Str(a), Str(b));

  ASSERT_EQ(randomfns::GetKeyFromPassphrase("pass phrase", a, 32), 0);
  ASSERT_EQ(randomfns::GetKeyFromPassphrase("pass phrase", b, 32), 0);
  EXPECT_EQ(Str(a), Str(b));
  EXPECT_EQ(a.GetLength(), 64u);
}

TEST(RandomFnsTest, CountsBeyondTheAreaAreRefused) {
  LogRecorder log;
  TString out("old");
  EXPECT_EQ(randomfns::GetRandomData3("0011", out, 513), -1);
  // A refusal still leaves the output reset.
  EXPECT_EQ(Str(out), "");
  EXPECT_EQ(randomfns::GetRandomData(out, 513), -1);
  // A negative count is refused with the same message as a count that is too large.
  EXPECT_EQ(randomfns::GetRandomData2(out, -1), -1);
  EXPECT_EQ(randomfns::GetKeyFromPassphrase("p", out, 1000), -1);
  // One message per refused call, in call order, each naming its function.
  EXPECT_THAT(log.Texts(), ElementsAre("GetRandomData3() only supports up to 512 bytes.",
                                       "GetRandomData() only supports up to 512 bytes.",
                                       "GetRandomData2() only supports up to 512 bytes.",
                                       "GetKeyFromPassphrase() only supports up to 512 bytes."));
}

TEST(RandomFnsTest, OwnSeedGatheringFillsTheBuffer) {
  LogRecorder log;
  uint8_t buffer[80];
  // A null buffer and a zero length each log one null-arguments message.
  EXPECT_EQ(randomfns::GetRandomData(nullptr, 8), -1);
  EXPECT_EQ(randomfns::GetRandomData(buffer, 0), -1);
  EXPECT_THAT(log.Texts(), ElementsAre("Null value(s) passed to GetRandomData().",
                                       "Null value(s) passed to GetRandomData()."));

  // 13 words of gathered values, then three filler bytes.
  uint8_t small[56];
  std::memset(small, 0x5A, sizeof small);
  ASSERT_EQ(randomfns::GetRandomData(small, 55), 0);
  // Bytes 52 to 54 are the filler after 13 whole words.
  EXPECT_EQ(small[52], 0);
  EXPECT_EQ(small[54], 0);
  EXPECT_EQ(small[55], 0x5A);  // untouched past the length

  uint8_t first[80];
  uint8_t second[80];
  ASSERT_EQ(randomfns::GetRandomData(first, sizeof first), 0);
  ASSERT_EQ(randomfns::GetRandomData(second, sizeof second), 0);
  // The clock readings gathered are expected to differ between two calls.
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);

  CryptoPP::OldRandomPool pool(384);
  // Seeding a caller's pool with 80 gathered bytes succeeds.
  EXPECT_EQ(randomfns::InitialiseRandomData(pool), 0);
}

}  // namespace
}  // namespace vanticrypt
