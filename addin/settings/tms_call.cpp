#include "addin/settings/tms_call.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "addin/settings/tms_codes.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/process.h"

namespace ccaddin {

namespace {

namespace codes = tms_codes;

// How long a rewrite waits for another writer of the script.
constexpr platform::Millis kLockWait{5000};

// The constant lines, in the order they are tested: the first whose search
// text occurs in the upper-cased line decides.
enum class Value { kFolder, kMerchant, kClient, kPinPad, kFuel, kOffline, kComPort };
enum class Rule {
  kWhole,      // the new line as it stands
  kKeepThree,  // the old value's first three characters, then the name
  kComPort,    // the port's number, when it has one
};
struct Row {
  std::string_view search;
  const char* format;
  Value value;
  Rule rule;
};
constexpr Row kRows[] = {
    {"CONST TRAVOKEEXE", "Const TRAVOKEEXE=\"{}travokeclient\"", Value::kFolder, Rule::kWhole},
    {"CONST TRAVOKCOPYEXE", "Const TRAVOKCOPYEXE=\"{}travokecopyfiles\"", Value::kFolder,
     Rule::kWhole},
    {"CONST CONFIGFILEDIR", "Const CONFIGFILEDIR=\"{}\"", Value::kFolder, Rule::kWhole},
    {"CONST COPYFILE_FROMDIR", "Const COPYFILE_FROMDIR=\"{}work/\"", Value::kFolder, Rule::kWhole},
    {"CONST COPYFILE_TODIR", "Const COPYFILE_TODIR=\"{}\"", Value::kFolder, Rule::kWhole},
    {"CONST COPYFILE_LOGFILE", "Const COPYFILE_LOGFILE=\"{}trvcopyfile.log\"", Value::kFolder,
     Rule::kWhole},
    {"CONST QVMERCHANTID", "Const QVMERCHANTID=\"{}\"", Value::kMerchant, Rule::kWhole},
    {"CONST QVCLIENTID", "Const QVCLIENTID=\"{}\"", Value::kClient, Rule::kWhole},
    {"CONST APPLICATION_DOWNLOADVX810", "CONST APPLICATION_DOWNLOADVX810=\"{}{}\"", Value::kPinPad,
     Rule::kKeepThree},
    {"CONST APPLICATION_FUELFILES", "Const APPLICATION_FUELFILES=\"{}\"", Value::kFuel,
     Rule::kWhole},
    {"CONST APPLICATION_OFFLINEFILE", "Const APPLICATION_OFFLINEFILE=\"{}{}\"", Value::kOffline,
     Rule::kKeepThree},
    {"CONST COMPORT", "Const COMPORT={}", Value::kComPort, Rule::kComPort},
};
// What a kept value skips after the search text: "=" and the quote.
constexpr size_t kValueOffset = 2;
constexpr size_t kKeptLength = 3;
// "COM" and the port's number.
constexpr std::string_view kComPrefix = "COM";
constexpr int kHighestComPort = 256;

struct Line {
  std::string text;
  std::string end;  // "\r\n", "\n", "\r", or empty for a last line without one
};

// The lines of the script, each with the line end it was read with (CR LF,
// LF or CR alone); a last line without one takes the line end of the line
// before it (CR LF when it is the only line).
std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back({bytes.substr(at), lines.empty() ? "\r\n" : lines.back().end});
      break;
    }
    const size_t end_length = bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({bytes.substr(at, end - at), bytes.substr(end, end_length)});
    at = end + end_length;
  }
  return lines;
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// A value may stand between the quotes of a constant: printable ASCII
// without a quote or a backslash, and not too long. A "$" or a backtick is
// refused too: the script may be started by its "#!" line, and a shell
// expands both inside double quotes, so the value would run as a command.
bool FitsAConstant(std::string_view value) {
  if (value.size() > TTmsCall::kMaxValueLength) return false;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126 || c == '"' || c == '\\' || c == '$' || c == '`') return false;
  }
  return true;
}

// Shorter than "COMn" (the line then stays), or "COM" and a port from 1 to
// 256 in one to three digits.
bool ValidComPort(std::string_view port) {
  if (port.size() <= kComPrefix.size()) return true;
  if (port.substr(0, kComPrefix.size()) != kComPrefix) return false;
  const std::string_view digits = port.substr(kComPrefix.size());
  if (digits.size() > 3) return false;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= kHighestComPort;
}

}  // namespace

TTmsCall::TTmsCall(Variant variant, ErrorLog error_log, FuelBrandCode fuel_brand_code)
    : variant_(variant),
      error_log_(std::move(error_log)),
      fuel_brand_code_(std::move(fuel_brand_code)) {}

void TTmsCall::LogError(const std::string& text) const {
  if (!error_log_) return;
  try {
    error_log_(text);
  } catch (...) {
  }
}

TTmsCall::Outcome TTmsCall::Refuse(std::string reason) const {
  LogError(platform::FormatText(kNotUpdatedFormat, reason));
  return {Outcome::kRefused, std::move(reason)};
}

bool TTmsCall::Compose(const std::string& currency, const std::string& acquirer,
                       const std::string& fuel_type, bool mode, const std::string& chip_device,
                       Names& names, std::string_view& invalid) const {
  const bool euro = currency == codes::kEuro;
  const std::string_view country = euro ? codes::kCountryEuro : codes::kCountryOther;
  names.offline = euro ? codes::kOfflineFileEuro : codes::kOfflineFileOther;

  names.fuel.clear();
  if (!fuel_type.empty()) {
    std::string brand;
    if (variant_ == Variant::kConfigurator) {
      if (fuel_brand_code_) brand = fuel_brand_code_(fuel_type);
    } else {
      for (const codes::FuelBrand& b : codes::kFuelBrands)
        if (b.brand == fuel_type) brand = b.code;
    }
    names.fuel = brand + std::string(euro ? codes::kFuelSuffixEuro : codes::kFuelSuffixOther);
    if (!FitsAConstant(names.fuel)) {
      invalid = kFuelType;
      return false;
    }
  }

  names.pinpad.clear();
  if (chip_device != codes::kSc5000Device) {
    std::string_view acquirer_letter;
    for (const codes::Acquirer& a : codes::kAcquirers)
      if (a.name == acquirer) acquirer_letter = a.letter;
    const std::string_view device =
        variant_ == Variant::kConfigurator
            ? (chip_device == codes::kVx810Device ? codes::kDeviceVx810 : codes::kDeviceOther)
            : codes::kFixedLetter;
    names.pinpad = std::string(device) + std::string(country) + std::string(acquirer_letter) +
                   std::string(mode ? codes::kModePinPadReads : codes::kModeTillReads);
  }
  return true;
}

TTmsCall::Outcome TTmsCall::UpdateTmsScript(
    const std::string& strMerchantID, const std::string& strClientID, const std::string& strFolder,
    const std::string& strBaseCurrency, const std::string& strAcquirer,
    const std::string& strFuelType, bool bMode, const std::string& strComPort,
    const std::string& strChipDeviceName) {
  try {
    if (strFolder.empty()) return {Outcome::kMissing, {}};
    const std::string folder = platform::AddTrailingSeparator(platform::NormalisePath(strFolder));
    const std::string path = folder + std::string(kScriptName);
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes).ok()) return {Outcome::kMissing, {}};

    const std::pair<std::string_view, const std::string*> values[] = {
        {kMerchantId, &strMerchantID},
        {kClientId, &strClientID},
        {kFolder, &folder},
        {kCurrency, &strBaseCurrency},
        {kAcquirer, &strAcquirer},
        {kFuelType, &strFuelType},
        {kComPort, &strComPort},
        {kChipDeviceName, &strChipDeviceName},
    };
    for (const auto& [name, value] : values) {
      if (!FitsAConstant(*value) || (name == kComPort && !ValidComPort(*value)))
        return Refuse(platform::FormatText(kInvalidFormat, name));
    }
    Names names;
    std::string_view invalid;
    if (!Compose(strBaseCurrency, strAcquirer, strFuelType, bMode, strChipDeviceName, names,
                 invalid))
      return Refuse(platform::FormatText(kInvalidFormat, invalid));

    // The whole cycle under the script's lock, read again inside it.
    platform::FileLock lock;
    if (const platform::Status locked = lock.Lock(platform::LockPathFor(path), kLockWait);
        !locked.ok())
      return Refuse(locked.ToString());
    if (!platform::ReadWholeFile(path, bytes).ok()) return {Outcome::kMissing, {}};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      return Refuse(platform::Status::PosixError("stat " + path, errno).ToString());

    std::string rewritten;
    rewritten.reserve(bytes.size() + 256);
    bool recognised = false;
    for (const Line& line : SplitLines(bytes)) {
      const std::string upper = UpperAscii(line.text);
      const Row* row = nullptr;
      for (const Row& r : kRows) {
        if (upper.find(r.search) != std::string::npos) {
          row = &r;
          break;
        }
      }
      std::string text = line.text;
      if (row) {
        recognised = true;
        const std::string& value = row->value == Value::kFolder     ? folder
                                   : row->value == Value::kMerchant ? strMerchantID
                                   : row->value == Value::kClient   ? strClientID
                                   : row->value == Value::kPinPad   ? names.pinpad
                                   : row->value == Value::kFuel     ? names.fuel
                                   : row->value == Value::kOffline  ? names.offline
                                                                    : strComPort;
        if (row->rule == Rule::kWhole) {
          text = platform::FormatText(row->format, value);
        } else if (row->rule == Rule::kComPort) {
          if (value.size() > kComPrefix.size())
            text = platform::FormatText(row->format, value.substr(kComPrefix.size()));
        } else if (row->value == Value::kPinPad && variant_ == Variant::kConfigurator) {
          text = platform::FormatText(row->format, "", value);
        } else {
          // The old value's first three characters stay; a line too short
          // to have three stays, trimmed.
          const std::string trimmed = TrimSpaces(line.text);
          const size_t start =
              UpperAscii(trimmed).find(row->search) + row->search.size() + kValueOffset;
          text = trimmed.size() >= start + kKeptLength
                     ? platform::FormatText(row->format, trimmed.substr(start, kKeptLength), value)
                     : trimmed;
        }
      }
      rewritten += text;
      rewritten += line.end;
    }

    // A file without a single constant line is not the script the
    // constants belong in: it stays as it is.
    if (!recognised) return Refuse(std::string(kNoConstants));
    if (const platform::Status written =
            platform::WriteFileAtomically(path, rewritten, st.st_mode & 0777);
        !written.ok())
      return Refuse(written.ToString());
    return {Outcome::kRewritten, {}};
  } catch (const std::exception& e) {
    return Refuse(e.what());
  }
}

bool TTmsCall::DoTmsCall(const std::string& strFolder, const std::string& strParameters) {
  std::string path(kScriptName);
  try {
    if (strFolder.empty()) {
      LogError(platform::FormatText(kNotStartedFormat, path, kNoFolder));
      return false;
    }
    path = platform::AddTrailingSeparator(platform::NormalisePath(strFolder)) + path;
    struct stat st {};
    std::string reason;
    if (::lstat(path.c_str(), &st) != 0)
      reason = std::generic_category().message(errno);
    else if (S_ISLNK(st.st_mode))
      reason = kSymbolicLink;
    else if (!S_ISREG(st.st_mode))
      reason = kNotRegularFile;
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      reason = kWritableByOthers;
    if (reason.empty()) {
      std::vector<std::string> argv = {path};
      for (std::string& word : platform::SplitCommandLine(strParameters))
        argv.push_back(std::move(word));
      const platform::Status started = platform::StartDetached(argv);
      if (started.ok()) return true;
      reason = std::generic_category().message(started.code());
    }
    LogError(platform::FormatText(kNotStartedFormat, path, reason));
    return false;
  } catch (const std::exception& e) {
    LogError(platform::FormatText(kNotStartedFormat, path, e.what()));
    return false;
  }
}

}  // namespace ccaddin
