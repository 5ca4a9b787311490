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

TEST(FormatTextTest, FormatsAnyLength) {
  EXPECT_EQ(FormatText("Port %d, Socket %s", 80, "x"), "Port 80, Socket x");
  const std::string long_text(1000, 'a');
  EXPECT_EQ(FormatText("[%s]", long_text.c_str()), "[" + long_text + "]");
  EXPECT_EQ(FormatText("%s", ""), "");
}

}  // namespace
}  // namespace platform
