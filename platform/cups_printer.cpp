#include "platform/cups_printer.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/format.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr const char* kListProgram = "lpstat";
constexpr const char* kPrintProgram = "lp";
constexpr const char* kExitCodeFormat = "{} ended with exit code {}";
constexpr const char* kTimedOutFormat = "{} did not end in time";
// The separators in front of the default printer's name: ": " in most
// languages, the full-width colon (UTF-8) in Chinese.
constexpr std::string_view kNameSeparators[] = {": ", "\xEF\xBC\x9A"};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Runs the program with `input` on its standard input (or none), and gives
// its standard output once it has ended well.
Result<std::string> Run(const std::vector<std::string>& argv,
                        const std::optional<std::string>& input, const Deadline& deadline) {
  Process process;
  ProcessOptions options;
  options.input = input.value_or(std::string());
  options.capture_output = true;
  if (const Status s = process.Start(argv, options); !s.ok()) return s;
  const Result<WaitResult> waited = process.Wait(deadline);
  if (!waited.ok() || *waited == WaitResult::kTimedOut) {
    process.Kill();
    process.Wait(Deadline::In(kPrintCommandTimeout));
    if (!waited.ok()) return waited.status();
    return Status::PosixError(FormatText(kTimedOutFormat, argv[0]), ETIMEDOUT);
  }
  if (process.ExitCode() != 0)
    return Status::PosixError(FormatText(kExitCodeFormat, argv[0], process.ExitCode()), EIO);
  return process.Output();
}

}  // namespace

std::vector<std::string> ParsePrinterList(std::string_view output) {
  std::vector<std::string> printers;
  while (!output.empty()) {
    const size_t end = std::min(output.find('\n'), output.size());
    const std::string_view line = Trimmed(output.substr(0, end));
    output.remove_prefix(std::min(end + 1, output.size()));
    if (!line.empty()) printers.emplace_back(line);
  }
  return printers;
}

std::string ParseDefaultPrinter(std::string_view output) {
  // The name follows the line's first separator. Printer names hold no
  // blanks, so a line whose rest does ("lpstat: error - LPDEST environment
  // variable names non-existent destination ...", which lpstat prints on
  // its standard output) names no printer.
  while (!output.empty()) {
    const size_t end = std::min(output.find('\n'), output.size());
    const std::string_view line = Trimmed(output.substr(0, end));
    output.remove_prefix(std::min(end + 1, output.size()));
    size_t at = std::string_view::npos;
    size_t separator_size = 0;
    for (const std::string_view separator : kNameSeparators) {
      const size_t found = line.find(separator);
      if (found < at) {
        at = found;
        separator_size = separator.size();
      }
    }
    if (at == std::string_view::npos) continue;
    const std::string_view name = Trimmed(line.substr(at + separator_size));
    if (!name.empty() && std::none_of(name.begin(), name.end(), IsBlank)) return std::string(name);
  }
  return {};
}

Result<std::vector<std::string>> ListSystemPrinters(const Deadline& deadline) {
  const Result<std::string> output = Run({kListProgram, "-e"}, std::nullopt, deadline);
  if (!output.ok()) return output.status();
  return ParsePrinterList(*output);
}

Result<std::string> SystemDefaultPrinter(const Deadline& deadline) {
  const Result<std::string> output = Run({kListProgram, "-d"}, std::nullopt, deadline);
  if (!output.ok()) return output.status();
  return ParseDefaultPrinter(*output);
}

Status PrintRawJob(const std::string& printer, std::string_view text, const Deadline& deadline) {
  const Result<std::string> output =
      Run({kPrintProgram, "-d", printer, "-o", "raw"}, std::string(text), deadline);
  return output.ok() ? Status::OK() : output.status();
}

}  // namespace platform
