// Where receipts are printed, as read from outside the add-in: an OPOS
// device's target (the device map's entry of "EFT_OPOS_DEVICES", or the
// program's), and what the print system's "lpstat -e" and "lpstat -d"
// print. The whole input is given to each reader.
//
// A target is a device file's full path, taken as it is, or "tcp:HOST:PORT"
// with a port of 1 to 65535 that reads back to the same digits; anything
// else is refused with EINVAL. A listed printer is a trimmed, non-empty
// line of the output, in order; the default printer is empty or a trimmed
// name without blanks that is all of one line after that line's first
// separator, ": " or the full-width colon.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/cups_printer.h"
#include "platform/device_map.h"
#include "platform/pos_printer_device.h"

namespace {

bool Trimmed(std::string_view name) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  return !name.empty() && !blank(name.front()) && !blank(name.back()) &&
         name.find('\n') == std::string_view::npos;
}

// Whether a line of `text` holds `name`, blanks aside, after its first
// separator: ": " or the full-width colon, whichever comes first.
bool NamedAfterSeparator(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t ascii = line.find(": ");
    const size_t wide = line.find("\xEF\xBC\x9A");
    if (ascii == std::string_view::npos && wide == std::string_view::npos) continue;
    std::string_view rest = line.substr(ascii < wide ? ascii + 2 : wide + 3);
    const size_t first = rest.find_first_not_of(" \t\r");
    rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
    rest = rest.substr(0, rest.find_last_not_of(" \t\r") + 1);
    if (rest == name) return true;
  }
  return false;
}

void Target(std::string_view text) {
  const platform::Result<platform::PosPrinterAddress> parsed =
      platform::ParsePosPrinterTarget(text);
  if (!parsed.ok()) {
    fuzz::Expect(parsed.status().code() == EINVAL, "a refused target is EINVAL");
    return;
  }
  const platform::PosPrinterAddress& address = *parsed;
  if (!address.path.empty()) {
    fuzz::Expect(address.path == text && address.path.front() == '/' &&
                     address.path.find('\0') == std::string::npos && address.host.empty() &&
                     address.port == 0,
                 "a device file is the full path as given");
    return;
  }
  fuzz::Expect(address.port >= 1, "a printer port is 1 to 65535");
  fuzz::Expect(!address.host.empty(), "a printer port has a host");
  const std::string_view prefix = "tcp:";
  fuzz::Expect(text.substr(0, prefix.size()) == prefix, "a printer port starts tcp:");
  const std::string_view rest = text.substr(prefix.size());
  const size_t colon = rest.rfind(':');
  fuzz::Expect(colon != std::string_view::npos && rest.substr(0, colon) == address.host,
               "the host is all before the last colon");
  std::string_view digits = rest.substr(colon + 1);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  fuzz::Expect(digits == std::to_string(address.port), "the port reads back to its digits");
}

void Listing(std::string_view text) {
  const std::vector<std::string> printers = platform::ParsePrinterList(text);
  size_t from = 0;
  for (const std::string& name : printers) {
    fuzz::Expect(Trimmed(name), "a listed printer is a trimmed, non-empty line");
    const size_t at = text.find(name, from);
    fuzz::Expect(at != std::string_view::npos, "the printers come from the listing, in order");
    from = at + name.size();
  }
  const std::string chosen = platform::ParseDefaultPrinter(text);
  if (chosen.empty()) return;
  fuzz::Expect(Trimmed(chosen), "the default printer is a trimmed name of one line");
  fuzz::Expect(chosen.find_first_of(" \t\r") == std::string::npos,
               "the default printer's name holds no blanks");
  fuzz::Expect(NamedAfterSeparator(text, chosen),
               "the default printer is all that follows a line's first separator");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  Target(text);
  Listing(text);
  // The map's list form: the first entry of the name gives its target.
  const std::optional<std::string> entry = platform::FindListEntry(text, "Receipt");
  if (entry) {
    fuzz::Expect(text.find(*entry) != std::string_view::npos, "the entry is part of the list");
    fuzz::Expect(entry->find(';') == std::string::npos, "an entry ends at its semicolon");
    Target(*entry);
  }
  return 0;
}
