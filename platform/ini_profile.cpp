#include "platform/ini_profile.h"

#include <cerrno>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace platform {

namespace {

// How long a writer waits for another writer of the same file.
constexpr Millis kLockTimeout{5000};
constexpr std::string_view kLineEnd = "\r\n";

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string_view name;   // trimmed section or key name
  std::string_view value;  // trimmed value, quotes still on
};

// A line is a section header "[name]", a "key=value" entry, or anything
// else (blank, comment, text without '='), which is kept but never matched.
Line Parse(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  if (t.empty() || t.front() == ';') return {};
  if (t.front() == '[') {
    t.remove_prefix(1);
    return {Line::kSection, TrimBlanks(t.substr(0, t.find(']'))), {}};
  }
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return {Line::kKey, TrimBlanks(t.substr(0, eq)), TrimBlanks(t.substr(eq + 1))};
}

// Lines without their CR LF or LF endings.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Where a section sits among the lines of a file.
struct SectionSpan {
  std::size_t header = 0;     // index of the header line
  std::size_t last_line = 0;  // last non-blank line of the section
  std::optional<std::size_t> key;
};

std::optional<SectionSpan> FindSection(const std::vector<std::string_view>& lines,
                                       std::string_view section, std::string_view key) {
  std::optional<SectionSpan> span;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line line = Parse(lines[i]);
    if (!span) {
      if (line.kind == Line::kSection && EqualsNoCase(line.name, section))
        span = SectionSpan{i, i, std::nullopt};
      continue;
    }
    if (line.kind == Line::kSection) break;
    if (!TrimBlanks(lines[i]).empty()) span->last_line = i;
    if (line.kind == Line::kKey && !span->key && EqualsNoCase(line.name, key)) span->key = i;
  }
  return span;
}

bool ReadLines(const std::string& path, std::string& text, std::vector<std::string_view>& lines) {
  if (!ReadWholeFile(path, text)) return false;
  lines = SplitLines(text);
  return true;
}

bool HasAny(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

// Why a name or value cannot be stored so that it reads back the same;
// empty when it can.
std::string RefusalReason(std::string_view section, std::string_view key, std::string_view value) {
  static constexpr std::string_view kBreaks{"\r\n\0", 3};
  if (section.empty() || HasAny(section, kBreaks) || HasAny(section, "]"))
    return "invalid section name";
  if (key.empty() || HasAny(key, kBreaks) || HasAny(key, "]=") || key.front() == '[' ||
      key.front() == ';')
    return "invalid key name";
  if (HasAny(value, kBreaks)) return "value holds a line break or NUL";
  return {};
}

bool Refuse(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace

std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view default_value, int64_t buffer_size,
                             const std::string& path) {
  if (buffer_size <= 0) return {};
  std::string_view found = default_value;
  std::string text;
  std::vector<std::string_view> lines;
  if (ReadLines(ResolvePath(path), text, lines)) {
    auto span = FindSection(lines, TrimBlanks(section), TrimBlanks(key));
    if (span && span->key) found = Unquote(Parse(lines[*span->key]).value);
  }
  return std::string(found.substr(0, static_cast<std::size_t>(buffer_size - 1)));
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(std::string_view section,
                                                                   const std::string& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string text;
  std::vector<std::string_view> lines;
  if (!ReadLines(ResolvePath(path), text, lines)) return entries;
  auto span = FindSection(lines, TrimBlanks(section), {});
  if (!span) return entries;
  for (std::size_t i = span->header + 1; i <= span->last_line; ++i) {
    Line line = Parse(lines[i]);
    if (line.kind != Line::kKey) continue;
    bool seen = false;
    for (const auto& e : entries) seen = seen || EqualsNoCase(e.first, line.name);
    if (!seen) entries.emplace_back(std::string(line.name), std::string(Unquote(line.value)));
  }
  return entries;
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path, std::string* error) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  if (std::string reason = RefusalReason(section, key, value); !reason.empty())
    return Refuse(error, reason + " for " + path);

  const std::string target = ResolvePath(path);
  FileLock lock;
  if (!lock.Lock(LockPathFor(target), kLockTimeout)) return Refuse(error, "cannot lock " + target);

  std::string text;
  std::vector<std::string_view> lines;
  if (FileResult r = ReadWholeFile(target, text); !r.ok) {
    if (r.error != ENOENT) return Refuse(error, r.message);
  } else {
    lines = SplitLines(text);
  }

  const std::string entry = std::string(key) + "=" + std::string(value);
  std::string replacement;
  std::optional<std::size_t> replace, insert_after;
  if (auto span = FindSection(lines, section, key)) {
    if (span->key) {
      // Keep the key's spelling as the file has it.
      std::string_view stored = Parse(lines[*span->key]).name;
      replace = *span->key;
      replacement = std::string(stored) + "=" + std::string(value);
    } else {
      insert_after = span->last_line;
    }
  }

  std::string out;
  out.reserve(text.size() + entry.size() + section.size() + 8);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.append(replace == i ? std::string_view(replacement) : lines[i]).append(kLineEnd);
    if (insert_after == i) out.append(entry).append(kLineEnd);
  }
  if (!replace && !insert_after) {
    // A new section goes at the end, after a blank line.
    if (!lines.empty() && !TrimBlanks(lines.back()).empty()) out.append(kLineEnd);
    out.append("[").append(section).append("]").append(kLineEnd);
    out.append(entry).append(kLineEnd);
  }

  if (FileResult r = WriteFileAtomically(target, out); !r.ok) return Refuse(error, r.message);
  return true;
}

}  // namespace platform
