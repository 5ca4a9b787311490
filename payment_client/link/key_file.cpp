/*
 * Reads and writes the key file's four values in its ENCRYPTION section, and exposes the class for
 * late binding. Both methods run inside common::Guard. Checks that fail go through Fail, which
 * sets the code and text and returns 1. A thrown failure comes back as 1 with code 30000 and a
 * message prefixed "TQvEncryptionKeyFile.UpdateConfiguration() Failed - ", as the tests show.
 * Reading parses one snapshot of the file, writing sets all four values in one update, and Members
 * builds its table on first call.
 */
#include "payment_client/link/key_file.h"

#include <filesystem>

#include "common/failure.h"
#include "common/kv_ini_file.h"
#include "common/mervasco_string.h"
#include "common/trim_spaces.h"
#include "payment_client/link/qvclient_module.h"
#include "platform/atomic_file.h"
#include "platform/path.h"

namespace qvclient {

namespace {

// Called with the folder that ReadConfiguration has already given a trailing backslash.
common::TKvIniFile KeyFileIni(const std::string& folder) {
  common::TKvIniFile ini;
  ini.strIniFileDir = folder;
  ini.strIniFileName = std::string(TQvEncryptionKeyFile::kFileName);
  return ini;
}

}  // namespace

int32_t TQvEncryptionKeyFile::Fail(int32_t code, std::string_view text) {
  error_code_ = code;
  error_message_ = text;
  return 1;
}

int32_t TQvEncryptionKeyFile::ReadConfiguration(const std::string& strKeyFileLocation) {
  return common::Guard(
      kClassName, "ReadConfiguration", error_code_, error_message_, int32_t{1}, [&] {
        // Resetting first means a missing file, or a failure before a value is read, leaves the
        // key empty and the size and index at -1 rather than the previous values.
        strKey.clear();
        dtKeyExpiryDate = QvDate{};
        lKeySize = -1;
        lKeyIndex = -1;

        const std::string folder = QVClient::gAddTrailingBackslash(strKeyFileLocation);
        const std::string path = platform::ResolvePath(folder + std::string(kFileName));
        // What dead writers left goes when the lock is free at once: a
        // writer holding it removes them itself.
        platform::RemoveLeftOverTemporaries(path, platform::Millis(0));
        std::error_code ec;
        // The error_code overload reports a path it cannot inspect as not a regular file instead
        // of throwing, so that case also gives kNotFoundCode.
        if (!std::filesystem::is_regular_file(path, ec)) return Fail(kNotFoundCode, kNotFoundText);

        // One parse of the file, so the four values come from one version of it.
        const platform::IniSnapshot file = KeyFileIni(folder).GetINISnapshot();
        auto read = [&](std::string_view key) {
          return std::string(
              common::TrimSpaces(file.GetString(kSection, key, "", kReadBufferSize)));
        };
        strKey = read(kKeyKey);
        const std::string expiry = read(kExpiryKey);
        // The tests show a missing index reads as 0, which passes the lKeyIndex < 0 check; a
        // negative one fails it.
        lKeyIndex = common::MervascoString::SafeCLng(read(kIndexKey));
        lKeySize = common::MervascoString::SafeCLng(read(kSizeKey));

        // The order of these checks decides the code when several values are bad: empty key, then
        // index, then expiry. Index and size are already set when a later check fails.
        if (strKey.empty()) return Fail(kEmptyKeyCode, kEmptyKeyText);
        if (lKeyIndex < 0) return Fail(kBadIndexCode, kBadIndexText);
        // FromDigits fills dtKeyExpiryDate; the tests show dates such as "20251301" or "20230229"
        // fail and leave it at the default QvDate.
        if (!QvDate::FromDigits(expiry, dtKeyExpiryDate))
          return Fail(kBadExpiryCode, kBadExpiryText);
        return int32_t{0};
      });
}

int32_t TQvEncryptionKeyFile::UpdateConfiguration(const std::string& strKeyFileLocation) {
  return common::Guard(
      kClassName, "UpdateConfiguration", error_code_, error_message_, int32_t{1}, [&] {
        const std::string path = platform::ResolvePath(
            QVClient::gAddTrailingBackslash(strKeyFileLocation) + std::string(kFileName));
        const std::pair<std::string_view, std::string> values[] = {
            {kKeyKey, strKey},
            {kExpiryKey, dtKeyExpiryDate.Format()},
            {kIndexKey, std::to_string(lKeyIndex)},
            {kSizeKey, std::string(strKey.size() == k1024BitKeyLength ? kSize1024 : kSize2048)},
        };
        // All four values in one replace of the file: a key never sits beside
        // another key's size, index or expiry date.
        std::string_view refused;
        const platform::Status written = platform::UpdateProfile(
            path, [&](const platform::IniSnapshot&, platform::IniChanges& changes) {
              for (const auto& [key, value] : values) {
                // The first key that Set refuses is recorded, and returning false abandons the
                // remaining keys.
                if (!changes.Set(kSection, key, value)) {
                  refused = key;
                  return false;
                }
              }
              return true;
            });
        if (!written.ok()) {
          // When no key was refused the message names the first key, so a folder that is a plain
          // file gives "Unable to write RsaKey to qvkeyfile.txt".
          std::string text = std::string(kWriteFailedText) +
                             std::string(refused.empty() ? values[0].first : refused) + " to " +
                             std::string(kFileName);
          // A link, FIFO or folder in the file's place is named as such.
          if (platform::IsNotRegularFile(written)) text += ": " + written.context();
          // Thrown rather than returned through Fail, so Guard supplies code 30000 and the class
          // and method prefix.
          throw common::RuntimeFailure(text);
        }
        return int32_t{0};
      });
}

const platform::automation::MemberTable<TQvEncryptionKeyFile>& TQvEncryptionKeyFile::Members() {
  using namespace platform::automation;
  namespace automation = platform::automation;
  using C = TQvEncryptionKeyFile;
  // A static local built by an immediately called lambda, so the table is built on the first call
  // and shared by every later one.
  static const MemberTable<C> table = [] {
    // A date travels as its text "YYYYMMDD"; a text that names no day of
    // the calendar is refused.
    Member<C> expiry;
    expiry.name = "dtKeyExpiryDate";
    expiry.get = [](C& file, Variant& value) {
      value = Variant(file.dtKeyExpiryDate.Format());
      return platform::Status::OK();
    };
    expiry.put = [](C& file, const Variant& value) {
      const platform::Result<std::string> text = value.ToText();
      // A value that cannot become text returns the conversion's own status; text that is not a
      // calendar date gives a type mismatch.
      if (!text.ok()) return text.status();
      if (!QvDate::FromDigits(*text, file.dtKeyExpiryDate))
        return Failure(kTypeMismatch, platform::kRuntimeTypeMismatch);
      return platform::Status::OK();
    };
    return MemberTable<C>{
        Method<&C::ReadConfiguration>("ReadConfiguration"),
        Method<&C::UpdateConfiguration>("UpdateConfiguration"),
        automation::Property<&C::strKey>("strKey"),
        std::move(expiry),
        automation::Property<&C::lKeyIndex>("lKeyIndex"),
        automation::Property<&C::lKeySize>("lKeySize"),
        ReadOnly<&C::strErrorMessage>("strErrorMessage"),
        ReadOnly<&C::lErrorCode>("lErrorCode"),
    };
  }();
  return table;
}

}  // namespace qvclient
