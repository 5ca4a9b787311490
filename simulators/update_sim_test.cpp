// The simulated update server seen from a plain socket client of the test's
// own: paths under its folder, 404 for what is missing or leads out, files
// served once, faults for one name, and the transcript.
#include "simulators/update_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace sim {
namespace {

// Sends `path` as a GET and reads the reply to the close (bounded).
std::string Get(uint16_t port, const std::string& path) {
  // Sends a fixed HTTP/1.0 request with a Host header and reads until the server closes; the 10 s
  // receive timeout bounds a hang, and a failed connect or send gives an empty reply.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: t\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
    }
  }
  ::close(fd);
  return reply;
}

// The root is the "updates" subfolder, so "/../secret" would reach a file outside it unless
// refused; the html fault is limited to html.txt.
TEST(UpdateSimTest, ServesItsFolderAndRecordsEveryRequest) {
  testsupport::TempFolder root("update-sim");
  ASSERT_EQ(::mkdir((root / "updates").c_str(), 0700), 0);
  testsupport::WriteText(root / "updates/a.txt", "abc");
  testsupport::WriteText(root / "updates/once.txt", "1");
  testsupport::WriteText(root / "secret", "s");
  UpdateServerOptions options;
  options.root = root / "updates";
  options.once = {"once.txt"};
  options.fault = UpdateFault::kHtml;
  options.fault_name = "html.txt";
  testsupport::WriteText(root / "updates/html.txt", "fine");
  UpdateServer server;
  ASSERT_TRUE(server.Start(options));

  // The query is dropped for the file lookup but kept in the recorded request line.
  EXPECT_EQ(Get(server.Port(), "/a.txt?ver=1"),
            "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Content-Length: 3\r\nConnection: close\r\n\r\nabc");
  EXPECT_EQ(Get(server.Port(), "/../secret").rfind("HTTP/1.0 404 Not Found\r\n", 0), 0u);
  EXPECT_NE(Get(server.Port(), "/missing").find("<HTML>"), std::string::npos);
  EXPECT_NE(Get(server.Port(), "/once.txt").find("\r\n\r\n1"), std::string::npos);
  // The second request for once.txt finds the file but has used up its single serving.
  EXPECT_EQ(Get(server.Port(), "/once.txt").rfind("HTTP/1.0 404", 0), 0u);
  EXPECT_NE(Get(server.Port(), "/html.txt").find("200 OK\r\nContent-Type: text/html"),
            std::string::npos);
  EXPECT_EQ(server.Requests().front(), "GET /a.txt?ver=1 HTTP/1.0");
  // Six Gets give six records, the 404 answers included.
  EXPECT_EQ(server.Requests().size(), 6u);
  const std::vector<std::string> transcript = server.Transcript();
  // Each request's lines come in order: the request line, then its headers.
  EXPECT_EQ(transcript[0], "< GET /a.txt?ver=1 HTTP/1.0");
  EXPECT_EQ(transcript[1], "< Host: t");
}

}  // namespace
}  // namespace sim
