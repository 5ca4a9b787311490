// The signing tool run as a child process, and a table it signed taken by
// the bridge's check.
#include "till_bridge/sign_tool.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/bridge_updater_testing.h"

namespace halcyra {
namespace {

using testsupport::ReadText;
using testsupport::WriteText;

// A status of -1 means the child could not be started or did not end in time.
struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs the built tool as a child process with `args` after its program path and captures its
// output.
ToolRun Sign(const std::vector<std::string>& args) {
  std::vector<std::string> argv{HALCYRAEFTSIGN_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::Process process;
  platform::ProcessOptions options;
  options.capture_output = true;
  ToolRun run;
  if (!process.Start(argv, options).ok()) return run;
  // Waits at most 20 seconds; a failed wait counts as a timeout, and the status stays -1.
  if (process.Wait(platform::Deadline::In(platform::Millis(20000)))
          .value_or(platform::WaitResult::kTimedOut) != platform::WaitResult::kEnded)
    return run;
  run.status = process.ExitCode();
  run.output = process.Output();
  return run;
}

// True for exactly `digits` lowercase hex characters and one newline; with 64 digits, for example,
// the text must be 65 characters with '\n' at index 64.
bool IsHexLine(const std::string& text, size_t digits) {
  return text.size() == digits + 1 && text.back() == '\n' &&
         text.find_first_not_of("0123456789abcdef") == digits;
}

TEST(SignToolTest, MakesKeysAndRefusesAnExistingOrReadableKeyFile) {
  testsupport::TempFolder folder("sign");
  const std::string key = folder / "release.key";
  const ToolRun made = Sign({"keygen", key});
  EXPECT_EQ(made.status, 0);
  EXPECT_TRUE(IsHexLine(made.output, 64)) << made.output;
  struct stat info {};
  ASSERT_EQ(::stat(key.c_str(), &info), 0);
  // Only the permission bits are compared; the key must be owner-only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string private_text = ReadText(key);
  EXPECT_EQ(Sign({"pubkey", key}).output, made.output);

  // A second keygen on the same path fails, and the test then checks that the key is untouched.
  EXPECT_EQ(Sign({"keygen", key}).status, 1) << "an existing file";
  EXPECT_EQ(ReadText(key), private_text);
  // 0640 makes the key group-readable, so pubkey must refuse it and print nothing.
  ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
  const ToolRun readable = Sign({"pubkey", key});
  EXPECT_EQ(readable.status, 1);
  EXPECT_EQ(readable.output, "");
  EXPECT_EQ(Sign({"keygen"}).status, 1) << "usage";
  EXPECT_EQ(Sign({"bogus", key}).status, 1) << "usage";
  EXPECT_EQ(Sign({"--help"}).status, 0) << "usage asked for";
}

TEST(SignToolTest, SignsOnlyATableWhoseDigestsMatchItsFilesAndTheBridgeTakesIt) {
  testing::ServedUpdate update;
  // The key sits outside the served folder so that the update never carries it.
  testsupport::TempFolder keys("sign-key");  // kept away from what is served
  const std::string key = keys / "release.key";
  // The test key is written as hex, so the bridge's check should accept the signature made with
  // it.
  WriteText(key, HexText(testing::TestPrivateKey().data(), 32) + "\n");
  ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
  update.Serve("a.bin", "new a");
  const std::string toc_path = update.folder() + "/" + kTocName;
  const std::string signature = update.folder() + "/" + kSignatureName;

  struct Case {
    const char* why;
    std::string entries;
  } refused[] = {
      {"no SHA256", "<FILE><SOURCE>a.bin</SOURCE><TARGET>a</TARGET></FILE>"},
      {"a wrong SHA256", testing::FileEntry("a.bin", "a", "old a")},
      {"a missing SOURCE file", testing::FileEntry("b.bin", "b", "b")},
  };
  // Each broken table is served in turn and has to be refused with no signature text left behind.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    update.Serve(kTocName, testing::ServedUpdate::Toc(c.entries));
    EXPECT_EQ(Sign({"sign", key, toc_path}).status, 1);
    EXPECT_EQ(ReadText(signature), "");
  }

  // The digest line is the hex digest, two spaces, then the path exactly as given.
  const ToolRun digest = Sign({"digest", update.folder() + "/a.bin"});
  EXPECT_EQ(digest.output, Sha256Hex("new a") + "  " + update.folder() + "/a.bin\n");
  update.Serve(kTocName, testing::ServedUpdate::Toc(testing::FileEntry("a.bin", "a", "new a")));
  EXPECT_EQ(Sign({"sign", key, toc_path}).status, 0);
  EXPECT_TRUE(IsHexLine(ReadText(signature), 128));
  // The bridge's own check accepts the signed table and installs the new file.
  EXPECT_EQ(update.Check(), UpdateOutcome::kInstalled);
  EXPECT_EQ(update.Installed("a"), "new a");
}

}  // namespace
}  // namespace halcyra
