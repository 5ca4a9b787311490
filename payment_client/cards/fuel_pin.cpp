/*
 * Derives the four-digit PIN of algorithm 0 from the last five characters of a card number, using
 * a scheme read from a file on every call. Read opens the file without following a link and checks
 * its owner, mode and size. It then reads the file into a buffer and passes it to Parse, which
 * takes four keys from the INI section and checks each one with the parsers above it; every buffer
 * that held scheme text is wiped. ValidateMaxolPin, reached from GetPin only for algorithm 0,
 * substitutes the digits, folds twelve sums into four nibbles and writes the reordered decimal
 * digits into the transaction. Failures land in error_code_ and error_message_, set either
 * directly or by common::Guard.
 */
#include "payment_client/cards/fuel_pin.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/failure.h"
#include "common/mervasco_string.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/trans_info.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"

namespace qvclient {
namespace {

constexpr std::size_t kInputDigits = 5;
constexpr std::size_t kPinDigits = 4;
// Keeps two bits of the first group, so the folded value is at most 3*4096 + 15*256 + 15*16 + 15 =
// 16383.
constexpr int32_t kGroupOneMask = 0x3;
constexpr int32_t kNibbleMask = 0xF;
// The scheme file is a few lines; anything bigger is not one.
constexpr off_t kMaxSchemeFileSize = 4096;

// Gives 0 to 15 for a hexadecimal digit of either case ('b' gives 11) and -1 for any other
// character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Needs exactly ten characters, one per input digit 0-9, so each table entry is 0 to 15; entries
// before a bad character are already written when this returns false.
bool ParseTable(std::string_view value, std::array<uint8_t, 10>& table) {
  if (value.size() != table.size()) return false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const int v = HexValue(value[i]);
    if (v < 0) return false;
    table[i] = static_cast<uint8_t>(v);
  }
  return true;
}

// One entry names 2 or 3 different values among 1-5.
bool ParseSum(std::string_view entry, uint8_t& mask) {
  mask = 0;
  if (entry.size() < 2 || entry.size() > 3) return false;
  for (const char c : entry) {
    if (c < '1' || c > '5') return false;
    // '1' sets bit 0 and '5' sets bit 4, so "345" gives 0x1C; a repeated value such as "11" finds
    // its bit already set and fails.
    const auto bit = static_cast<uint8_t>(1u << (c - '1'));
    if (mask & bit) return false;
    mask |= bit;
  }
  return true;
}

bool ParseSums(std::string_view value, std::array<uint8_t, 12>& sums) {
  std::size_t n = 0;
  for (;;) {
    const std::size_t comma = value.find(',');
    // The count is checked before parsing, so a thirteenth entry fails instead of writing past the
    // array. With no comma left, substr takes the rest as the last entry. An empty entry from a
    // trailing comma fails the size check.
    if (n == sums.size() || !ParseSum(value.substr(0, comma), sums[n])) return false;
    ++n;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return n == sums.size();
}

bool ParseOrder(std::string_view value, std::array<uint8_t, 4>& order) {
  if (value.size() != order.size()) return false;
  unsigned seen = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (value[i] < '1' || value[i] > '4') return false;
    // Positions are stored 0-based, so "4321" becomes {3, 2, 1, 0}; the seen bits reject a
    // position given twice, as in "1123".
    const unsigned position = static_cast<unsigned>(value[i] - '1');
    if (seen & (1u << position)) return false;
    seen |= 1u << position;
    order[i] = static_cast<uint8_t>(position);
  }
  return true;
}

// Overwrites text that held the scheme before it is released.
void Wipe(std::string& text) {
  // Writing through a volatile pointer keeps the zeroing stores from being dropped as dead before
  // clear().
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace

bool TQvFuelPinScheme::Parse(const std::string& text, TQvFuelPinScheme& scheme,
                             std::string& reason) {
  const platform::IniSnapshot ini(text);
  const struct {
    std::string_view key;
    std::string_view wrong;
  } keys[] = {
      {"Table1", "Table1 is not 10 hexadecimal digits"},
      {"Table2", "Table2 is not 10 hexadecimal digits"},
      {"Sums", "Sums is not 12 entries each naming 2 or 3 of the values 1-5"},
      {"Order", "Order is not a permutation of 1234"},
  };
  // All four keys must be present before any is parsed. The first missing one, in the order
  // Table1, Table2, Sums, Order, is reported, so a file with no [MAXOL] section gives "Table1
  // missing".
  std::string_view values[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<std::string_view> value = ini.Find(TQvFuelPin::kSchemeSection, keys[i].key);
    if (!value) {
      reason = std::string(keys[i].key) + " missing";
      return false;
    }
    values[i] = *value;
  }
  // Every parser runs, then the first failure in key order picks the fixed reason text, which
  // quotes nothing from the file.
  const bool ok[] = {ParseTable(values[0], scheme.table1), ParseTable(values[1], scheme.table2),
                     ParseSums(values[2], scheme.sums), ParseOrder(values[3], scheme.order)};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!ok[i]) {
      reason = std::string(keys[i].wrong);
      return false;
    }
  }
  return true;
}

bool TQvFuelPinScheme::Read(const std::string& path, TQvFuelPinScheme& scheme,
                            std::string& reason) {
  // No symbolic link, and no wait on a special file.
  const platform::Result<int> opened = platform::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
  if (!opened.ok()) {
    // A refused non-regular file brings its own context text; any other open failure names the
    // path and the text of the error number.
    reason = platform::IsNotRegularFile(opened.status())
                 ? opened.status().context()
                 : "cannot open " + path + ": " + std::strerror(opened.status().code());
    return false;
  }
  const platform::ScopedFd closer(*opened);
  const int fd = closer.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // The owner is compared with the effective user id, so the file must belong to the user the
  // process runs as.
  if (st.st_uid != ::geteuid()) {
    reason = path + " is not owned by this user";
    return false;
  }
  // Any group or other permission bit fails: 0644 and 0620 are refused, while 0600 and 0400 pass.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    reason = path + " is open to other users (mode must be 0600)";
    return false;
  }
  if (st.st_size > kMaxSchemeFileSize) {
    reason = path + " is too large";
    return false;
  }
  // The buffer is one byte larger than the limit, so a file that grew past 4096 bytes after fstat
  // fills it and is refused below.
  std::string text(static_cast<std::size_t>(kMaxSchemeFileSize) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = "cannot read " + path + ": " + std::strerror(errno);
      Wipe(text);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got == text.size()) {
      reason = path + " is too large";
      Wipe(text);
      return false;
    }
  }
  text.resize(got);
  // The text is wiped after parsing whether or not the parse succeeded.
  const bool parsed = Parse(text, scheme, reason);
  Wipe(text);
  return parsed;
}

int32_t TQvFuelPin::GetPin(QVClientTransInfo& oTxInfo, int32_t lAlgorithm) {
  return common::Guard(kGetPinClassName, "GetPin", error_code_, error_message_, int32_t{1},
                       [&]() -> int32_t {
                         // Other algorithms return 0 without touching strPin or the error fields.
                         if (lAlgorithm != kMaxolAlgorithm) return 0;
                         return ValidateMaxolPin(oTxInfo);
                       });
}

int32_t TQvFuelPin::ValidateMaxolPin(QVClientTransInfo& oTxInfo) {
  return common::Guard(
      kClassName, "ValidateMaxolPin", error_code_, error_message_, int32_t{1}, [&]() -> int32_t {
        const std::string& pan = oTxInfo.strPAN;
        // A card number shorter than five characters becomes a runtime failure, which the guard
        // reports as code 30000 with text naming this class and method.
        if (pan.size() < kInputDigits) throw common::RuntimeFailure(common::kRuntimeInvalidCall);
        int32_t digits[kInputDigits];
        for (std::size_t i = 0; i < kInputDigits; ++i) {
          const int32_t d =
              common::MervascoString::SafeCLng(std::string(1, pan[pan.size() - kInputDigits + i]));
          // A single character reads as 0 to 9 or, not being a digit, 0.
          digits[i] = d >= 0 && d <= 9 ? d : 0;
        }

        // The scheme is read anew on every call, so a changed file takes effect on the next call.
        TQvFuelPinScheme scheme;
        std::string reason;
        const QVClient::ModuleState& state = QVClient::State();
        if (!state.oParms || state.oParms->strConfigFileLocation.empty()) {
          reason = "no client configuration folder";
        } else {
          const std::string path = platform::ResolvePath(platform::JoinPath(
              platform::NormalisePath(state.oParms->strConfigFileLocation), kSchemeFileName));
          // The return value is not needed here: Read sets reason on every failure, so a nonempty
          // reason is the failure signal.
          TQvFuelPinScheme::Read(path, scheme, reason);
        }
        if (!reason.empty()) {
          error_code_ = kSchemeNotConfiguredCode;
          error_message_ = std::string(kSchemeNotConfiguredText) + reason;
          return 1;
        }

        int32_t values[kInputDigits];
        for (std::size_t i = 0; i < kInputDigits; ++i) {
          // Input digits 1, 3 and 5 use table1 and digits 2 and 4 use table2. For example, the
          // digits 1,2,3,4,5 give table1[1], table2[2], table1[3], table2[4] and table1[5].
          const auto& table = i % 2 == 0 ? scheme.table1 : scheme.table2;
          values[i] = table[static_cast<std::size_t>(digits[i])];
        }
        int32_t groups[4] = {0, 0, 0, 0};
        // Sums 0-2 fold into groups[0], sums 3-5 into groups[1], and so on. Each sum is at most
        // 3*15 = 45, and only its low four bits enter the XOR.
        for (std::size_t s = 0; s < scheme.sums.size(); ++s) {
          int32_t sum = 0;
          for (std::size_t v = 0; v < kInputDigits; ++v) {
            if (scheme.sums[s] & (1u << v)) sum += values[v];
          }
          groups[s / 3] ^= sum & kNibbleMask;
        }
        // Groups {2, 9, 0, 3} give 8192 + 2304 + 0 + 3 = 10499.
        const int32_t value =
            (groups[0] & kGroupOneMask) * 4096 + groups[1] * 256 + groups[2] * 16 + groups[3];
        // Adding 10000 pads the result to four digits: 10499 keeps 499, which gives "10499" and
        // then "0499"; likewise 216 gives "0216".
        const std::string decimal = std::to_string(10000 + value % 10000).substr(1);
        std::string pin(kPinDigits, '0');
        // Order {3, 2, 1, 0} turns "0499" into "9940".
        for (std::size_t i = 0; i < kPinDigits; ++i) pin[i] = decimal[scheme.order[i]];
        oTxInfo.strPin = pin;
        // The local copy and the scheme are cleared once the PIN is in the transaction.
        Wipe(pin);
        scheme = TQvFuelPinScheme{};
        return 0;
      });
}

}  // namespace qvclient
