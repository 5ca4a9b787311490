#include "download_client/protocol/tms_app_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/link_testing.h"
#include "download_client/protocol/memory_channel.h"
#include "platform/clock.h"
#include "simulators/download_codec.h"
#include "tests/support/planted_file.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using Kind = TTmsAppDownload::Entry::Kind;
using testsupport::WriteText;

std::string Data(size_t size) {
  std::string data;
  for (size_t i = 0; i < size; ++i) data += static_cast<char>((i * 13 + 1) % 256);
  return data;
}

// The packets of every frame the client wrote.
std::vector<std::string> Packets(const MemoryChannel& channel) {
  sim::DownloadFrameReader reader(sim::kDlCrcHighFirst);
  std::vector<std::string> packets;
  for (const auto& event : reader.Feed(channel.Written()))
    if (event.kind == sim::DownloadFrameReader::Event::kFrame) {
      EXPECT_TRUE(event.check_ok);
      packets.push_back(event.packet);
    }
  return packets;
}

std::string Write(uint32_t offset, size_t length) {
  return sim::WriteBlockPacket(offset, Data(1000).substr(offset, length));
}

class PushTest : public ::testing::Test {
 protected:
  PushTest() {
    config_.strTmsAppFolder = folder_.path();  // no separator: one is added
    channel_ = std::make_shared<MemoryChannel>();
    link_.InitialiseObject(channel_, log_.log(), 2, 0, 2, 2, kStx, 2, 3, false, false);
  }
  void List(const std::string& text) { WriteText(folder_ / "download.txt", text); }
  // Runs the push with `answers` from the device arriving at once.
  int32_t Push(int32_t block_size, const std::string& answers = std::string(40, kAck)) {
    channel_->Arrive(answers);
    return push_.Download(link_, config_, block_size, *log_.log());
  }

  platform::ScopedFakeClock clock_;
  testsupport::TempFolder folder_{"tmsapp"};
  TTravokeClientConfig config_;
  std::shared_ptr<MemoryChannel> channel_;
  TIsoProtocol link_;
  LinkLog log_;
  TTmsAppDownload push_;
};

TEST_F(PushTest, WorkedExamplePacketForPacket) {
  List("  SETGROUP.1\r\n\r\n#VAR=5\r\nAPP.OUT  \r\n");
  WriteText(folder_ / "APP.OUT", Data(1000));
  ASSERT_EQ(Push(400), 0) << push_.strErrorMessage;
  const auto packets = Packets(*channel_);
  ASSERT_EQ(packets.size(), 9u);
  EXPECT_EQ(packets[0].substr(0, 18), "OD0000000000000000");
  EXPECT_EQ(packets[0].substr(40), "SETGROUP.1");
  EXPECT_EQ(packets[1], "C");
  EXPECT_EQ(packets[2],
            "L#VAR\x1c"
            "5");
  EXPECT_EQ(packets[3].substr(0, 10), "OC000003E8");
  EXPECT_EQ(packets[3].substr(40), "APP.OUT");
  EXPECT_EQ(packets[4], Write(0, 400));
  EXPECT_EQ(packets[5], Write(400, 400));
  EXPECT_EQ(packets[6], Write(800, 200));
  EXPECT_EQ(packets[7], "C");
  EXPECT_EQ(packets[8], "S");
  EXPECT_TRUE(link_.bAckPackets);
  EXPECT_EQ(config_.strTmsAppFolder, folder_.path() + "/");
  EXPECT_EQ(log_.Starting("INFO   : Filename=").size(), 3u);
  EXPECT_EQ(log_.Starting("INFO   : FilePosition=").back(),
            "INFO   : FilePosition=1000, lCharstoRead=0");
  EXPECT_EQ(push_.strDownloadFileName, "");
}

// An exact multiple of the block size ends with a full block and the close;
// an empty file and a block size of 0 send the open and the close only; a
// NAK has the packet sent again.
TEST_F(PushTest, BlockEdgesAndResend) {
  struct Case {
    size_t size;
    int32_t block;
    size_t writes;
  } cases[] = {{800, 400, 2}, {0, 400, 0}, {1000, 0, 0}, {1000, 65535, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    channel_ = std::make_shared<MemoryChannel>();
    link_.InitialiseObject(channel_, log_.log(), 2, 0, 2, 2, kStx, 2, 3, false, false);
    List("a.dat\n");
    WriteText(folder_ / "a.dat", Data(c.size));
    ASSERT_EQ(Push(c.block, std::string(1, kNak) + std::string(40, kAck)), 0)
        << push_.strErrorMessage;
    const auto packets = Packets(*channel_);
    // open (twice: the NAK), writes, close, "S"
    ASSERT_EQ(packets.size(), c.writes + 4);
    EXPECT_EQ(packets[0], packets[1]);
    EXPECT_EQ(packets[c.writes + 2], "C");
  }
}

TEST(TmsAppListTest, ClassifiesLines) {
  struct Case {
    const char* line;
    Kind kind;
    bool code;
  } cases[] = {
      {"*GO=1", Kind::kConfigVariable, false},
      {"#X=2", Kind::kConfigVariable, false},
      {"setgroup.2", Kind::kSwitch, false},
      {"SetDrive.F", Kind::kSwitch, false},
      {"SETGROUP", Kind::kFile, false},
      {"app.zip", Kind::kFile, true},
      {"X.OUT.bak", Kind::kFile, true},
      {"a.p7s", Kind::kFile, true},
      {"b.Os", Kind::kFile, true},
      {"c.scm", Kind::kFile, true},
      {"d.vso", Kind::kFile, true},
      {"e.crt", Kind::kFile, true},
      {"f.lib", Kind::kFile, true},
      {"readme.txt", Kind::kFile, false},
      {"a#b.dat", Kind::kFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto entry = TTmsAppDownload::Classify(c.line);
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.code_file, c.code);
    EXPECT_EQ(entry.name, c.line);
  }
}

// A list that cannot be read, holds nothing or names a missing file fails
// before any packet is sent. A name ending in '/' is a folder's: the file
// of that name is not sent under it.
TEST_F(PushTest, ListFailuresSendNothing) {
  ASSERT_EQ(::mkdir((folder_ / "sub").c_str(), 0700), 0);
  WriteText(folder_ / "sub/b.dat", "b");
  struct Case {
    const char* list;  // nullptr: no list file
    int32_t code;
    std::string text;
  } cases[] = {
      {nullptr, kAbortedCode, kListFileOpenText},
      {"  \r\n\t\n\n", kNothingToSendCode, kNoFilesText},
      {"gone.dat\n", kAbortedCode,
       "Failed opening TMS file for download [" + folder_.path() + "/gone.dat]"},
      {"sub/b.dat/\n", kAbortedCode,
       "Failed opening TMS file for download [" + folder_.path() + "/sub/b.dat/]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ::unlink((folder_.path() + "/download.txt").c_str());
    if (c.list) List(c.list);
    EXPECT_EQ(Push(400), 1);
    EXPECT_EQ(push_.lErrorCode, c.code);
    EXPECT_EQ(push_.strErrorMessage, c.text);
    EXPECT_EQ(channel_->Written(), "");
  }
  EXPECT_EQ(log_.Starting("INFO   : Failed reading tms client list file").size(), 4u);
}

// The list arrives by download: a name that leads out of the application
// folder, by its text or through a link, fails the push before any packet,
// and the file out there is never read.
TEST_F(PushTest, NamesLeadingOutOfTheFolderAreRefused) {
  const std::string app = folder_ / "app";
  ASSERT_EQ(::mkdir(app.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((app + "/sub").c_str(), 0700), 0);
  WriteText(folder_ / "outside.txt", "outside");
  WriteText(app + "/in.dat", "inside");
  ASSERT_EQ(::symlink((folder_ / "outside.txt").c_str(), (app + "/out.lnk").c_str()), 0);
  ASSERT_EQ(::symlink("in.dat", (app + "/in.lnk").c_str()), 0);
  ASSERT_EQ(::symlink(folder_.path().c_str(), (app + "/up").c_str()), 0);
  config_.strTmsAppFolder = app;
  const std::string names[] = {
      "../outside.txt",  // climbs out
      "sub/../../outside.txt",
      "..",
      folder_ / "outside.txt",              // absolute
      "sub\\..\\in.dat",                    // a separator on the device and in Windows
      "out.lnk",                            // a link out
      "up/outside.txt",                     // through a linked folder
      "in.lnk",                             // a link, even one that stays inside
      std::string("..\0/outside.txt", 15),  // ".." where the system reads it
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    channel_ = std::make_shared<MemoryChannel>();
    link_.InitialiseObject(channel_, log_.log(), 2, 0, 2, 2, kStx, 2, 3, false, false);
    WriteText(app + "/download.txt", "SETGROUP.1\r\nin.dat\r\n" + name + "\r\n");
    EXPECT_EQ(Push(400), 1);
    EXPECT_EQ(push_.lErrorCode, kAbortedCode);
    EXPECT_EQ(push_.strErrorMessage, "Refused file name from list file : " + name);
    EXPECT_EQ(channel_->Written(), "");
    EXPECT_TRUE(push_.Entries().empty());
  }
}

// A FIFO, device or folder planted at the list or at a listed file fails
// the push at once, naming it, instead of waiting for a writer.
TEST_F(PushTest, PlantedObjectsFailAtOnce) {
  for (const std::string name : {"download.txt", "a.dat"}) {
    for (const testsupport::PlantedKind& planted : testsupport::PlantedKinds()) {
      SCOPED_TRACE(name + " as " + planted.name);
      testsupport::TempFolder app{"planted"};
      const std::string path = app / name;
      if (name != "download.txt") WriteText(app / "download.txt", "a.dat\n");
      testsupport::PlantedObject object(planted.kind, path);
      struct stat st {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      int32_t result = -1;
      EXPECT_TRUE(testsupport::ReturnsWithin([&] { result = push_.ReadListFile(app.path() + "/"); },
                                             object));
      EXPECT_EQ(result, 1);
      EXPECT_EQ(push_.lErrorCode, kAbortedCode);
      const bool link = name != "download.txt" && S_ISLNK(st.st_mode);
      EXPECT_EQ(
          push_.strErrorMessage,
          link ? "Refused file name from list file : a.dat"
               : (name == "download.txt" ? std::string(kListFileOpenText)
                                         : "Failed opening TMS file for download [" + path + "]") +
                     " - " + path + " is not a regular file");
    }
  }
}

// A file that shrinks during the push ends it; a refusing device too.
TEST_F(PushTest, ShortReadAndRefusalEndThePush) {
  List("a.dat\n");
  WriteText(folder_ / "a.dat", Data(1000));
  push_.read_block = [](int, int64_t offset, int32_t count) {
    return offset == 0 ? Data(count) : std::string();
  };
  EXPECT_EQ(Push(400), 1);
  EXPECT_EQ(push_.lErrorCode, kAbortedCode);
  EXPECT_EQ(push_.strErrorMessage,
            "Failed reading TMS file for download [" + folder_.path() + "/a.dat]");
  EXPECT_EQ(Packets(*channel_).size(), 2u);  // open and one block

  push_.read_block = nullptr;
  channel_ = std::make_shared<MemoryChannel>();
  link_.InitialiseObject(channel_, log_.log(), 2, 0, 2, 2, kStx, 2, 3, false, false);
  EXPECT_EQ(Push(400, std::string(3, kNak)), 1);
  EXPECT_EQ(push_.lErrorCode, kReadTimeoutCode);
  EXPECT_EQ(push_.strErrorMessage, "Packet refused by peer after 3 attempts");
}

}  // namespace
}  // namespace travoke
