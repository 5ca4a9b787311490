// The exports through the built shared library, loaded by name as callers
// load it. The library makes its own application log when it is loaded; the
// tests point its folder at a private temporary one and read their entries
// from there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "crypto_bridge/vanticrypt.h"
#include "platform/shared_library.h"
#include "tests/support/crypto_library.h"
#include "tests/support/fixed_keys.h"
#include "tests/support/log_capture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Opens the built library once per process, on the first call, and binds every listed export by
// name into a table kept for the rest of the run.
const vanticrypt::ExportTable& Library() {
  static const vanticrypt::ExportTable exports = [] {
    vanticrypt::ExportTable e;
    // Called before Open so the log folder is in place when the library makes its log on loading.
    testsupport::CryptoLibraryLogFolder();
    platform::SharedLibrary library;
    const platform::Status opened = library.Open(VANTICRYPT_LIBRARY_PATH);
    EXPECT_TRUE(opened.ok()) << opened.ToString();
    // On failure the table is returned unbound, with the failure already recorded.
    if (!opened.ok()) return e;
    vanticrypt::ForEachExport(e, [&](const char* name, auto& function) {
      const platform::Status bound = library.Bind(name, function);
      EXPECT_TRUE(bound.ok()) << bound.ToString();
      return true;
    });
    return e;
  }();
  return exports;
}

// The entries the library logs while a capture lives: the text after the
// source part ("[file:(line)] ") of each line appended to its log files.
class LogCapture {
 public:
  // Strips everything up to and including ")] " from each line; a line without it is kept whole.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : files_.Lines()) {
      const size_t at = line.find(")] ");
      texts.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    return texts;
  }

 private:
  // The library is loaded, and has made its log, before the capture starts.
  const bool loaded_ = (Library(), true);
  testsupport::LogFileCapture files_{testsupport::CryptoLibraryLogFolder()};
};

using testsupport::kAesIv;
using testsupport::kAesKey128;
constexpr const char* kKey = kAesKey128;
constexpr const char* kIv = kAesIv;

// True for an empty buffer as well.
bool AllZero(const std::vector<char>& buffer) {
  for (char c : buffer) {
    if (c != 0) return false;
  }
  return true;
}

// Only uppercase digits count, and an empty string is not hex here.
bool IsUpperHex(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// A buffer of exactly the result's length fails and is left all zero (for
// the digests: untouched); one byte more succeeds with a NUL at the end.
TEST(ExportsTest, ResultsNeedRoomForTheirNul) {
  const vanticrypt::ExportTable& x = Library();
  struct Case {
    const char* name;
    std::function<int32_t(char*, int32_t)> call;
    int32_t needed;
    const char* too_small;
    bool untouched_when_too_small;
  };
  const char* output_too_small = "Output buffer of %d too small, must be at least: %d.";
  // The needed sizes are a result's length plus one: 32 hex characters for the IV, for MD5 and for
  // key bits 128 and 0, 48 and 64 for 192 and 256, and 40 for SHA-1. CBC pads 28 bytes to 32,
  // giving 64 hex characters, while OFB turns "hello" into 10.
  const Case cases[] = {
      {"CreateAesIv", [&](char* b, int32_t n) { return x.CreateAesIv(b, n); }, 33,
       "Buffer of %d not big enough, should be at least %d.", false},
      {"CreateAesKey 128", [&](char* b, int32_t n) { return x.CreateAesKey(b, n, 128); }, 33,
       output_too_small, false},
      {"CreateAesKey 0", [&](char* b, int32_t n) { return x.CreateAesKey(b, n, 0); }, 33,
       output_too_small, false},
      {"CreateAesKey 192", [&](char* b, int32_t n) { return x.CreateAesKey(b, n, 192); }, 49,
       output_too_small, false},
      {"CreateAesKey 256", [&](char* b, int32_t n) { return x.CreateAesKey(b, n, 256); }, 65,
       output_too_small, false},
      {"ComputeMD5", [&](char* b, int32_t n) { return x.ComputeMD5("abc", 3, b, n); }, 33,
       output_too_small, true},
      {"ComputeSHA1", [&](char* b, int32_t n) { return x.ComputeSHA1("abc", 3, b, n); }, 41,
       output_too_small, true},
      {"AesCbcEncrypt 28",
       [&](char* b, int32_t n) {
         return x.AesCbcEncrypt(kKey, kIv, std::string(28, 'a').c_str(), b, n);
       },
       65, output_too_small, false},
      {"AesOfbEncrypt 5",
       [&](char* b, int32_t n) { return x.AesOfbEncrypt(kKey, kIv, "hello", b, n); }, 11,
       output_too_small, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Eight spare 'x' bytes after the needed size show any write past the size given.
    std::vector<char> buffer(c.needed + 8, 'x');
    {
      LogCapture log;
      // A size equal to the result's length fails, leaving no room for the NUL.
      EXPECT_EQ(c.call(buffer.data(), c.needed - 1), -1);
      char expected[128];
      // The expected entry is the case's text filled with the size given and the size needed, as
      // the export fills it.
      std::snprintf(expected, sizeof expected, c.too_small, c.needed - 1, c.needed);
      EXPECT_THAT(log.Texts(), ElementsAre(expected));
    }
    const std::vector<char> head(buffer.begin(), buffer.begin() + c.needed - 1);
    // The digests leave the buffer as it was, while the other exports have zeroed it before
    // finding it too small.
    if (c.untouched_when_too_small) {
      EXPECT_EQ(std::string(head.begin(), head.end()), std::string(c.needed - 1, 'x'));
    } else {
      EXPECT_TRUE(AllZero(head));
    }
    LogCapture quiet;
    // The needed size succeeds without logging anything.
    EXPECT_EQ(c.call(buffer.data(), c.needed), 0);
    EXPECT_THAT(quiet.Texts(), IsEmpty());
    EXPECT_EQ(buffer[c.needed - 1], '\0');
    EXPECT_TRUE(IsUpperHex(std::string(buffer.data(), c.needed - 1))) << buffer.data();
    // The first byte past the size given must still be 'x'.
    EXPECT_EQ(buffer[c.needed], 'x');  // nothing written past the size given
  }
}

TEST(ExportsTest, NullAndEmptyArgumentsAreRefusedWithoutTouchingTheBuffer) {
  const vanticrypt::ExportTable& x = Library();
  struct Case {
    const char* name;
    std::function<int32_t(char*, int32_t)> call;
  };
  // Each case breaks exactly one argument: a null or empty text, a size of 0 or -1, a null buffer,
  // or a key size of 0.
  const Case cases[] = {
      {"AesEcbEncrypt", [&](char* b, int32_t n) { return x.AesEcbEncrypt(nullptr, "p", b, n); }},
      {"AesEcbDecrypt", [&](char* b, int32_t n) { return x.AesEcbDecrypt(kKey, "", b, n); }},
      {"AesCbcEncrypt", [&](char* b, int32_t n) { return x.AesCbcEncrypt(kKey, "", "p", b, n); }},
      {"AesCbcDecrypt",
       [&](char* b, int32_t n) { return x.AesCbcDecrypt(kKey, kIv, nullptr, b, n); }},
      {"AesOfbEncrypt", [&](char* b, int32_t) { return x.AesOfbEncrypt(kKey, kIv, "p", b, 0); }},
      {"AesOfbDecrypt",
       [&](char*, int32_t n) { return x.AesOfbDecrypt(kKey, kIv, "AB", nullptr, n); }},
      {"CreateAesKey", [&](char* b, int32_t) { return x.CreateAesKey(b, -1, 128); }},
      {"CreateAesIv", [&](char*, int32_t n) { return x.CreateAesIv(nullptr, n); }},
      {"CreateRsaKey", [&](char* b, int32_t n) { return x.CreateRsaKey(b, n, b, n, 0); }},
      {"RsaEncrypt", [&](char* b, int32_t n) { return x.RsaEncrypt("", "p", b, n); }},
      {"RsaDecrypt", [&](char* b, int32_t n) { return x.RsaDecrypt("30", nullptr, b, n); }},
      {"ComputeMD5", [&](char* b, int32_t n) { return x.ComputeMD5(nullptr, 3, b, n); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buffer(64, 'x');
    LogCapture log;
    EXPECT_EQ(c.call(buffer.data(), 64), -1);
    EXPECT_THAT(log.Texts(), ElementsAre("Null value(s) passed to " + std::string(c.name) + "()."));
    // The buffer keeps its 'x' bytes because a refused call returns before the zero fill.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(64, 'x'));
  }

  // SHA-1 adds the arguments to the log.
  LogCapture log;
  char buffer[41];
  // With a null input, a length of -1 and a 41-byte buffer, SHA-1 logs the arguments as a second
  // entry, with pointers as eight hex digits.
  EXPECT_EQ(x.ComputeSHA1(nullptr, -1, buffer, 41), -1);
  const auto texts = log.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Null value(s) passed to ComputeSHA1().");
  EXPECT_THAT(texts[1],
              ::testing::MatchesRegex(
                  "input: 0x00000000, inputlen: -1, output: 0x[0-9a-f]{8}, outputlen: 41\\."));
}

// The length argument only says whether there is input: the digest covers
// the text up to its NUL.
TEST(ExportsTest, DigestLengthArgumentOnlySaysWhetherThereIsInput) {
  const vanticrypt::ExportTable& x = Library();
  constexpr char kEmptySha1[] = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
  constexpr char kAbcMd5[] = "900150983CD24FB0D6963F7D28E17F72";
  struct Case {
    const char* input;
    int32_t length;
    bool md5;
    const char* digest;
  };
  // A null input, or a length of 0 or below, gives the digest of empty input even when text is
  // there. A length of 1 with "abc" still covers all three characters.
  const Case cases[] = {
      {nullptr, 0, false, kEmptySha1},
      {"abc", 0, false, kEmptySha1},
      {"abc", -3, false, kEmptySha1},
      {"abc", 1, true, kAbcMd5},
      {"abc", 3, true, kAbcMd5},
      {"abc", 3, false, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
  };
  for (const Case& c : cases) {
    char buffer[50];
    const int32_t rc = c.md5 ? x.ComputeMD5(c.input, c.length, buffer, sizeof buffer)
                             : x.ComputeSHA1(c.input, c.length, buffer, sizeof buffer);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(buffer, c.digest) << (c.input ? c.input : "null") << " " << c.length;
  }
}

TEST(ExportsTest, FramedLengthLimitsOfEachMode) {
  const vanticrypt::ExportTable& x = Library();
  struct Case {
    const char* name;
    std::function<int32_t(const char*, char*, int32_t)> encrypt;
    size_t longest;
  };
  // ECB and CBC accept at most 2028 characters of plain text and OFB 2047. One more fails with
  // "Buffer of 2048 too small.", logged below the export, before Deliver's own failure entry.
  const Case cases[] = {
      {"AesEcbEncrypt",
       [&](const char* p, char* b, int32_t n) { return x.AesEcbEncrypt(kKey, p, b, n); }, 2028},
      {"AesCbcEncrypt",
       [&](const char* p, char* b, int32_t n) { return x.AesCbcEncrypt(kKey, kIv, p, b, n); },
       2028},
      {"AesOfbEncrypt",
       [&](const char* p, char* b, int32_t n) { return x.AesOfbEncrypt(kKey, kIv, p, b, n); },
       2047},
  };
  std::vector<char> buffer(5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture quiet;
    EXPECT_EQ(c.encrypt(std::string(c.longest, 'a').c_str(), buffer.data(), 5000), 0);
    EXPECT_THAT(quiet.Texts(), IsEmpty());
    LogCapture log;
    EXPECT_EQ(c.encrypt(std::string(c.longest + 1, 'a').c_str(), buffer.data(), 5000), -1);
    EXPECT_THAT(log.Texts(),
                ElementsAre("Buffer of 2048 too small.", std::string(c.name) + "() failed."));
    // The failed call leaves the whole buffer zero, since it was cleared on entry and nothing was
    // copied.
    EXPECT_TRUE(AllZero(buffer));
  }
  // Decryption takes at most 4095 hex characters.
  LogCapture log;
  // The 4096 characters are logged as input=2048, and the failure passes through GetDecryptDetails
  // before the export's own entry.
  EXPECT_EQ(x.AesOfbDecrypt(kKey, kIv, std::string(4096, 'A').c_str(), buffer.data(), 5000), -1);
  EXPECT_THAT(log.Texts(), ElementsAre("Invalid AES size(s) [key=16, iv=16, input=2048].",
                                       "GetDecryptDetails() failed.", "AesOfbDecrypt() failed."));
}

TEST(ExportsTest, AesRoundTripsAndAWrongKeySize) {
  const vanticrypt::ExportTable& x = Library();
  char cipher[200];
  char plain[200];
  ASSERT_EQ(x.AesEcbEncrypt(kKey, "Card 4761 sale", cipher, sizeof cipher), 0);
  ASSERT_EQ(x.AesEcbDecrypt(kKey, cipher, plain, sizeof plain), 0);
  EXPECT_STREQ(plain, "Card 4761 sale");
  ASSERT_EQ(x.AesCbcEncrypt(kKey, kIv, "Card 4761 sale", cipher, sizeof cipher), 0);
  {
    // The plain text needs its length plus one.
    LogCapture log;
    // "Card 4761 sale" is 14 characters, so it needs 15 bytes.
    EXPECT_EQ(x.AesCbcDecrypt(kKey, kIv, cipher, plain, 14), -1);
    EXPECT_THAT(log.Texts(), ElementsAre("Output buffer of 14 too small, must be at least: 15."));
  }
  ASSERT_EQ(x.AesCbcDecrypt(kKey, kIv, cipher, plain, 15), 0);
  EXPECT_STREQ(plain, "Card 4761 sale");
  ASSERT_EQ(x.AesOfbEncrypt(kKey, kIv, "Card 4761 sale", cipher, sizeof cipher), 0);
  ASSERT_EQ(x.AesOfbDecrypt(kKey, kIv, cipher, plain, sizeof plain), 0);
  EXPECT_STREQ(plain, "Card 4761 sale");

  LogCapture log;
  // A key logged as key=15 is refused before decryption, and plain is left empty by the zero fill
  // at entry.
  EXPECT_EQ(x.AesCbcDecrypt("2B7E151628AED2A6ABF7158809CF4F", kIv, cipher, plain, sizeof plain),
            -1);
  EXPECT_THAT(log.Texts(), ElementsAre("Invalid AES size(s) [key=15, iv=16, input=14].",
                                       "GetDecryptDetails() failed.", "AesCbcDecrypt() failed."));
  EXPECT_EQ(plain[0], '\0');
}

TEST(ExportsTest, RsaKeysBuffersAndAWrongKey) {
  const vanticrypt::ExportTable& x = Library();
  std::vector<char> pub(1000);
  std::vector<char> priv(3000);
  // Generates a 512-bit pair into buffers of 1000 and 3000 bytes.
  ASSERT_EQ(x.CreateRsaKey(pub.data(), 1000, priv.data(), 3000, 512), 0);
  const std::string public_key = pub.data();
  const std::string private_key = priv.data();
  EXPECT_TRUE(IsUpperHex(public_key));
  EXPECT_TRUE(IsUpperHex(private_key));

  char cipher[300];
  char plain[100];
  ASSERT_EQ(x.RsaEncrypt(public_key.c_str(), "session key", cipher, sizeof cipher), 0);
  // 128 hex characters: the 64 bytes of a 512-bit modulus.
  EXPECT_EQ(std::string(cipher).size(), 128u);
  {
    LogCapture log;
    EXPECT_EQ(x.RsaEncrypt(public_key.c_str(), "session key", cipher, 128), -1);
    EXPECT_THAT(log.Texts(), ElementsAre("Output buffer of 128 too small, must be at least: 129."));
  }
  // The same 128-character cipher fits once the buffer is 129.
  ASSERT_EQ(x.RsaEncrypt(public_key.c_str(), "session key", cipher, 129), 0);
  ASSERT_EQ(x.RsaDecrypt(private_key.c_str(), cipher, plain, sizeof plain), 0);
  EXPECT_STREQ(plain, "session key");

  // Neither key is copied when one does not fit.
  {
    LogCapture log;
    // A public buffer exactly the key's length, one short of its NUL.
    std::vector<char> small_pub(public_key.size(), 'x');
    EXPECT_EQ(x.CreateRsaKey(small_pub.data(), static_cast<int32_t>(small_pub.size()), priv.data(),
                             3000, 512),
              -1);
    // Both buffers, including the private one that was large enough, are left all zero.
    EXPECT_TRUE(AllZero(small_pub));
    EXPECT_TRUE(AllZero(priv));
    const auto texts = log.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0], ::testing::MatchesRegex("Output buffer too small, pub key: got: " +
                                                  std::to_string(public_key.size()) + ", need: " +
                                                  std::to_string(public_key.size() + 1) +
                                                  "; priv key: got: 3000, need: [0-9]+\\."));
  }

  // Another pair's key, whose modulus is larger than the first pair's: the
  // cipher text fits it, and only the padding check fails.
  ASSERT_EQ(x.RsaEncrypt(testsupport::kRsa512.public_hex, "session key", cipher, sizeof cipher), 0);
  ASSERT_EQ(x.RsaDecrypt(testsupport::kRsa512.private_hex, cipher, plain, sizeof plain), 0);
  EXPECT_STREQ(plain, "session key");
  LogCapture log;
  std::memset(plain, 'x', sizeof plain);
  // Decrypting with the other pair's private key gives only the generic failure entry, and the 'x'
  // bytes put into plain are zeroed.
  EXPECT_EQ(x.RsaDecrypt(testsupport::kRsa512High.private_hex, cipher, plain, sizeof plain), -1);
  EXPECT_THAT(log.Texts(), ElementsAre("RsaDecrypt() failed."));
  EXPECT_TRUE(AllZero(std::vector<char>(plain, plain + sizeof plain)));
}

}  // namespace
