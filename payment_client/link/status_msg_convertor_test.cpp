/*
 * Checks the lookup through a real StatusMessage.ini in a temporary folder. The code is found in
 * the section Locale names, whatever that section's letter case, and every case without a text
 * gives an empty string.
 */
#include "payment_client/link/status_msg_convertor.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

TEST(StatusMsgConvertorTest, LooksTheCodeUpInTheLocaleSection) {
  testsupport::TempFolder dir;
  // Locale names "French" while the section header is "[french]", and "[English]" holds the same
  // code, so the expected text proves the locale section was chosen.
  testsupport::WriteText(dir / "StatusMessage.ini",
                         "[GENERAL]\r\nLocale=French\r\n"
                         "[English]\r\n17=REMOVE CARD\r\n"
                         "[french]\r\n17=RETIREZ LA CARTE\r\n-5=Negatif\r\n12=\r\n");
  struct Case {
    std::string folder;
    int32_t code;
    const char* text;
    const char* why;
  } cases[] = {
      {dir.path(), 17, "RETIREZ LA CARTE", "section named by Locale, any case"},
      {dir.path() + "/", 17, "RETIREZ LA CARTE", "folder with its separator"},
      {dir.path(), -5, "Negatif", "negative code"},
      {dir.path(), 12, "", "empty text"},
      {dir.path(), 99, "", "code without a text"},
      {dir / "none", 17, "", "no file"},
      {"", 17, "", "empty folder"},
  };
  TStatusMsgConvertor convertor;
  for (const auto& c : cases)
    EXPECT_EQ(convertor.LocaliseStatusMsg(c.folder, c.code), c.text) << c.why;

  testsupport::WriteText(dir / "StatusMessage.ini",
                         "[GENERAL]\r\nLocale=German\r\n[English]\r\n17=X\r\n");
  EXPECT_EQ(convertor.LocaliseStatusMsg(dir.path(), 17), "") << "locale section missing";
  // An empty Locale gives an empty result even though a section with an empty name holds the code.
  testsupport::WriteText(dir / "StatusMessage.ini", "[GENERAL]\r\nLocale=\r\n[]\r\n17=X\r\n");
  EXPECT_EQ(convertor.LocaliseStatusMsg(dir.path(), 17), "") << "empty locale";
}

}  // namespace
}  // namespace qvclient
