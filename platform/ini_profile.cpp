#include "platform/ini_profile.h"

#include <cerrno>
#include <optional>
#include <unordered_map>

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
Line ParseLine(std::string_view text) {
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

// Names or a value that the file cannot hold.
Status Refuse(const std::string& reason, const std::string& path) {
  return Status::PosixError(reason + " for " + path, EINVAL);
}

std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// The lines of a file and, for the first section of each name, where it sits
// and where the first line of each of its keys is.
struct IniSnapshot::Parse {
  struct Section {
    std::size_t header = 0;                             // index of the header line
    std::size_t last_line = 0;                          // last non-blank line of the section
    std::unordered_map<std::string, std::size_t> keys;  // folded name -> line
  };

  std::string text;
  std::vector<std::string_view> lines;  // into `text`
  std::vector<Line> parsed;             // one for each line
  std::vector<Section> sections;
  std::unordered_map<std::string, std::size_t> section_index;  // folded name -> sections

  explicit Parse(std::string bytes) : text(std::move(bytes)) {
    lines = SplitLines(text);
    parsed.reserve(lines.size());
    Section* current = nullptr;  // null outside a first section of its name
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& line = parsed.emplace_back(ParseLine(lines[i]));
      if (line.kind == Line::kSection) {
        current = nullptr;
        if (section_index.emplace(Fold(line.name), sections.size()).second)
          current = &sections.emplace_back(Section{i, i, {}});
        continue;
      }
      if (!current) continue;
      if (!TrimBlanks(lines[i]).empty()) current->last_line = i;
      if (line.kind == Line::kKey) current->keys.emplace(Fold(line.name), i);
    }
  }

  const Section* FindSection(std::string_view name) const {
    auto it = section_index.find(Fold(TrimBlanks(name)));
    return it == section_index.end() ? nullptr : &sections[it->second];
  }

  std::optional<std::size_t> FindKey(const Section& section, std::string_view key) const {
    auto it = section.keys.find(Fold(TrimBlanks(key)));
    if (it == section.keys.end()) return std::nullopt;
    return it->second;
  }
};

IniSnapshot::IniSnapshot() : IniSnapshot(std::string()) {}

IniSnapshot::IniSnapshot(std::string text) : parse_(std::make_shared<Parse>(std::move(text))) {}

IniSnapshot IniSnapshot::Read(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(ResolvePath(path), text).ok()) text.clear();
  return IniSnapshot(std::move(text));
}

const std::string& IniSnapshot::text() const {
  return parse_->text;
}

std::optional<std::string_view> IniSnapshot::Find(std::string_view section,
                                                  std::string_view key) const {
  const Parse::Section* s = parse_->FindSection(section);
  if (!s) return std::nullopt;
  auto line = parse_->FindKey(*s, key);
  if (!line) return std::nullopt;
  return Unquote(parse_->parsed[*line].value);
}

std::string IniSnapshot::GetString(std::string_view section, std::string_view key,
                                   std::string_view default_value, int64_t buffer_size) const {
  if (buffer_size <= 0) return {};
  std::string_view found = Find(section, key).value_or(default_value);
  return std::string(found.substr(0, static_cast<std::size_t>(buffer_size - 1)));
}

std::vector<std::pair<std::string, std::string>> IniSnapshot::GetSection(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  const Parse::Section* s = parse_->FindSection(section);
  if (!s) return entries;
  for (std::size_t i = s->header + 1; i <= s->last_line; ++i) {
    const Line& line = parse_->parsed[i];
    // Only the first line of a key is listed.
    if (line.kind == Line::kKey && parse_->FindKey(*s, line.name) == i)
      entries.emplace_back(std::string(line.name), std::string(Unquote(line.value)));
  }
  return entries;
}

bool IniChanges::Set(std::string_view section, std::string_view key, std::string_view value) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  if (std::string reason = RefusalReason(section, key, value); !reason.empty()) {
    if (refusal_.empty()) refusal_ = std::move(reason);
    return false;
  }
  changes_.push_back({std::string(section), std::string(key), std::string(value)});
  return true;
}

// The new text of a file: its lines with the changes applied in order, as if
// each change were written on its own. A key already in its section is
// changed in place (keeping the file's spelling of its name); a new key goes
// after the last non-blank line of the first section of its name; a new
// section goes at the end, after a blank line.
class IniEditor {
 public:
  explicit IniEditor(const IniSnapshot& snapshot)
      : base_(*snapshot.parse_), replaced_(base_.lines.size()), added_(base_.sections.size()) {}

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    Entries* entries = nullptr;
    if (const auto* s = base_.FindSection(section)) {
      if (auto line = base_.FindKey(*s, key)) {
        replaced_[*line] = std::string(base_.parsed[*line].name) + "=" + value;
        return;
      }
      entries = &added_[static_cast<std::size_t>(s - base_.sections.data())];
    } else {
      auto [it, fresh] = new_index_.emplace(Fold(section), new_sections_.size());
      if (fresh) new_sections_.push_back({section, {}});
      entries = &new_sections_[it->second].entries;
    }
    auto [it, fresh] = entries->index.emplace(Fold(key), entries->lines.size());
    if (fresh) {
      entries->lines.push_back({key, value});
    } else {
      entries->lines[it->second].second = value;
    }
  }

  std::string Text() const {
    std::vector<const Entries*> after(base_.lines.size(), nullptr);
    for (std::size_t s = 0; s < added_.size(); ++s)
      if (!added_[s].lines.empty()) after[base_.sections[s].last_line] = &added_[s];

    std::string out;
    out.reserve(base_.text.size() + 64 * (replaced_.size() + 1));
    bool last_blank = true;  // an empty file needs no blank line before a section
    auto line = [&](std::string_view text) {
      out.append(text).append(kLineEnd);
      last_blank = TrimBlanks(text).empty();
    };
    auto entries = [&](const Entries& e) {
      for (const auto& [key, value] : e.lines) {
        out.append(key).append("=").append(value).append(kLineEnd);
        last_blank = false;
      }
    };
    for (std::size_t i = 0; i < base_.lines.size(); ++i) {
      line(replaced_[i] ? std::string_view(*replaced_[i]) : base_.lines[i]);
      if (after[i]) entries(*after[i]);
    }
    for (const auto& s : new_sections_) {
      if (!last_blank) out.append(kLineEnd);
      line("[" + s.name + "]");
      entries(s.entries);
    }
    return out;
  }

 private:
  struct Entries {
    std::vector<std::pair<std::string, std::string>> lines;  // key, value
    std::unordered_map<std::string, std::size_t> index;      // folded key -> lines
  };
  struct NewSection {
    std::string name;
    Entries entries;
  };

  const IniSnapshot::Parse& base_;
  std::vector<std::optional<std::string>> replaced_;  // by line
  std::vector<Entries> added_;                        // by section of the base
  std::vector<NewSection> new_sections_;
  std::unordered_map<std::string, std::size_t> new_index_;
};

std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view default_value, int64_t buffer_size,
                             const std::string& path) {
  if (buffer_size <= 0) return {};
  return IniSnapshot::Read(path).GetString(section, key, default_value, buffer_size);
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(std::string_view section,
                                                                   const std::string& path) {
  return IniSnapshot::Read(path).GetSection(section);
}

Status UpdateProfile(const std::string& path, const IniUpdate& update) {
  const std::string target = ResolvePath(path);
  FileLock lock;
  if (Status r = lock.Lock(LockPathFor(target), kLockTimeout); !r.ok()) return r;

  std::string text;
  if (Status r = ReadWholeFile(target, text); !r.ok() && r.code() != ENOENT) return r;
  const IniSnapshot current(std::move(text));

  IniChanges changes;
  if (!update(current, changes))
    return Status::PosixError("update declined for " + path, ECANCELED);
  if (!changes.refusal_.empty()) return Refuse(changes.refusal_, path);
  if (changes.changes_.empty()) return Status::OK();

  IniEditor editor(current);
  for (const auto& c : changes.changes_) editor.Set(c.section, c.key, c.value);
  return WriteFileAtomically(target, editor.Text());
}

Status WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                          const std::string& path) {
  // Refused before the file is touched.
  if (std::string reason = RefusalReason(TrimBlanks(section), TrimBlanks(key), value);
      !reason.empty())
    return Refuse(reason, path);
  return UpdateProfile(path, [&](const IniSnapshot&, IniChanges& changes) {
    return changes.Set(section, key, value);
  });
}

}  // namespace platform
