/*
 * Unit tests of the key-record check and of Start's refusal. Digests are accepted in upper and
 * lower case, and a changed PTID, a changed field or a record without four fields is rejected.
 */
#include "simulators/terminal_sim.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// The digest binds the record's fields to one terminal's PTID.
TEST(TerminalSimTest, ChecksTheKeyRecordsDigest) {
  const std::string digest =
      "E90B9C40DC53B2EE48645C17BE5258D403612346";  // SHA-1 "KEY,3,20301231,PT77"
  EXPECT_TRUE(CheckKeyRecord("KEY,3,20301231," + digest, "PT77"));
  EXPECT_TRUE(CheckKeyRecord("KEY,3,20301231,e90b9c40dc53b2ee48645c17be5258d403612346", "PT77"));
  EXPECT_FALSE(CheckKeyRecord("KEY,3,20301231," + digest, "PT78"));
  EXPECT_FALSE(CheckKeyRecord("KEY,4,20301231," + digest, "PT77"));
  EXPECT_FALSE(CheckKeyRecord("no fields", "PT77"));
}

// TerminalOptions{} leaves requests empty, and Start reports that case with this exact text.
TEST(TerminalSimTest, RefusesToStartWithoutARequest) {
  TerminalSim terminal;
  std::string error;
  EXPECT_FALSE(terminal.Start(TerminalOptions{}, &error));
  EXPECT_EQ(error, "no request to send");
}

}  // namespace
}  // namespace sim
