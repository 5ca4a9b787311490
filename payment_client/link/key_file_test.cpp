/*
 * Tests TQvEncryptionKeyFile against files written into a temporary folder. The cases cover
 * trimmed reads and each refusal code, the reset when no file is found, and the size written from
 * the key's length, read back. They also check the message when a write fails.
 */
#include "payment_client/link/key_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using testsupport::ReadText;
using testsupport::WriteText;

class KeyFileTest : public ::testing::Test {
 protected:
  // Replaces the whole file with the ENCRYPTION section header followed by `body`.
  void File(const std::string& body) {
    WriteText(dir_ / "qvkeyfile.txt", "[ENCRYPTION]\r\n" + body);
  }

  testsupport::TempFolder dir_;
  TQvEncryptionKeyFile key_;
};

// One key_ is reused across the cases, so each case relies on ReadConfiguration resetting the
// values. Failing cases still show the index as read: "no key" gives index 3, because the index is
// read before the key check fails. The date stays default because the expiry is parsed last.
TEST_F(KeyFileTest, ReadsValuesAndRefusesBadOnes) {
  struct Case {
    const char* body;
    int32_t result;
    int32_t code;
    int32_t index;
    QvDate date;
    const char* why;
  } cases[] = {
      {"RsaKey= 30AB \r\nRsaKeyExpiryDate= 20251231 \r\nRsaKeyIndex= 5 \r\nRsaKeySize=1024\r\n",
       0,
       0,
       5,
       {2025, 12, 31},
       "values read trimmed"},
      {"RsaKey=30AB\r\nRsaKeyExpiryDate=20240229\r\n",
       0,
       0,
       0,
       {2024, 2, 29},
       "missing index reads as 0; leap day"},
      {"RsaKey=30AB\r\nRsaKeyExpiryDate=20251231\r\nRsaKeyIndex=-1\r\n",
       1,
       30197,
       -1,
       {},
       "negative index"},
      {"RsaKeyExpiryDate=20251231\r\nRsaKeyIndex=3\r\n", 1, 30200, 3, {}, "no key"},
      {"RsaKey=30AB\r\nRsaKeyExpiryDate=2025123\r\n", 1, 30199, 0, {}, "seven digits"},
      {"RsaKey=30AB\r\nRsaKeyExpiryDate=20251301\r\n", 1, 30199, 0, {}, "month 13"},
      {"RsaKey=30AB\r\nRsaKeyExpiryDate=20250140\r\n", 1, 30199, 0, {}, "day 40"},
      {"RsaKey=30AB\r\nRsaKeyExpiryDate=20230229\r\n", 1, 30199, 0, {}, "no leap day"},
      {"RsaKey=30AB\r\nRsaKeyExpiryDate=+2025123\r\n", 1, 30199, 0, {}, "signed number"},
  };
  for (const auto& c : cases) {
    File(c.body);
    EXPECT_EQ(key_.ReadConfiguration(dir_.path()), c.result) << c.why;
    EXPECT_EQ(key_.lErrorCode(), c.code) << c.why;
    EXPECT_EQ(key_.lKeyIndex, c.index) << c.why;
    EXPECT_EQ(key_.dtKeyExpiryDate, c.date) << c.why;
  }
  // The message text is checked apart from the loop, for one failing case.
  File("RsaKey=30AB\r\nRsaKeyExpiryDate=20251301\r\n");
  key_.ReadConfiguration(dir_.path());
  EXPECT_EQ(key_.strErrorMessage(), "Invaliid encryption expiry date.");
}

TEST_F(KeyFileTest, MissingFileResetsAndFails) {
  key_.strKey = "OLD";
  key_.lKeyIndex = 4;
  // An existing folder with no key file and a folder that does not exist both give the not-found
  // result and the reset values.
  for (const std::string& folder : {dir_.path(), dir_ / "missing"}) {
    EXPECT_EQ(key_.ReadConfiguration(folder), 1);
    EXPECT_EQ(key_.lErrorCode(), 30196);
    EXPECT_EQ(key_.strErrorMessage(), "Encryption key file not found.");
    EXPECT_EQ(key_.strKey, "");
    EXPECT_EQ(key_.lKeyIndex, -1);
    EXPECT_EQ(key_.lKeySize, -1);
  }
}

// Lengths on both sides of 276 show that only that exact length writes 1024. The lKeySize of 512
// set before writing never reaches the file.
TEST_F(KeyFileTest, WritesSizeFromKeyLengthAndReadsBack) {
  struct Case {
    size_t length;
    int32_t size;
  } cases[] = {{276, 1024}, {275, 2048}, {540, 2048}};
  for (const auto& c : cases) {
    key_.strKey = std::string(c.length, 'A');
    key_.lKeyIndex = 7;
    key_.lKeySize = 512;  // not written
    key_.dtKeyExpiryDate = {2027, 1, 9};
    ASSERT_EQ(key_.UpdateConfiguration(dir_.path()), 0);
    TQvEncryptionKeyFile back;
    ASSERT_EQ(back.ReadConfiguration(dir_.path()), 0);
    EXPECT_EQ(back.strKey, key_.strKey);
    EXPECT_EQ(back.lKeyIndex, 7);
    EXPECT_EQ(back.lKeySize, c.size) << c.length;
    EXPECT_EQ(back.dtKeyExpiryDate, (QvDate{2027, 1, 9}));
  }
  // The date is written as eight digits with zero padding, so 9 January 2027 becomes 20270109.
  EXPECT_NE(ReadText(dir_ / "qvkeyfile.txt").find("RsaKeyExpiryDate=20270109"), std::string::npos);
}

TEST_F(KeyFileTest, FailedWriteIsReported) {
  // A plain file stands where the folder should be, so the key file beneath it cannot be written;
  // code 30000 comes from the guard, not from a named constant.
  WriteText(dir_ / "plain", "a file, not a folder");
  key_.strKey = "30AB";
  EXPECT_EQ(key_.UpdateConfiguration(dir_ / "plain"), 1);
  EXPECT_EQ(key_.lErrorCode(), 30000);
  EXPECT_EQ(key_.strErrorMessage(),
            "TQvEncryptionKeyFile.UpdateConfiguration() Failed - Unable to write RsaKey to "
            "qvkeyfile.txt");
}

}  // namespace
}  // namespace qvclient
