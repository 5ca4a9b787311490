/*
 * Encodes and decodes the switch's comma-separated packet header and its STX/ETX framing.
 * EncodeHeader quotes any value holding a comma or starting with a quote. SplitPacket undoes that
 * while reading exactly eight fields, then takes the payload by the header's length, so commas in
 * the payload need no quoting. FramePacket wraps a packet with its check byte, and FrameReader
 * keeps its state between Feed calls so a frame may arrive across several reads. Unescape and
 * Printable convert between script escapes and raw bytes.
 */
#include "simulators/switch_codec.h"

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

std::string QuoteIfNeeded(const std::string& value) {
  // Only a comma or a leading quote needs quoting, and a quote inside an unquoted value is read
  // back literally. Doubling each quote lets the reader tell an embedded quote from the closing
  // one, e.g. C,1 becomes "C,1" while a"b stays as it is.
  if (value.find(',') == std::string::npos && (value.empty() || value[0] != '"')) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

bool ToNumber(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number, but strtol accepts leading spaces and a sign, so "-1" parses
  // and SplitPacket rejects a negative length itself.
  return *end == '\0';
}

}  // namespace

std::string EncodeHeader(const SwitchHeader& h) {
  const std::string values[] = {h.version,
                                std::to_string(h.length),
                                h.code,
                                std::string(1, h.direction),
                                std::to_string(h.attempt),
                                std::to_string(h.error_code),
                                h.client_id,
                                h.merchant_id};
  std::string out;
  // Every value, the last included, is followed by a comma, so the payload starts right after the
  // eighth comma.
  for (const auto& v : values) out += QuoteIfNeeded(v) + ",";
  return out;
}

std::string EncodePacket(SwitchHeader header, const std::string& payload) {
  // The length is always recomputed from the payload, whatever the caller set.
  header.length = static_cast<long>(payload.size());
  return EncodeHeader(header) + payload;
}

SplitResult SplitPacket(const std::string& stream, SwitchHeader* header, std::string* payload,
                        size_t* used) {
  std::vector<std::string> fields;
  std::string field;
  size_t i = 0;
  bool quoted = false, at_start = true;
  // Reads until eight commas have closed eight fields; running out of bytes before that asks for
  // more rather than failing.
  while (fields.size() < 8) {
    if (i >= stream.size()) return SplitResult::kNeedMore;
    const char c = stream[i++];
    if (quoted) {
      if (c == '"') {
        // After a quote inside a quoted field, the next byte decides between a doubled quote and
        // the closing one. The scan therefore waits for that byte, e.g. a stream ending in "C"
        // still needs more.
        if (i >= stream.size()) return SplitResult::kNeedMore;
        if (stream[i] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
      at_start = true;
      continue;
    } else if (c == '"' && at_start) {
      quoted = true;
    } else {
      field += c;
    }
    at_start = false;
  }
  SwitchHeader h;
  h.version = fields[0];
  h.code = fields[2];
  // Any direction other than Q is taken as a response.
  h.direction = fields[3] == "Q" ? 'Q' : 'P';
  h.client_id = fields[6];
  h.merchant_id = fields[7];
  // Only the three numeric fields can make a packet bad; text fields are taken as they are.
  if (!ToNumber(fields[1], &h.length) || h.length < 0 || !ToNumber(fields[4], &h.attempt) ||
      !ToNumber(fields[5], &h.error_code))
    return SplitResult::kBad;
  // Nothing is written to the outputs until the whole payload is present, e.g. a header length of
  // 5 with 3 bytes left returns kNeedMore.
  if (stream.size() - i < static_cast<size_t>(h.length)) return SplitResult::kNeedMore;
  *payload = stream.substr(i, static_cast<size_t>(h.length));
  *used = i + static_cast<size_t>(h.length);
  *header = h;
  return SplitResult::kPacket;
}

bool ParsePacket(const std::string& packet, SwitchHeader* header, std::string* payload) {
  size_t used = 0;
  // A packet followed by more bytes fails here, though SplitPacket would accept it.
  return SplitPacket(packet, header, payload, &used) == SplitResult::kPacket &&
         used == packet.size();
}

char CheckByte(const std::string& packet) {
  // Starting from ETX folds it into the exclusive-or, so for an empty packet the check byte is ETX
  // itself.
  unsigned char lrc = static_cast<unsigned char>(kEtx);
  for (char c : packet) lrc ^= static_cast<unsigned char>(c);
  return static_cast<char>(lrc);
}

std::string FramePacket(const std::string& packet, bool spoil_check) {
  // Any nonzero mask changes the check byte, so a spoiled frame always fails the check.
  const char check = static_cast<char>(CheckByte(packet) ^ (spoil_check ? 0x5A : 0));
  return std::string(1, kStx) + packet + kEtx + check;
}

std::vector<FrameReader::Event> FrameReader::Feed(const std::string& bytes) {
  std::vector<Event> events;
  for (char c : bytes) {
    switch (state_) {
      case State::kIdle:
        if (c == kStx) {
          // A new STX clears the previous frame's data. Bytes between frames that are neither STX
          // nor a control byte are reported one at a time as stray.
          state_ = State::kData;
          data_.clear();
        } else if (c == kAck || c == kNak || c == kEnq) {
          events.push_back({Event::kControl, {}, true, c});
        } else {
          events.push_back({Event::kStray, {}, true, c});
        }
        break;
      case State::kData:
        // Inside a frame every byte up to the first ETX is data, STX included.
        if (c == kEtx)
          state_ = State::kCheck;
        else
          data_ += c;
        break;
      case State::kCheck:
        // Whatever byte follows ETX is taken as the check byte and compared with one computed over
        // the collected data.
        events.push_back({Event::kFrame, data_, CheckByte(data_) == c, 0});
        state_ = State::kIdle;
        break;
    }
  }
  return events;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash as the last character is kept as it is.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    // \x needs two more characters; with fewer, the x is kept as a plain letter.
    if (e == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else if (e == 'r') {
      out += '\r';
    } else if (e == 'n') {
      out += '\n';
    } else {
      out += e;
    }
  }
  return out;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // The backslash is written as \x5C, so Unescape reads the output back to the same bytes.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace sim
