/*
 * Checks SelectUpdate against small table-of-contents documents, each built as a string and parsed
 * anew. Every check compares the returned TocSelection's outcome, chosen offer and file and launch
 * lists with what the case expects. The cases cover which UPDATE is chosen relative to the
 * installed version kOwn, and which FILE and LAUNCH entries survive their VERSIONID and OS
 * conditions. They also cover how entry fields are read and trimmed, and which targets, digests
 * and sources make the whole selection refused with no files. Failures print the selection's
 * reason and the case label through SCOPED_TRACE.
 */
#include "till_bridge/update_toc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halcyra {
namespace {

// The installed version that every case passes to SelectUpdate; offers are judged as above, at or
// below it.
constexpr int32_t kOwn = 10404;
// A digest of the expected form, 64 hex characters, so only the part a case changes can be wrong
// with a file.
const std::string kSha(64, 'a');

// Builds one FILE entry whose TARGET repeats SOURCE and carries kSha; `extra` goes inside the
// entry after the digest, so a case can attach a condition to that one file.
std::string File(const std::string& source, const std::string& extra = "") {
  return "<FILE><SOURCE>" + source + "</SOURCE><TARGET>" + source + "</TARGET><SHA256>" + kSha +
         "</SHA256>" + extra + "</FILE>";
}

// In the first case 10404 is not above kOwn, and 10500 is above but its MINVERID 10405 exceeds
// 10404. So the lower-case third entry, 10600, is chosen, which also shows that tag names match in
// any case.
TEST(UpdateTocTest, SelectsTheFirstOfferAboveOurVersionThatAcceptsIt) {
  struct Case {
    const char* why;
    std::string toc;
    TocSelection::Outcome outcome;
    int32_t version;
  } cases[] = {
      {"the third of: ours, above but MINVERID above ours, above",
       "<TOC><UPDATE><VERSIONID>10404</VERSIONID></UPDATE>"
       "<UPDATE><VERSIONID>10500</VERSIONID><MINVERID>10405</MINVERID></UPDATE>"
       "<update><versionid>10600</versionid></update></TOC>",
       TocSelection::Outcome::kOffer, 10600},
      {"an UPDATE without VERSIONID is skipped",
       "<TOC><UPDATE></UPDATE><UPDATE><VERSIONID>10405</VERSIONID></UPDATE></TOC>",
       TocSelection::Outcome::kOffer, 10405},
      {"MINVERID equal to ours is taken",
       "<TOC><UPDATE><VERSIONID>10405</VERSIONID><MINVERID>10404</MINVERID></UPDATE></TOC>",
       TocSelection::Outcome::kOffer, 10405},
      {"MINVERID above ours is not",
       "<TOC><UPDATE><VERSIONID>10405</VERSIONID><MINVERID>10405</MINVERID></UPDATE></TOC>",
       TocSelection::Outcome::kNoOffer, 0},
      {"nothing above ours",
       "<TOC><UPDATE><VERSIONID>10404</VERSIONID></UPDATE>"
       "<UPDATE><VERSIONID>9999</VERSIONID></UPDATE></TOC>",
       TocSelection::Outcome::kNoOffer, 0},
      {"a commented-out offer does not count",
       "<TOC><!-- <UPDATE><VERSIONID>20000</VERSIONID></UPDATE> --></TOC>",
       TocSelection::Outcome::kNoOffer, 0},
      {"another root", "<CONTENTS><UPDATE><VERSIONID>20000</VERSIONID></UPDATE></CONTENTS>",
       TocSelection::Outcome::kRefused, 0},
      {"no document at all", "Not Found", TocSelection::Outcome::kRefused, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const TocSelection selection = SelectUpdate(c.toc, kOwn);
    // On a mismatch the selection's own reason is printed beside the outcome.
    EXPECT_EQ(selection.outcome, c.outcome) << selection.reason;
    // Cases without an offer expect version_id 0, so a refusal or a missing offer must leave the
    // offer at its defaults.
    EXPECT_EQ(selection.offer.version_id, c.version);
  }
}

TEST(UpdateTocTest, FilesAndLaunchesFollowTheirVersionAndSystemConditions) {
  struct Case {
    const char* why;
    std::string condition;
    bool taken;
  } cases[] = {
      {"no condition", "", true},
      {"VERSIONID at ours", "<VERSIONID>10404</VERSIONID>", false},
      {"VERSIONID above ours", "<VERSIONID>10405</VERSIONID>", true},
      {"OS linux", "<OS>linux</OS>", true},
      {"OS ALL", "<OS>ALL</OS>", true},
      {"OS Win32", "<OS>Win32</OS>", false},
      {"OS empty", "<OS></OS>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The same condition goes inside file a and inside the launch of a, while file b has none. So
    // b is always the last file, and a and the launch are expected to be kept or dropped together.
    const std::string toc = "<TOC><UPDATE><VERSIONID>10405</VERSIONID>" + File("a", c.condition) +
                            "<LAUNCH><FILENAME>a</FILENAME>" + c.condition + "</LAUNCH>" +
                            File("b") + "</UPDATE></TOC>";
    const TocSelection selection = SelectUpdate(toc, kOwn);
    ASSERT_EQ(selection.outcome, TocSelection::Outcome::kOffer) << selection.reason;
    const std::vector<UpdateFile>& files = selection.offer.files;
    // Two files (a then b) when the condition holds, one otherwise; back() is b either way.
    ASSERT_EQ(files.size(), c.taken ? 2u : 1u);
    EXPECT_EQ(files.back().source, "b");
    EXPECT_EQ(selection.offer.launches.size(), c.taken ? 1u : 0u);
  }
}

TEST(UpdateTocTest, ReadsEntriesInDocumentOrderWithTheirFlags) {
  // The second FILE has an empty SOURCE, and the third an empty TARGET and no digest; both are
  // expected to be dropped without refusing the offer. The first entry shows the trailing blank
  // and the line end trimmed, and the upper-case digest given back in lower case.
  const std::string toc =
      "<TOC><UPDATE><VERSIONID>10405</VERSIONID>\n"
      "  <FILE><SOURCE>x.gz </SOURCE><TARGET>sub/x\n</TARGET><SHA256>" +
      std::string(64, 'B') +
      "</SHA256><NOOVERWRITE/></FILE>\n"
      "  <FILE><SOURCE></SOURCE><TARGET>skipped</TARGET></FILE>\n"
      "  <FILE><SOURCE>y</SOURCE><TARGET></TARGET></FILE>\n"
      "  <LAUNCH><FILENAME>run.sh</FILENAME><PARM>-a \"b c\"</PARM><NOWAIT/><CLOSEDOWN/></LAUNCH>\n"
      "  <LAUNCH><FILENAME>setup</FILENAME><DELETE/></LAUNCH>\n"
      "</UPDATE></TOC>";
  const TocSelection selection = SelectUpdate(toc, kOwn);
  ASSERT_EQ(selection.outcome, TocSelection::Outcome::kOffer) << selection.reason;
  ASSERT_EQ(selection.offer.files.size(), 1u);
  const UpdateFile& file = selection.offer.files[0];
  EXPECT_EQ(file.source, "x.gz");
  EXPECT_EQ(file.target, "sub/x");
  EXPECT_EQ(file.sha256, std::string(64, 'b'));
  EXPECT_TRUE(file.no_overwrite);
  // Launches keep document order, and each flag is set only by its own empty element.
  ASSERT_EQ(selection.offer.launches.size(), 2u);
  const UpdateLaunch& first = selection.offer.launches[0];
  EXPECT_EQ(first.filename, "run.sh");
  EXPECT_EQ(first.parm, "-a \"b c\"");
  EXPECT_TRUE(first.no_wait && first.close_down && !first.delete_after);
  const UpdateLaunch& second = selection.offer.launches[1];
  EXPECT_TRUE(!second.no_wait && !second.close_down && second.delete_after);
}

// Each case pairs a well-formed file with a second file whose target or digest is bad: parent
// steps, an absolute or drive path, a backslash, a trailing slash, a missing digest, a
// 63-character one, or a non-hex character.
TEST(UpdateTocTest, AnUnsafeTargetOrAMissingDigestRefusesTheWholeOffer) {
  struct Case {
    std::string file;
    bool refused;
  } cases[] = {
      {"<TARGET>../x</TARGET><SHA256>" + kSha + "</SHA256>", true},
      {"<TARGET>/etc/x</TARGET><SHA256>" + kSha + "</SHA256>", true},
      {"<TARGET>C:\\x</TARGET><SHA256>" + kSha + "</SHA256>", true},
      {"<TARGET>a\\b</TARGET><SHA256>" + kSha + "</SHA256>", true},
      {"<TARGET>sub/../../x</TARGET><SHA256>" + kSha + "</SHA256>", true},
      {"<TARGET>sub/</TARGET><SHA256>" + kSha + "</SHA256>", true},
      {"<TARGET>x</TARGET>", true},
      {"<TARGET>x</TARGET><SHA256>" + std::string(63, 'a') + "</SHA256>", true},
      {"<TARGET>x</TARGET><SHA256>" + std::string(63, 'a') + "g</SHA256>", true},
      {"<TARGET>sub/x</TARGET><SHA256>" + kSha + "</SHA256>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The safe file comes first: one bad file refuses every other.
    const std::string toc = "<TOC><UPDATE><VERSIONID>10405</VERSIONID>" + File("ok") +
                            "<FILE><SOURCE>s</SOURCE>" + c.file + "</FILE></UPDATE></TOC>";
    const TocSelection selection = SelectUpdate(toc, kOwn);
    EXPECT_EQ(selection.outcome,
              c.refused ? TocSelection::Outcome::kRefused : TocSelection::Outcome::kOffer);
    // A refused selection carries no files at all, not even the good one; the one acceptable case
    // keeps both.
    EXPECT_EQ(selection.offer.files.size(), c.refused ? 0u : 2u);
  }
  // A source that would change the request line.
  const std::string toc =
      "<TOC><UPDATE><VERSIONID>10405</VERSIONID>" + File("a b") + "</UPDATE></TOC>";
  EXPECT_EQ(SelectUpdate(toc, kOwn).outcome, TocSelection::Outcome::kRefused);
}

}  // namespace
}  // namespace halcyra
