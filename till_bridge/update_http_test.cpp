/*
 * Checks the update HTTP helpers against fixed bytes. BuildUpdateRequest must produce the exact
 * request text. ParseHttpReply is run over a table of replies, each with a flag saying whether the
 * exchange completed and with either an expected body or a refusal.
 */
#include "till_bridge/update_http.h"

#include <gtest/gtest.h>

#include <string>

namespace halcyra {
namespace {

TEST(UpdateHttpTest, RequestBytesMatchTheGoldenText) {
  UpdateRequest request;
  request.name = "gettoc.php";
  request.version_id = 10404;
  request.host = "updates.example";
  request.from = "updates@example.com";
  EXPECT_EQ(BuildUpdateRequest(request),
            "GET /updates/halcyra/gettoc.php?ver=10404 HTTP/1.0\r\n"
            "Host: updates.example\r\n"
            "From: updates@example.com\r\n"
            "User-Agent: halcyra\r\n"
            "\r\n");
  // The second request reuses the first. An empty from drops the From line, a host with a port
  // goes into Host as given, and a non-empty type is appended to the query as &type=.
  request.from.clear();
  request.host = "127.0.0.1:8080";
  request.type = "full";
  EXPECT_EQ(BuildUpdateRequest(request),
            "GET /updates/halcyra/gettoc.php?ver=10404&type=full HTTP/1.0\r\n"
            "Host: 127.0.0.1:8080\r\n"
            "User-Agent: halcyra\r\n"
            "\r\n");
}

TEST(UpdateHttpTest, RepliesAreTakenOnlyWithStatus200AndAnAcceptableBody) {
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  // Exactly kRefusalWindow bytes. With substr(6), the 194 x's put "<HTML>" at bytes 194 to 199, so
  // its last byte is the window's last. After the full padding it starts at byte 200, just outside
  // the window.
  const std::string padding(kRefusalWindow, 'x');
  struct Case {
    const char* why;
    std::string reply;
    bool complete;
    const char* body;  // nullptr: refused
  } cases[] = {
      {"200 to the close", ok + "Server: t\r\n\r\nabc", true, "abc"},
      {"HTTP/1.1 without a reason text", "HTTP/1.1 200\r\n\r\nabc", true, "abc"},
      {"bare LF line ends", "HTTP/1.0 200 OK\nA: b\n\nabc", true, "abc"},
      {"Content-Length ends the body", ok + "content-length: 2\r\n\r\nabc", false, "ab"},
      {"a shorter body than Content-Length", ok + "Content-Length: 9\r\n\r\nabc", true, nullptr},
      {"Content-Length that is no number", ok + "Content-Length: 3x\r\n\r\nabc", true, nullptr},
      {"two different Content-Lengths", ok + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       true, nullptr},
      {"404", "HTTP/1.0 404 Not Found\r\n\r\n<HTML>x</HTML>", true, nullptr},
      {"2000 is not 200", "HTTP/1.0 2000 OK\r\n\r\nabc", true, nullptr},
      {"no status line", "<TOC></TOC>", true, nullptr},
      {"headers only", ok + "A: b\r\n\r\n", true, nullptr},
      {"ended inside the header", ok + "A: b\r\n", true, nullptr},
      {"cut short without Content-Length", ok + "\r\nabc", false, nullptr},
      {"<HTML> in the first 200 bytes", ok + "\r\n" + padding.substr(6) + "<HTML>", true, nullptr},
      {"message: in the first 200 bytes", ok + "\r\nmessage: no", true, nullptr},
      {"<HTML> after them", ok + "\r\n" + padding + "<HTML>", true, "(kept)"},
      {"message: after them", ok + "\r\n" + padding + "message: ", true, "(kept)"},
      {"a header over 16 KiB", ok + "X: " + std::string(kMaxReplyHeader, 'h') + "\r\n\r\nabc", true,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const HttpReply reply = ParseHttpReply(c.reply, c.complete);
    // Refused cases must carry a non-empty reason. "(kept)" marks an accepted reply whose long
    // body is not compared byte for byte.
    EXPECT_EQ(reply.accepted, c.body != nullptr) << reply.reason;
    if (!c.body) {
      EXPECT_FALSE(reply.reason.empty());
    } else if (std::string(c.body) != "(kept)") {
      EXPECT_EQ(reply.body, c.body);
    }
  }
  // The body's limit.
  EXPECT_TRUE(ParseHttpReply(ok + "\r\n" + std::string(10, 'b'), true, 10).accepted);
  // One byte over a limit of 10 is refused, while exactly 10 bytes, just above, is accepted.
  EXPECT_FALSE(ParseHttpReply(ok + "\r\n" + std::string(11, 'b'), false, 10).accepted);
  // A declared Content-Length above the limit is refused even though no body bytes have arrived.
  EXPECT_FALSE(ParseHttpReply(ok + "Content-Length: 11\r\n\r\n", false, 10).accepted);
}

}  // namespace
}  // namespace halcyra
