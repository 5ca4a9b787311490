// What the fuzz targets share: cutting one input into several texts, a
// private scratch folder for the parsers that read files, a look at a
// file's contents, and a check that stops the run with a message when a
// target's own expectation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The input cut at its first `parts` - 1 NUL bytes; missing parts are empty
// and the last part keeps any further NUL bytes.
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts);

// `text` cut at every NUL byte: one part more than it holds NUL bytes (a
// trailing NUL leaves an empty last part).
std::vector<std::string> SplitAtEveryNul(std::string_view text);

// The input as one text.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process, made on first use (in memory where the system
// offers a memory file system, so that flushing costs nothing) and removed
// with everything in it when the process ends.
const std::string& ScratchFolder();

// Replaces the file `name` in the scratch folder by `contents`; its path.
std::string WriteScratchFile(const std::string& name, std::string_view contents);

// The header of an answer (direction 1, first attempt) of `packet_type`
// with `error_code` in front of a payload of `payload_size` characters, as
// the switch or the PIN entry device sends it; empty when it cannot be
// built.
std::string AnswerHeader(int32_t packet_type, size_t payload_size, int32_t error_code = 0);

// The whole file at `path`, or "<unreadable>" when it cannot be read.
std::string FileContents(const std::string& path);

// `text` with the letters A to Z made lower case, every other byte kept.
inline std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A number in a text as a card number may be written there: a run of
// digits, or groups of one to six digits each joined to the next by one
// blank or hyphen ("4111 1111 1111 1111", "3782-822463-10005").
struct NumberSpan {
  size_t begin = 0;  // its first digit
  size_t end = 0;    // one past its last digit
  std::string digits;
};
// Every number in `text`, from the left.
std::vector<NumberSpan> NumbersIn(std::string_view text);

// Stops the run (abort, so the fuzzer keeps the input) when `ok` is false.
void Expect(bool ok, const char* what);

// Bytes that arrive over a line, cut from an input: each chunk a length
// byte, a delay byte (tens of milliseconds after the chunk before) and its
// bytes, `at_ms` counted from the first.
struct TimedChunk {
  std::string bytes;
  int at_ms = 0;
};
std::vector<TimedChunk> TimedChunks(const uint8_t* data, size_t size);

}  // namespace fuzz
