/*
 * Checks the separator under the process's default locale, that pins nest and restore, and a table
 * of radix texts with their code sets run through SeparatorFromLocaleText.
 */
#include "platform/number_locale.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Separator = std::optional<std::string>;

TEST(NumberLocale, TheCLocaleWritesAPoint) {
  // Holds only while the process's LC_NUMERIC is the C locale and no pin is active.
  EXPECT_EQ(DecimalSeparator(), Separator("."));
}

TEST(NumberLocale, APinShowsAtTheNextCallAndTheOneBeforeComesBack) {
  ScopedDecimalSeparator comma(",");
  EXPECT_EQ(DecimalSeparator(), Separator(","));
  {
    // A pinned "unavailable" shows as nullopt, distinct from the "," pinned outside it.
    ScopedDecimalSeparator none(std::nullopt);
    EXPECT_EQ(DecimalSeparator(), std::nullopt);
  }
  EXPECT_EQ(DecimalSeparator(), Separator(","));
}

TEST(NumberLocale, SeparatorFromTheLocalesText) {
  struct Case {
    const char* radix;
    const char* codeset;
    Separator expected;
    const char* why;
  } cases[] = {
      {".", "ANSI_X3.4-1968", ".", "ASCII as it is"},
      {",", "UTF-8", ",", "ASCII in any code set"},
      {"", "UTF-8", std::nullopt, "empty is unavailable"},
      {"\xE2\x80\x99", "UTF-8", "\x92", "a right quote has a Windows-1252 byte"},
      {"\xB7", "ISO-8859-1", "\xB7", "a middle dot of a Latin-1 locale"},
      {"\xD9\xAB", "UTF-8", std::nullopt, "the Arabic separator has no byte"},
      {"\xFF\xFE", "UTF-8", std::nullopt, "bytes that are no UTF-8"},
      {"\xB7", "NO-SUCH-CODESET", std::nullopt, "a code set nobody knows"},
  };
  // Each case's reason is printed with its failure.
  for (const Case& c : cases) {
    EXPECT_EQ(SeparatorFromLocaleText(c.radix, c.codeset), c.expected) << c.why;
  }
}

}  // namespace
}  // namespace platform
