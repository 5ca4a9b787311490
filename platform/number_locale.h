// The decimal separator of numbers as the user's locale writes them.
//
// The separator is the number one (not the monetary one) of the process's
// LC_NUMERIC locale, read afresh on every call so that a change of the
// locale shows at once. A program that wants the user's separator sets its
// LC_NUMERIC (setlocale(LC_ALL, "") in main); the C locale gives ".".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The separator as Windows-1252 text; nothing when it is unavailable (the
// locale gives an empty one, or one that Windows-1252 cannot hold).
std::optional<std::string> DecimalSeparator();

// The separator that a locale's radix text gives in the locale's code set
// (as nl_langinfo reports both): what DecimalSeparator() does with them.
std::optional<std::string> SeparatorFromLocaleText(std::string_view radix,
                                                   std::string_view codeset);

// Pins what DecimalSeparator() gives (".", "," or nothing for unavailable)
// for the life of a scope, for every thread; the pin before comes back after.
class ScopedDecimalSeparator {
 public:
  explicit ScopedDecimalSeparator(std::optional<std::string> separator);
  ~ScopedDecimalSeparator();
  ScopedDecimalSeparator(const ScopedDecimalSeparator&) = delete;
  ScopedDecimalSeparator& operator=(const ScopedDecimalSeparator&) = delete;

 private:
  std::optional<std::optional<std::string>> previous_;
};

}  // namespace platform
