// The system's printers through the print system's own programs (CUPS),
// each started with an argument vector, never through a shell: the list
// of printers from "lpstat -e", the default one from "lpstat -d", and a
// raw job "lp -d NAME -o raw" that takes its text on standard input, so
// the text never touches the disk. Every run is bounded by the caller's
// deadline (on the injectable clock) and its exit code is checked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/status.h"

namespace platform {

// How long one of these programs may take.
inline constexpr Millis kPrintCommandTimeout{30000};

// The installed printers, in the order the print system lists them.
Result<std::vector<std::string>> ListSystemPrinters(const Deadline& deadline);
// The system's default printer; empty when there is none.
Result<std::string> SystemDefaultPrinter(const Deadline& deadline);
// Prints `text` as it is on `printer`. A program that fails, or does not
// end by the deadline (it is then ended), is a failure whose text says so.
Status PrintRawJob(const std::string& printer, std::string_view text, const Deadline& deadline);

// What those programs print, read: one printer a line; the default
// printer's line ("...: NAME", in any language) or none. A line whose
// text after the separator holds blanks is a message, not a name.
std::vector<std::string> ParsePrinterList(std::string_view output);
std::string ParseDefaultPrinter(std::string_view output);

}  // namespace platform
