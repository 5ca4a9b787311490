// The update server's side of the self-update, as bytes: the HTTP/1.0
// request the bridge sends for a document, and the rules its reply must
// meet. No sockets here; update_client.h does the exchange.
//
// Request: "GET <base>halcyra/<name>?ver=<id> HTTP/1.0", then "Host:",
// "From:" (left out when there is no address), "User-Agent: halcyra" and a
// blank line, each line ending CR LF.
//
// Reply: a status line "HTTP/1.x 200" (anything else is refused), header
// lines up to a blank line (at most kMaxReplyHeader bytes with the status
// line), then the body: up to the close, or exactly Content-Length bytes
// when that header is given (a shorter body is refused, bytes after it are
// dropped). A body is refused when it is empty or when its first 200 bytes
// hold "<HTML>" or "message: " (the server's error page or message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halcyra {

inline constexpr char kUpdateProduct[] = "halcyra";
inline constexpr size_t kMaxReplyHeader = 16 * 1024;
inline constexpr size_t kMaxReplyBody = 64 * 1024 * 1024;
// How much of a body the refusal texts are looked for in.
inline constexpr size_t kRefusalWindow = 200;
inline constexpr char kHtmlRefusal[] = "<HTML>";
inline constexpr char kMessageRefusal[] = "message: ";

struct UpdateRequest {
  std::string base = "/updates/";  // ends in '/'
  std::string name;                // the script or file on the server
  int32_t version_id = 0;
  std::string type;  // empty: no "&type="
  std::string host;  // with ":port" unless the port is 80
  std::string from;  // empty: no "From:" line
};

std::string BuildUpdateRequest(const UpdateRequest& request);

// Where the header of `reply` ends: the offset of its body, once the blank
// line has arrived; nothing before.
std::optional<size_t> ReplyBodyOffset(std::string_view reply);

// The Content-Length of a complete header (the bytes before the body);
// nothing when it is not given; -1 when it is given but not one decimal
// number (or given twice with different values).
std::optional<int64_t> ReplyContentLength(std::string_view header);

struct HttpReply {
  bool accepted = false;
  std::string body;    // when accepted
  std::string reason;  // when refused: one line saying why
};

// Applies the rules above to everything received; `complete` tells that
// the server closed the connection or Content-Length bytes arrived (a
// reply cut short by a deadline or a limit is not complete).
HttpReply ParseHttpReply(std::string_view reply, bool complete = true,
                         size_t max_body = kMaxReplyBody);

// The refusal rules of a body alone; empty when it is accepted.
std::string BodyRefusal(std::string_view body);

}  // namespace halcyra
