/*
 * Keeps an offline sequence number (start, current, max) in an INI file inside the configuration
 * folder. Each method builds the file's path with OfflineFilePath, and an empty folder fails at
 * once. Every change is one platform::UpdateProfile call: its callback reads the snapshot it is
 * given, records new values into IniChanges, and returns whether recording worked.
 * GetOfflineSequenceNumber instead reads a snapshot directly. Numbers are read as strings and
 * converted by SafeCLng. Any exception is caught and becomes false or 0, so callers never see one.
 */
#include "payment_client/offline/offline_seq_no.h"

#include <algorithm>

#include "common/mervasco_string.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/path.h"

namespace qvclient {

namespace {

// Passed as the size argument of every GetString call made through ReadNumber.
constexpr int64_t kBuffer = 10000;
// A reader removes what dead writers left only when the lock is free at
// once: a writer holding it removes them itself.
constexpr platform::Millis kNoLockWait{0};

// Reads the key with an empty default and converts it through SafeCLng, so an absent or
// non-numeric value becomes whatever SafeCLng makes of it rather than an exception.
int32_t ReadNumber(const platform::IniSnapshot& ini, std::string_view section,
                   std::string_view key) {
  return common::MervascoString::SafeCLng(ini.GetString(section, key, "", kBuffer));
}

}  // namespace

std::string OfflineFilePath(const std::string& folder, std::string_view name) {
  // An empty folder gives an empty path, which every caller checks before touching the file.
  if (folder.empty()) return {};
  return platform::ResolvePath(platform::JoinPath(folder, name));
}

bool TQVClientOfflineSeqNo::InitialiseOfflineSeqNoSettings(
    const std::string& strConfigFileLocation) {
  const std::string path = OfflineFilePath(strConfigFileLocation, kFileName);
  if (path.empty()) return false;
  try {
    return platform::UpdateProfile(
               path,
               [](const platform::IniSnapshot& ini, platform::IniChanges& changes) {
                 // Repair order matters: start and current are bounded first, then max is checked
                 // against both, and only then current against the repaired range. Example: start
                 // 5, current 0, max 3 gives current 1, then max 9999999 because max < start, then
                 // current 5 because 1 < start. The result is 5, 5, 9999999.
                 int32_t start = ReadNumber(ini, kSection, "StartSeqNo");
                 int32_t current = ReadNumber(ini, kSection, "CurrentSeqNo");
                 int32_t max = ReadNumber(ini, kSection, "MaxSeqNo");
                 if (start <= 0 || start > kHighest) start = 1;
                 if (current <= 0 || current > kHighest) current = 1;
                 if (max < start || max < current || max > kHighest) max = kHighest;
                 if (current < start || current > max) current = start;
                 // The && chain stops at the first failed Set and returns false, leaving the later
                 // keys unrecorded.
                 return changes.Set(kSection, "StartSeqNo", std::to_string(start)) &&
                        changes.Set(kSection, "CurrentSeqNo", std::to_string(current)) &&
                        changes.Set(kSection, "MaxSeqNo", std::to_string(max));
               })
        .ok();
  } catch (...) {
    return false;
  }
}

int32_t TQVClientOfflineSeqNo::GetOfflineSequenceNumber(const std::string& strConfigFileLocation) {
  const std::string path = OfflineFilePath(strConfigFileLocation, kFileName);
  if (path.empty()) return 0;
  try {
    // The zero wait clears leftovers only when the lock is free right away, so this read never
    // blocks on a writer.
    platform::RemoveLeftOverTemporaries(path, kNoLockWait);
    return ReadNumber(platform::IniSnapshot::Read(path), kSection, "CurrentSeqNo");
  } catch (...) {
    return 0;
  }
}

bool TQVClientOfflineSeqNo::IncrementOfflineSequenceNumber(
    const std::string& strConfigFileLocation) {
  const std::string path = OfflineFilePath(strConfigFileLocation, kFileName);
  if (path.empty()) return false;
  try {
    return platform::UpdateProfile(
               path,
               [](const platform::IniSnapshot& ini, platform::IniChanges& changes) {
                 // The values are widened to int64 so that current + 1 cannot overflow. No range
                 // check is made here: the values are used as the file holds them.
                 const int64_t start = ReadNumber(ini, kSection, "StartSeqNo");
                 const int64_t current = ReadNumber(ini, kSection, "CurrentSeqNo");
                 const int64_t max = ReadNumber(ini, kSection, "MaxSeqNo");
                 // Wraps to start once the next value would pass max. Example: current 9999999
                 // with max 9999999 gives start.
                 const int64_t next = current + 1 > max ? start : current + 1;
                 return changes.Set(kSection, "CurrentSeqNo", std::to_string(next));
               })
        .ok();
  } catch (...) {
    return false;
  }
}

bool TQVClientOfflineSeqNo::MovePastUsedNumbers(const std::string& strConfigFileLocation,
                                                const std::set<int32_t>& used, int32_t& from,
                                                int32_t& to) {
  const std::string path = OfflineFilePath(strConfigFileLocation, kFileName);
  // An empty set cannot contain current, so the file is not opened.
  if (path.empty() || used.empty()) return false;
  bool moved = false;
  try {
    const platform::Status written = platform::UpdateProfile(
        path, [&](const platform::IniSnapshot& ini, platform::IniChanges& changes) {
          const int64_t start = ReadNumber(ini, kSection, "StartSeqNo");
          const int64_t current = ReadNumber(ini, kSection, "CurrentSeqNo");
          // Capping max at kHighest bounds the scan below and keeps every candidate within int32
          // for the casts.
          const int64_t max = std::min<int64_t>(ReadNumber(ini, kSection, "MaxSeqNo"), kHighest);
          // Another writer has already moved current off a used number. Nothing is recorded and
          // moved stays false, so the method returns false.
          if (!used.count(static_cast<int32_t>(current))) return true;  // moved meanwhile
          // Example: used {5, 6, 9}, current 6, max 100 gives next 10. With max 9 the scan instead
          // starts at max(start, 1); with start 1 that gives 1.
          int64_t next = int64_t{*used.rbegin()} + 1;
          if (next > max) {
            next = std::max<int64_t>(start, 1);
            while (next <= max && used.count(static_cast<int32_t>(next))) ++next;
          }
          // When the scan runs past max, moved is still false, so the method returns false
          // whatever the Status says.
          if (next > max) return false;  // every number is taken
          // from and to are assigned before the change is recorded, so callers should read them
          // only after a true result.
          from = static_cast<int32_t>(current);
          to = static_cast<int32_t>(next);
          moved = true;
          return changes.Set(kSection, "CurrentSeqNo", std::to_string(next));
        });
    // Both are needed: a written update whose callback left current alone, or a move whose write
    // failed, reports false.
    return written.ok() && moved;
  } catch (...) {
    return false;
  }
}

}  // namespace qvclient
