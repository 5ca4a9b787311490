#include "platform/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/format.h"

namespace platform {
namespace {

TEST(StatusTest, OkOrAnErrnoWithWhatFailed) {
  const Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.code(), 0);
  EXPECT_EQ(ok.context(), "");
  EXPECT_EQ(ok.ToString(), "OK");

  const Status missing = Status::PosixError("open /etc/none", ENOENT);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.code(), ENOENT);
  EXPECT_EQ(missing.context(), "open /etc/none");
  EXPECT_EQ(missing.ToString(), "open /etc/none: No such file or directory");

  // A failure never reads as success, even when errno was left at 0.
  const Status lost = Status::PosixError("write", 0);
  EXPECT_FALSE(lost.ok());
  EXPECT_EQ(lost.code(), EIO);
}

TEST(StatusTest, ResultHoldsAValueOrTheFailure) {
  const Result<int> three = 3;
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(*three, 3);
  EXPECT_TRUE(three.status().ok());
  EXPECT_TRUE(three == 3);
  EXPECT_EQ(three.value_or(7), 3);

  const Result<int> failed = Status::PosixError("read", EBADF);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.status().code(), EBADF);
  EXPECT_FALSE(failed == 0);  // a failure equals no value
  EXPECT_EQ(failed.value_or(7), 7);

  Result<std::string> text = std::string("moved out");
  const std::string taken = std::move(text).value();
  EXPECT_EQ(taken, "moved out");
}

TEST(FormatTextTest, EachPlaceTakesTheNextArgumentWhole) {
  EXPECT_EQ(FormatText("Connected to {}, Port {}, Socket {}", std::string("host"), 80, -1),
            "Connected to host, Port 80, Socket -1");
  // Texts go in byte for byte, NUL bytes included.
  const std::string binary("a\0b", 3);
  EXPECT_EQ(FormatText("{} Data={}", "failed", binary), std::string("failed Data=a\0b", 15));
  EXPECT_EQ(FormatText("{}{}", 'x', static_cast<int64_t>(-12345678901)), "x-12345678901");
  // A place without an argument stays; an argument without a place is dropped.
  EXPECT_EQ(FormatText("{} and {}", "one"), "one and {}");
  EXPECT_EQ(FormatText("none", "extra"), "none");
  EXPECT_EQ(FormatText("{ } {x}"), "{ } {x}");
}

}  // namespace
}  // namespace platform
