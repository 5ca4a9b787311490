/*
 * Implements the helpers that the fuzz targets share. SplitInput and SplitAtEveryNul cut an input
 * at NUL bytes, and NumbersIn finds card-like numbers in a text. The scratch folder is made on the
 * first call to ScratchFolder and removed, with everything in it, by a static Scratch's destructor
 * when the process exits normally. WriteScratchFile, FileContents and the file-reading targets all
 * work inside that folder. AnswerHeader builds a header through TQVHeaderPkt, Expect aborts with a
 * message, and TimedChunks decodes length and delay bytes into timed pieces.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "payment_client/link/header_pkt.h"
#include "platform/atomic_file.h"

namespace fuzz {

std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts) {
  std::string_view rest = AsText(data, size);
  std::vector<std::string> out;
  out.reserve(parts);
  // The loop stops after parts - 1 pieces, so the last piece keeps any further NUL bytes, and
  // resize pads with empty pieces: "a\0b\0c" with 2 parts gives {"a", "b\0c"}, and with 4 parts
  // gives {"a", "b", "c", ""}.
  while (out.size() + 1 < parts) {
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    out.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  out.emplace_back(rest);
  out.resize(parts);
  return out;
}

std::vector<std::string> SplitAtEveryNul(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const size_t nul = text.find('\0');
    // When no NUL is left, substr with npos takes the whole rest, so "a\0" gives {"a", ""}.
    out.emplace_back(text.substr(0, nul));
    if (nul == std::string_view::npos) return out;
    text.remove_prefix(nul + 1);
  }
}

std::vector<NumberSpan> NumbersIn(std::string_view text) {
  constexpr size_t kWidestGroup = 6;
  const auto digit = [&](size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  std::vector<NumberSpan> numbers;
  bool open = false;  // the last number takes a group that follows
  for (size_t at = 0; at < text.size();) {
    if (!digit(at)) {
      // A number stays open across exactly one blank or hyphen that is directly followed by a
      // digit; "12  34" (two blanks) gives two numbers.
      open = open && (text[at] == ' ' || text[at] == '-') && digit(at + 1);
      ++at;
      continue;
    }
    size_t end = at;
    while (digit(end)) ++end;
    const std::string_view group = text.substr(at, end - at);
    // A group of at most six digits extends the open number: "12 345" gives one span with digits
    // "12345", but "1234 1234567" gives two numbers.
    if (open && group.size() <= kWidestGroup) {
      numbers.back().end = end;
      numbers.back().digits += group;
    } else {
      numbers.push_back({at, end, std::string(group)});
      // A run longer than six digits starts its own number and can take no following group.
      open = group.size() <= kWidestGroup;
    }
    at = end;
  }
  return numbers;
}

namespace {

std::string MakeScratchFolder() {
  std::string base = "/dev/shm";
  // /dev/shm needs write and search permission; otherwise TMPDIR, if it is set and non-empty, and
  // /tmp as the last choice.
  if (::access(base.c_str(), W_OK | X_OK) != 0) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  std::string pattern = base + "/eft-fuzz.XXXXXX";
  // mkdtemp fills in the XXXXXX in place and makes the folder; without it no file target can run,
  // so it aborts.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz: cannot make a scratch folder");
    std::abort();
  }
  return pattern;
}

struct Scratch {
  std::string folder = MakeScratchFolder();
  ~Scratch() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during process exit.
    std::filesystem::remove_all(folder, ec);
  }
};

}  // namespace

const std::string& ScratchFolder() {
  static Scratch scratch;
  return scratch.folder;
}

std::string WriteScratchFile(const std::string& name, std::string_view contents) {
  // Written aside and renamed into place: each input is a new file, as a
  // reader that remembers files it has seen would expect of a change.
  const std::string path = ScratchFolder() + "/" + name;
  const std::string aside = ScratchFolder() + "/.input";
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Expect(fd >= 0, "scratch file opens");
  size_t done = 0;
  // write may take only part of the text, so the loop repeats; a return of 0 or -1 stops the run.
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    Expect(n > 0, "scratch file takes its contents");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  Expect(std::rename(aside.c_str(), path.c_str()) == 0, "scratch file moves into place");
  return path;
}

std::string FileContents(const std::string& path) {
  std::string text;
  if (!platform::ReadWholeFile(path, text).ok()) return "<unreadable>";
  return text;
}

std::string AnswerHeader(int32_t packet_type, size_t payload_size, int32_t error_code) {
  qvclient::TQVHeaderPkt h;
  h.lPacketType = packet_type;
  h.lPacketDirection = 1;
  h.lAttempt = 1;
  h.lPktErrorCode = error_code;
  h.lPayLoadLength = static_cast<int32_t>(payload_size);
  std::string header;
  // On a failed build, partial output is cleared, so callers see only a whole header or none.
  if (h.BuildPacket(header) != 0) header.clear();
  return header;
}

void Expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz: expectation failed: %s\n", what);
  std::abort();
}

std::vector<TimedChunk> TimedChunks(const uint8_t* data, size_t size) {
  std::vector<TimedChunk> chunks;
  int at_ms = 0;
  for (size_t i = 0; i < size;) {
    const size_t length = data[i];
    // A missing delay byte counts as 0, and a length past the end keeps only the bytes that are
    // there. For {2, 3, 'a', 'b', 1}: "ab" at 30 ms, then an empty chunk at 30 ms.
    const int delay = i + 1 < size ? data[i + 1] : 0;
    const size_t from = std::min(size, i + 2);
    const size_t to = std::min(size, from + length);
    // Delays add up from chunk to chunk, each at most 255 × 10 = 2550 ms after the one before.
    at_ms += delay * 10;
    chunks.push_back({std::string(reinterpret_cast<const char*>(data) + from, to - from), at_ms});
    // i always moves to at least min(size, i + 2), so the loop ends.
    i = to;
  }
  return chunks;
}

}  // namespace fuzz
