/*
 * Gives the decimal separator from the LC_NUMERIC radix text and code set that nl_langinfo reports
 * on each call, converted to Windows-1252 with iconv, unless a ScopedDecimalSeparator pin is set.
 * Pins form a stack: each scope saves the pin before it and restores it on exit. g_mutex guards
 * the pin across threads; locale reading happens outside the lock.
 */
#include "platform/number_locale.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
// Set while a test pins the separator: the pinned value (nothing: unavailable).
std::optional<std::optional<std::string>> g_pinned;

// `text` from `codeset` into Windows-1252; nothing when a character has no byte there.
std::optional<std::string> ToCp1252(std::string_view text, std::string_view codeset) {
  // An unknown code set makes iconv_open fail, which means unavailable.
  iconv_t cd = iconv_open("CP1252", std::string(codeset).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(text);
  // Windows-1252 writes one byte per character, so four bytes per input byte plus four is ample; a
  // 2-byte radix gets a 12-byte buffer.
  std::string out(in.size() * 4 + 4, '\0');
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  const size_t converted = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  // iconv returns -1 on a character with no Windows-1252 byte or an invalid sequence, and input
  // left over means an incomplete one; both mean unavailable.
  if (converted == static_cast<size_t>(-1) || in_left != 0) return std::nullopt;
  // Trims the buffer to the bytes iconv wrote.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::optional<std::string> SeparatorFromLocaleText(std::string_view radix,
                                                   std::string_view codeset) {
  if (radix.empty()) return std::nullopt;
  // Every code set of a locale here agrees with ASCII on ASCII.
  if (std::all_of(radix.begin(), radix.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Pure ASCII is returned without iconv, so "." and "," work even under a code set iconv does
    // not know.
    return std::string(radix);
  }
  auto converted = ToCp1252(radix, codeset);
  // A conversion that yields no bytes is unavailable as well.
  if (!converted || converted->empty()) return std::nullopt;
  return converted;
}

std::optional<std::string> DecimalSeparator() {
  {
    std::lock_guard lock(g_mutex);
    // The outer optional says whether a pin is set, so a pinned "unavailable" (an empty inner
    // optional) still overrides the locale.
    if (g_pinned) return *g_pinned;
  }
  const char* radix = nl_langinfo(RADIXCHAR);
  const char* codeset = nl_langinfo(CODESET);
  if (radix == nullptr || codeset == nullptr) return std::nullopt;
  return SeparatorFromLocaleText(radix, codeset);
}

ScopedDecimalSeparator::ScopedDecimalSeparator(std::optional<std::string> separator) {
  std::lock_guard lock(g_mutex);
  // The previous pin, possibly none, is kept for the destructor. Scopes must end in reverse order
  // of their start, or an outer pin would come back wrongly.
  previous_ = std::move(g_pinned);
  g_pinned.emplace(std::move(separator));
}

ScopedDecimalSeparator::~ScopedDecimalSeparator() {
  std::lock_guard lock(g_mutex);
  g_pinned = std::move(previous_);
}

}  // namespace platform
