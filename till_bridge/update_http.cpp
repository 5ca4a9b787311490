/*
 * Writes the update request and judges the server's reply. BuildUpdateRequest writes an HTTP/1.0
 * GET with a Host line, an optional From line, a User-Agent line and a closing blank line; the
 * values are inserted unescaped. ParseHttpReply checks the reply in a fixed order: status line,
 * end of header, header size, Content-Length, body size, completeness, then the refusal patterns
 * in the body. The first failing step sets the reason and returns with accepted left false. LineAt
 * accepts lines ending in LF as well as CR LF.
 */
#include "till_bridge/update_http.h"

#include <cctype>

#include "platform/format.h"
#include "platform/path.h"

namespace halcyra {

namespace {

// Built as base, product and name: a base of "/u/", name "n", version 7 and type "t" give "GET
// /u/<product>/n?ver=7&type=t HTTP/1.0".
constexpr char kRequestLine[] = "GET {}{}/{}?ver={}{} HTTP/1.0\r\n";
constexpr char kTypeParameter[] = "&type={}";
constexpr char kHostLine[] = "Host: {}\r\n";
constexpr char kFromLine[] = "From: {}\r\n";
constexpr char kUserAgentLine[] = "User-Agent: {}\r\n";
constexpr char kContentLength[] = "Content-Length";

constexpr char kNoStatusLine[] = "the reply has no HTTP status line";
constexpr char kStatusNot200[] = "the server answered \"{}\"";
constexpr char kHeaderTooLong[] = "the reply's header is longer than {} bytes";
constexpr char kHeaderCut[] = "the reply ended inside its header";
constexpr char kBadContentLength[] = "the reply's Content-Length is not valid";
constexpr char kBodyTooLong[] = "the reply's body is longer than {} bytes";
constexpr char kBodyShort[] = "the reply's body has {} of {} bytes";
constexpr char kBodyCut[] = "the reply did not end";
constexpr char kEmptyBody[] = "the reply is empty";
constexpr char kHtmlBody[] = "the reply is an HTML page";
constexpr char kMessageBody[] = "the reply is an error message";

// The line that starts at `at`, without its CR LF (or LF).
std::string_view LineAt(std::string_view text, size_t at, size_t* next) {
  const size_t end = text.find('\n', at);
  const size_t stop = end == std::string_view::npos ? text.size() : end;
  *next = end == std::string_view::npos ? text.size() : end + 1;
  std::string_view line = text.substr(at, stop - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "HTTP/1.<digit> 200" followed by the end of the line or a blank.
bool IsStatus200(std::string_view line) {
  // "HTTP/1.1 200 OK" passes; "HTTP/1.1 2000" fails because index 12 is '0'; "HTTP/2 200" fails on
  // the prefix.
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !std::isdigit(uint8_t(line[7])) ||
      line[8] != ' ' || line.substr(9, 3) != "200")
    return false;
  return line.size() == 12 || line[12] == ' ';
}

}  // namespace

std::string BuildUpdateRequest(const UpdateRequest& request) {
  const std::string type =
      request.type.empty() ? std::string() : platform::FormatText(kTypeParameter, request.type);
  std::string text = platform::FormatText(kRequestLine, request.base, kUpdateProduct, request.name,
                                          request.version_id, type);
  text += platform::FormatText(kHostLine, request.host);
  if (!request.from.empty()) text += platform::FormatText(kFromLine, request.from);
  text += platform::FormatText(kUserAgentLine, kUpdateProduct);
  text += "\r\n";
  return text;
}

// Returns the offset just past the first empty line after the status line: for "HTTP/1.0 200
// OK\r\n\r\nabc" the empty line spans 17 to 19, so the result is 19.
std::optional<size_t> ReplyBodyOffset(std::string_view reply) {
  size_t at = 0;
  while (at < reply.size()) {
    size_t next = 0;
    const std::string_view line = LineAt(reply, at, &next);
    // A reply that stops in mid-line may still be arriving, so the end of the header is not
    // decided yet.
    if (next == reply.size() && reply.back() != '\n') return std::nullopt;  // line not ended
    // at > 0 keeps an empty first line from being taken as the end of the header.
    if (line.empty() && at > 0) return next;
    at = next;
  }
  return std::nullopt;
}

std::optional<int64_t> ReplyContentLength(std::string_view header) {
  std::optional<int64_t> length;
  size_t at = 0;
  // The status line is skipped so that it is never parsed as a field.
  LineAt(header, 0, &at);  // the status line
  while (at < header.size()) {
    size_t next = 0;
    const std::string_view line = LineAt(header, at, &next);
    at = next;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !platform::EqualsNoCase(Trim(line.substr(0, colon)), kContentLength))
      continue;
    const std::string_view value = Trim(line.substr(colon + 1));
    int64_t number = 0;
    // At most 18 digits keeps number * 10 + 9 inside int64_t, since 18 nines is below 2^63.
    bool valid = !value.empty() && value.size() <= 18;
    for (char c : valid ? value : std::string_view()) {
      if (c < '0' || c > '9') {
        valid = false;
        break;
      }
      number = number * 10 + (c - '0');
    }
    // Repeated Content-Length fields must agree; a bad or conflicting value returns -1 at once.
    if (!valid || (length && *length != number)) return -1;
    length = number;
  }
  // Empty when there is no Content-Length field, so the body then runs to the end of the reply.
  return length;
}

std::string BodyRefusal(std::string_view body) {
  if (body.empty()) return kEmptyBody;
  // Only the first kRefusalWindow bytes are searched for the refusal patterns.
  const std::string_view window = body.substr(0, kRefusalWindow);
  if (window.find(kHtmlRefusal) != std::string_view::npos) return kHtmlBody;
  if (window.find(kMessageRefusal) != std::string_view::npos) return kMessageBody;
  return {};
}

HttpReply ParseHttpReply(std::string_view reply, bool complete, size_t max_body) {
  HttpReply result;
  size_t next = 0;
  const std::string_view status = LineAt(reply, 0, &next);
  // The prefix is tested on the raw reply; the exact status form is checked next.
  if (reply.substr(0, 5) != "HTTP/") {
    result.reason = kNoStatusLine;
    return result;
  }
  if (!IsStatus200(status)) {
    // The quoted status is cut to 80 characters.
    result.reason = platform::FormatText(kStatusNot200, status.substr(0, 80));
    return result;
  }
  const std::optional<size_t> body_at = ReplyBodyOffset(reply);
  if (!body_at) {
    // With no header end found, a reply already over kMaxReplyHeader is too long; a shorter one
    // was cut off.
    result.reason = reply.size() > kMaxReplyHeader
                        ? platform::FormatText(kHeaderTooLong, kMaxReplyHeader)
                        : std::string(kHeaderCut);
    return result;
  }
  if (*body_at > kMaxReplyHeader) {
    result.reason = platform::FormatText(kHeaderTooLong, kMaxReplyHeader);
    return result;
  }
  const std::optional<int64_t> length = ReplyContentLength(reply.substr(0, *body_at));
  std::string_view body = reply.substr(*body_at);
  // The declared length is checked before any body bytes, so a too-large declaration fails even
  // while the reply is incomplete.
  if (length && (*length < 0 || static_cast<uint64_t>(*length) > max_body)) {
    result.reason =
        *length < 0 ? std::string(kBadContentLength) : platform::FormatText(kBodyTooLong, max_body);
    return result;
  }
  if (length) {
    // Fewer bytes than declared is refused, whether or not the reply is complete.
    if (body.size() < static_cast<uint64_t>(*length)) {
      result.reason = platform::FormatText(kBodyShort, body.size(), *length);
      return result;
    }
    // Bytes beyond the declared length are dropped.
    body = body.substr(0, static_cast<size_t>(*length));
  } else if (body.size() > max_body) {
    result.reason = platform::FormatText(kBodyTooLong, max_body);
    return result;
  } else if (!complete) {
    result.reason = kBodyCut;
    return result;
  }
  // The last check: an empty body or a refusal pattern rejects the reply.
  result.reason = BodyRefusal(body);
  if (!result.reason.empty()) return result;
  result.accepted = true;
  result.body = std::string(body);
  return result;
}

}  // namespace halcyra
