/*
 * Runs the pass-through session end to end: DoTravokePassThruProtocol talks to a simulated
 * terminal on a serial device and to a simulated download service on a local port. A few checks
 * call the protocol's static record builders directly. The fixture puts a profile, a key file, a
 * served file and a log under a temporary folder. Each test sets terminal and service options,
 * then Run() starts fresh simulators and runs one session. Results come from the return value, the
 * protocol's error code and text, what each simulator recorded, and lines counted in the client
 * log. Looping tests delete the log after each case so that counts stay per case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "download_client/protocol/download_codes.h"
#include "download_client/protocol/session_testing.h"
#include "download_client/protocol/travoke_protocol.h"
#include "platform/clock.h"
#include "simulators/download_sim.h"
#include "simulators/terminal_sim.h"
#include "tests/support/crypto_library.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace travoke {
namespace {

using sim::DownloadAction;
using sim::DownloadServiceOptions;
using sim::KeyCheck;
using sim::TerminalOptions;
using testsupport::ReadText;
using testsupport::WriteText;

// Sent in every device request and in the key record, so the terminal simulator and KeyRecord()
// agree on it.
constexpr const char* kPtid = "PT77";
// Written into the key file and given to BuildPublicKeyRecord in KeyRecord(), so the expected
// record matches what the client injects.
constexpr const char* kKey = "30819F300D06092A864886F70D010101";

// Deterministic content whose byte i is (i * 7 + 3) % 256, e.g. 3, 10, 17 for i = 0..2. Offsets 2
// to 6 are then overwritten with five fixed low-value bytes, so relayed data holds bytes below
// 0x20 at a known place. Sizes below 7 change the length, and sizes below 2 throw.
std::string Data(size_t size) {
  std::string data;
  for (size_t i = 0; i < size; ++i) data += static_cast<char>((i * 7 + 3) % 256);
  data.replace(2, 5, std::string("\x02\x03\x05\x06\x15", 5));
  return data;
}

// The device's download request: "XDL" full or partial, "XCDL", "XCDLF".
std::string Request(const std::string& kind, const std::string& scope = "F", int block = 512) {
  // For example, Request("XDL") gives "VFI,VX520,XDL,F,DEVAPP,DEVTID,EP1,512,4096,PT77,,", which
  // Fields() splits into 12 fields, the last two empty.
  return "VFI,VX520," + kind + "," + scope + ",DEVAPP,DEVTID,EP1," + std::to_string(block) +
         ",4096," + kPtid + ",,";
}

// Splits a comma record into its fields, keeping empty ones between commas.
std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> fields;
  std::stringstream in(record);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  // getline yields nothing after a final comma, so the trailing empty field is added by hand:
  // "a,b," gives "a", "b", "".
  if (!record.empty() && record.back() == ',') fields.push_back("");
  return fields;
}

// Owns the temporary tree, the profile, the protocol object and the simulator options; every test
// changes options and then calls Run().
class PassThruTest : public ::testing::Test {
 protected:
  // root_ is declared before config_, so the temporary folder exists when the profile's work path
  // is built from it.
  PassThruTest() : config_(LoopbackProfile(root_ / "work", 512, 2)) {
    testsupport::UseCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
    for (const char* folder : {"keys", "serve", "app"})
      std::filesystem::create_directories(root_ / folder);
    config_.strLogFilePath = root_ / "log";
    config_.strLogFileName = "TravokeClient.log";
    config_.bLoggingEnabled = true;
    config_.strReleaseTitle = "Rel 3";
    config_.strConfigTitle = "Cfg A";
    // Port 8 becomes "COM8", which Run() maps to the terminal simulator's device through
    // EFT_SERIAL_DEVICES.
    config_.iClientComPort = 8;
    config_.lClientBaudRate = 19200;
    config_.strClientParity = "N";
    config_.iClientDatabits = 8;
    config_.dClientStopBit = 1;
    config_.lClientConnectTimeout = 2;
    // The speed search is on by default; the search test relies on this and
    // NoRequestAfterFourWindows switches it per case.
    config_.bAutoBaud = true;
    config_.strPublickeyLocation = root_ / "keys";
    // The profile file the speed search rewrites; its section matches profile id 1, which Run()
    // passes to the protocol.
    WriteText(root_ / "TravokeClient.ini", "[PROFILE_1]\r\nClientBaudRate=19200\r\n");
    KeyFile("20301231");
    // Every successful session expects the terminal to end up with exactly this content.
    WriteText(root_ / "serve/fuel.csv", Data(1300));
    terminal_options_.ptid = kPtid;
    service_options_.serve_folder = root_ / "serve";
    service_options_.ack_wait = std::chrono::milliseconds(3000);
  }

  // Rewrites the key file with the given expiry. KeyInjection passes a 7-character one to make
  // reading it fail.
  void KeyFile(const std::string& expiry) {
    WriteText(root_ / "keys/qvkeyfile.txt", std::string("[ENCRYPTION]\r\nRsaKey=") + kKey +
                                                "\r\nRsaKeyIndex=3\r\nRsaKeyExpiryDate=" + expiry +
                                                "\r\n");
  }

  // Builds both simulators anew on each call, so looped cases never share recorded packets,
  // requests or files. Returns -1 (after a test failure) when either cannot start; otherwise it
  // returns the protocol's result.
  int32_t Run() {
    std::string error;
    terminal_ = std::make_unique<sim::TerminalSim>();
    service_ = std::make_unique<sim::DownloadService>();
    // The sink must be attached before Start so it sees the service's first transcript line.
    if (service_sink_) service_->SetTranscriptSink(service_sink_);
    if (!service_->Start(service_options_, &error) ||
        !terminal_->Start(terminal_options_, &error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    // Stays in force until Run() returns, so the session opens COM8 as the terminal's device.
    testsupport::ScopedEnv devices("EFT_SERIAL_DEVICES", "COM8=" + terminal_->Device());
    // The service listens on whatever port it got, so the profile is pointed there each time.
    config_.lServerPort1 = service_->Port();
    // The root is given as the profile folder, so the session finds TravokeClient.ini written by
    // the constructor.
    const int32_t result = protocol_.DoTravokePassThruProtocol(config_, root_.path(), 1);
    // Both simulators are stopped after the session, and their recordings are read by the checks
    // afterwards.
    terminal_->Stop();
    service_->Stop();
    return result;
  }

  // Counts occurrences of `text` in the client log, overlapping ones included since the search
  // restarts one byte on: "aa" in "aaa" counts 2.
  int Logged(const std::string& text) const {
    const std::string log = ReadText(root_ / "log/TravokeClient.log");
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  // The packets the terminal received after the first of name `name`'s open.
  std::vector<std::string> PacketsFrom(const std::string& name) const {
    // An open packet starts with 'O' and carries the file name from index 40. The result is empty
    // when no such packet exists.
    const auto packets = terminal_->Packets();
    auto at = std::find_if(packets.begin(), packets.end(), [&](const std::string& packet) {
      return packet[0] == 'O' && packet.size() > 40 && packet.substr(40) == name;
    });
    return {at, packets.end()};
  }

  // Builds the key record from the same key, index, expiry and PTID as the key file, for comparing
  // with what the terminal received.
  std::string KeyRecord() const {
    std::string record;
    EXPECT_EQ(TTravokeProtocol::BuildPublicKeyRecord(kKey, 3, "20301231", kPtid, record), 0);
    return record;
  }

  testsupport::TempFolder root_{"passthru"};
  TTravokeClientConfig config_;
  TTravokeProtocol protocol_;
  // When set, receives the service's transcript lines on the service's own thread;
  // CancelDuringTheRelay uses it to cancel mid-session.
  std::function<void(const std::string&)> service_sink_;
  TerminalOptions terminal_options_;
  DownloadServiceOptions service_options_;
  std::unique_ptr<sim::TerminalSim> terminal_;
  std::unique_ptr<sim::DownloadService> service_;
};

// Each request kind: what reaches the service (patched), what the terminal
// receives, and how the run goes on.
TEST_F(PassThruTest, RequestKinds) {
  // One row per request kind: the requests the terminal sends in turn, whether the profile has an
  // app folder, and what the service, terminal and log should show.
  struct Case {
    const char* name;
    std::vector<std::string> requests;
    bool app_folder;
    size_t service_requests;
    const char* sent_kind;  // field 2 of the first request at the service
    const char* app_id;     // field 4 there
    KeyCheck key;
    std::vector<std::string> lines;
  } cases[] = {
      {"partial",
       {Request("XDL", "P")},
       false,
       1,
       "XDL",
       "DEVAPP",
       KeyCheck::kNone,
       {"State=2, Exiting now as session is complete"}},
      {"full",
       {Request("XDL")},
       false,
       1,
       "XDL",
       "EFTAPP",
       KeyCheck::kGood,
       {"Successfully injected key file", "State=4, Exiting now as session is complete"}},
      {"contact",
       {Request("XCDL"), Request("XDL", "P")},
       false,
       2,
       "XCDL",
       "EFTAPP",
       KeyCheck::kGood,
       {"State=8, lTries=1, Waiting for terminal to reboot...",
        "State=2, Exiting now as session is complete"}},
      {"last contact",
       {Request("XCDLF")},
       false,
       1,
       "XCDL",
       "EFTAPP",
       KeyCheck::kGood,
       {"State=10, Exiting now as session is complete"}},
      {"pushed",
       {Request("XDL", "F", 400), Request("XDL", "P")},
       true,
       1,
       "XDL",
       "DEVAPP",
       KeyCheck::kNone,
       {"State=9, lTries=1, Waiting for terminal to reboot...",
        "State=2, Exiting now as session is complete"}},
  };
  // Only the "pushed" case points strTmsAppFolder here, and then the terminal must also receive
  // APP.OUT.
  WriteText(root_ / "app/download.txt", "SETGROUP.1\r\nAPP.OUT\r\n");
  WriteText(root_ / "app/APP.OUT", Data(1000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    terminal_options_.requests = c.requests;
    // The terminal sends two sync bytes before its request in each case.
    terminal_options_.syn_count = 2;
    // A packet of the relayed file is refused once and sent again.
    terminal_options_.nak_packet = c.key == KeyCheck::kNone ? 2 : 7;
    config_.bInjectPublicKeyFile = true;
    // Other cases clear the app folder so a previous case's setting never carries over.
    config_.strTmsAppFolder = c.app_folder ? root_ / "app" : "";
    ASSERT_EQ(Run(), 0) << protocol_.strErrorMessage();
    const auto requests = service_->Requests();
    ASSERT_EQ(requests.size(), c.service_requests);
    // The first request as the service got it, after the client patched the device's fields.
    const auto fields = Fields(requests[0]);
    ASSERT_EQ(fields.size(), 12u);
    EXPECT_EQ(fields[2], c.sent_kind);
    EXPECT_EQ(fields[4], c.app_id);
    // The device sent "DEVTID"; the service must see the profile's terminal id instead.
    EXPECT_EQ(fields[5], "T0001");
    // Fields 10 and 11 were empty in the device request; they carry the profile's release and
    // config titles set in the constructor.
    EXPECT_EQ(fields[10], "Rel 3");
    EXPECT_EQ(fields[11], "Cfg A");
    const auto files = terminal_->Files();
    EXPECT_EQ(files.at("fuel.csv"), Data(1300));
    if (c.app_folder) {
      EXPECT_EQ(files.at("APP.OUT"), Data(1000));
    }
    EXPECT_EQ(terminal_->LastKeyCheck(), c.key);
    for (const std::string& line : c.lines) EXPECT_EQ(Logged(line), 1) << line;
    // The bool is compared as 0 or 1: a reboot wait is logged once exactly when a second request
    // followed or files were pushed.
    EXPECT_EQ(Logged("Waiting for terminal to reboot"), c.service_requests > 1 || c.app_folder);
    ::unlink((root_.path() + "/log/TravokeClient.log").c_str());
  }
}

// An enquiry goes to the service with the profile's ids where it has them;
// its answer reaches the terminal, which restarts. An "E" answer ends the
// run; a device that never finishes ends it after seven passes.
TEST_F(PassThruTest, EnquiryExchange) {
  // The device's own ids are DEVTID and DEVAPP; the service must see the profile's T0001 and
  // EFTAPP in their places.
  const std::string enquiry = "3.9,1,Q,0,0,0,0,0,DEVTID,0,DEVAPP";
  terminal_options_.requests = {enquiry};
  service_options_.script = {DownloadAction::Packet("R,1,E,0,0,0,0,0,Unknown terminal,0,0")};
  // The "E" answer makes the run fail with the answer's text as its message.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(protocol_.lErrorCode(), kSessionFailedCode);
  EXPECT_EQ(protocol_.strErrorMessage(), "Unknown terminal");
  EXPECT_EQ(Logged("Session aborted by user"), 1);
  ASSERT_EQ(service_->Requests().size(), 1u);
  EXPECT_EQ(service_->Requests()[0], "3.9,1,Q,0,0,0,0,0,T0001,0,EFTAPP");
  // The service's answer is relayed unchanged as the last packet the terminal got.
  EXPECT_EQ(terminal_->Packets().back(), "R,1,E,0,0,0,0,0,Unknown terminal,0,0");
}

TEST_F(PassThruTest, EnquiryAnsweredEveryPassEndsAfterSevenPasses) {
  terminal_options_.requests = {"3.9,1,Q,0,0,0,0,0,DEVTID,0,DEVAPP"};
  // A short restart delay keeps seven passes quick.
  terminal_options_.restart_delay = std::chrono::milliseconds(20);
  service_options_.script = {DownloadAction::Packet("R,1,A,0,0,0,0,0,OK,0,0")};
  // With no application id in the profile the device's DEVAPP is passed on, while DEVTID is still
  // replaced by T0001.
  config_.strApplicationID.clear();
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(protocol_.lErrorCode(), kSessionFailedCode);
  EXPECT_EQ(protocol_.strErrorMessage(), "Device did not finish the session after 7 passes");
  // One enquiry reaches the service on each pass, so seven passes give seven requests.
  ASSERT_EQ(service_->Requests().size(), 7u);
  EXPECT_EQ(service_->Requests()[0], "3.9,1,Q,0,0,0,0,0,T0001,0,DEVAPP");
  EXPECT_EQ(Logged("State=5, lTries=7, Waiting for terminal to reboot..."), 1);
}

// A terminal at 115200 with the profile at 19200 and the search on: found,
// and written into the profile's file only.
TEST_F(PassThruTest, SearchFindsTheTerminalsSpeed) {
  // The terminal answers only at 115200 while the profile asks for 19200, so only the search can
  // find it.
  terminal_options_.baud_rate = 115200;
  terminal_options_.syn_count = 3;
  terminal_options_.requests = {Request("XDL", "P")};
  ASSERT_EQ(Run(), 0) << protocol_.strErrorMessage();
  // The terminal sent unreadable bytes while the client was still at the wrong speed.
  EXPECT_GT(terminal_->GarbageSent(), 0);

  // The speed found is written into the profile file, while the in-memory profile keeps 19200.
  EXPECT_NE(ReadText(root_ / "TravokeClient.ini").find("ClientBaudRate=115200"), std::string::npos);
  EXPECT_EQ(config_.lClientBaudRate, 19200);
  EXPECT_EQ(terminal_->Files().at("fuel.csv"), Data(1300));
}

// Without an answer at its speed: four windows, then the read's time-out;
// no restart wait. Search off keeps the speed; on, it alternates.
TEST_F(PassThruTest, NoRequestAfterFourWindows) {
  // With the search off every window stays at 19200. With it on, the speed alternates as
  // NextAutoBaudRate(true, ...) does from 19200.
  struct Case {
    bool auto_baud;
    bool garbage;
    std::vector<int> speeds;
  } cases[] = {{false, true, {19200, 19200, 19200, 19200, 19200}},
               {true, false, {19200, 115200, 19200, 115200, 19200}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auto_baud);
    // A fake clock for each case only, released when the case ends.
    platform::ScopedFakeClock clock;
    // At 9600 the terminal matches neither speed the client tries, so no request ever arrives.
    terminal_options_.baud_rate = 9600;
    terminal_options_.garbage_on_wrong_speed = c.garbage;
    terminal_options_.requests = {Request("XDL", "P")};
    config_.bAutoBaud = c.auto_baud;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(protocol_.lErrorCode(), kReadTimeoutCode);
    EXPECT_EQ(protocol_.strErrorMessage(), kReadTimeoutText);
    const std::string log = ReadText(root_ / "log/TravokeClient.log");
    std::vector<int> speeds;
    for (size_t at = log.find("BaudRate set @ "); at != std::string::npos;
         at = log.find("BaudRate set @ ", at + 1))
      speeds.push_back(std::stoi(log.substr(at + 15)));
    EXPECT_EQ(speeds, c.speeds);
    EXPECT_EQ(terminal_->GarbageSent() > 0, c.garbage);
    EXPECT_EQ(Logged("Waiting for terminal to reboot"), 0);
    EXPECT_TRUE(service_->Requests().empty());
    ::unlink((root_.path() + "/log/TravokeClient.log").c_str());
  }
}

// Static builders only, with no fixture. One config is reused and only the two upload fields
// change between cases.
TEST(PassThruRecordsTest, UploadRequestAuthorisationAndSpeeds) {
  TTravokeClientConfig config;
  struct Case {
    int type, files;
    const char* record;
  } cases[] = {{0, 0, "3.9,2,U,Q,0,0,,,D,"},
               {2, 3, "3.9,2,U,Q,0,0,,,F,"},
               {1, 3, "3.9,3,U,Q,0,0,,,U,3"},
               {1, 0, "3.9,3,U,Q,0,0,,,U,0"}};
  for (const Case& c : cases) {
    config.lPassThruType = c.type;
    config.lUploadFileType = c.files;
    EXPECT_EQ(TTravokeProtocol::BuildUploadRequest(config), c.record);
  }
  EXPECT_TRUE(TTravokeProtocol::IsUploadAuthorised("3.9,9,U,Q,0,0,0,0,A"));
  EXPECT_FALSE(TTravokeProtocol::IsUploadAuthorised("3.9,9,U,Q,0,0,0,0,N"));
  EXPECT_FALSE(TTravokeProtocol::IsUploadAuthorised("3.9,9,D,Q,0,0,0,0,A"));
  // Eight fields only, so the "A" is not in the ninth field the check reads.
  EXPECT_FALSE(TTravokeProtocol::IsUploadAuthorised("3.9,9,U,Q,0,0,0,A"));
  EXPECT_FALSE(TTravokeProtocol::IsUploadAuthorised(""));
  // Search on toggles 19200 and 115200 and sends any other speed to 19200; search off keeps the
  // speed as given.
  EXPECT_EQ(TTravokeProtocol::NextAutoBaudRate(true, 19200), 115200);
  EXPECT_EQ(TTravokeProtocol::NextAutoBaudRate(true, 115200), 19200);
  EXPECT_EQ(TTravokeProtocol::NextAutoBaudRate(true, 9600), 19200);
  EXPECT_EQ(TTravokeProtocol::NextAutoBaudRate(false, 9600), 9600);
}

// An authorised upload reaches the service byte for byte; a refusal ends
// the run with nothing relayed.
TEST_F(PassThruTest, Upload) {
  config_.lPassThruType = 1;
  config_.lUploadFileType = 3;
  terminal_options_.requests = {Request("XDL", "P")};
  terminal_options_.upload_answer = "3.9,9,U,Q,0,0,0,0,A";
  terminal_options_.upload_files = {{"trans.dat", Data(1300)}, {"app.log", "log\r\n"}};
  service_options_.receive_upload = true;
  ASSERT_EQ(Run(), 0) << protocol_.strErrorMessage();
  // The first thing the terminal receives is the upload request, built as in the records test for
  // type 1 and three files.
  EXPECT_EQ(terminal_->Packets().at(0), "3.9,3,U,Q,0,0,,,U,3");
  const auto uploaded = service_->UploadedFiles();
  EXPECT_EQ(uploaded.at("trans.dat"), Data(1300));
  EXPECT_EQ(uploaded.at("app.log"), "log\r\n");
  ASSERT_EQ(service_->Requests().size(), 1u);
  // The download request still reaches the service with its terminal id patched.
  EXPECT_EQ(Fields(service_->Requests()[0])[5], "T0001");
  EXPECT_EQ(Logged("State=3, Exiting now as session is complete"), 1);
}

TEST_F(PassThruTest, UploadRefused) {
  config_.lPassThruType = 1;
  terminal_options_.requests = {Request("XDL", "P")};
  terminal_options_.upload_answer = "3.9,9,U,Q,0,0,0,0,N";
  service_options_.receive_upload = true;
  EXPECT_EQ(Run(), 1);
  // A refused upload is reported as nothing to send, and no request is passed to the service.
  EXPECT_EQ(protocol_.lErrorCode(), kNothingToSendCode);
  EXPECT_EQ(protocol_.strErrorMessage(), kUploadRefusedText);
  EXPECT_TRUE(service_->Requests().empty());
}

// The key injection's failures and resumes; none of them fails the run.
TEST_F(PassThruTest, KeyInjection) {
  // Each row sets the key file's expiry, an optional resume point the terminal reports for a name,
  // a name whose group close the terminal refuses, the log line expected once, and the packets
  // expected from the open of qvpkey.csv.
  struct Case {
    const char* name;
    const char* expiry;
    const char* resume_name;
    uint32_t resume_offset;
    const char* nak_close_after;
    const char* line;
    std::vector<std::string> packets;  // from the open of qvpkey.csv; "" none
  } cases[] = {
      {"short expiry",
       "2030123",
       "",
       0,
       "",
       "Failed reading public key information from qvkeyfile.txt [",
       {}},
      {"resume beyond",
       "20301231",
       "qvpkey.csv",
       0xFFFF,
       "",
       "Successfully injected key file",
       {"open", "C"}},
      {"resume at 9",
       "20301231",
       "qvpkey.csv",
       9,
       "",
       "Successfully injected key file",
       {"open", "W9", "C"}},
      {"group close refused", "20301231", "", 0, "setgroup.15", "Failed injecting key file", {}},
  };
  // Injection is asked for in every case; each case must still deliver fuel.csv and return 0.
  config_.bInjectPublicKeyFile = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key file is rewritten per case, so a case never inherits the previous expiry.
    KeyFile(c.expiry);
    terminal_options_.requests = {Request("XDL")};
    terminal_options_.resume_name = c.resume_name;
    terminal_options_.resume_offset = c.resume_offset;
    terminal_options_.nak_close_after = c.nak_close_after;
    ASSERT_EQ(Run(), 0) << protocol_.strErrorMessage();
    EXPECT_EQ(Logged(c.line), 1);
    EXPECT_EQ(terminal_->Files().at("fuel.csv"), Data(1300));
    auto packets = PacketsFrom("qvpkey.csv");
    if (c.packets.empty()) {
      EXPECT_TRUE(packets.empty());
    } else {
      ASSERT_GE(packets.size(), c.packets.size());
      // Only the second packet's first letter is compared: a resume beyond the record goes
      // straight to "C", a resume at 9 writes first.
      EXPECT_EQ(packets[1].substr(0, 1), c.packets[1].substr(0, 1));
      if (c.packets[1] == "W9") {
        // Resuming at offset 9 sends the rest of the key record, from its tenth byte on.
        EXPECT_EQ(packets[1], sim::WriteBlockPacket(9, KeyRecord().substr(9)));
      }
      // The last expected packet of each row is the close.
      EXPECT_EQ(packets[c.packets.size() - 1], "C");
    }
    // With an unreadable key file the group for the key file is never opened.
    if (std::string(c.expiry).size() != 8) {
      EXPECT_TRUE(PacketsFrom("setgroup.15").empty());
    }
    ::unlink((root_.path() + "/log/TravokeClient.log").c_str());
  }
}

// A frame the service spoils is refused by the client and never reaches
// the terminal; the service's "U" fails the run.
TEST_F(PassThruTest, RelayRefusesSpoiledFramesAndReportsAFailedSession) {
  struct Case {
    std::vector<DownloadAction> script;
    int32_t result, code;
    std::string text;
  } cases[] = {
      {{DownloadAction::Packet("Mhello", true), DownloadAction::Packet("S")}, 0, 0, ""},
      {{DownloadAction::Packet("Mhello"), DownloadAction::Packet("U")},
       1,
       kSessionFailedCode,
       kDownloadFailedText},
  };
  for (const Case& c : cases) {
    // Labels each case by its expected result, 0 or 1.
    SCOPED_TRACE(c.result);
    terminal_options_.requests = {Request("XDL", "P")};
    service_options_.script = c.script;
    EXPECT_EQ(Run(), c.result);
    EXPECT_EQ(protocol_.lErrorCode(), c.code);
    EXPECT_EQ(protocol_.strErrorMessage(), c.text);
    const auto packets = terminal_->Packets();
    // "Mhello" reaches the terminal exactly once in both cases: in the first only its clean resend
    // gets through.
    EXPECT_EQ(std::count(packets.begin(), packets.end(), "Mhello"), 1);
    const auto transcript = terminal_->Transcript();
    // The terminal never had to refuse a packet, so no spoiled frame was passed on to it.
    EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "bad check: NAK"), 0);
    EXPECT_EQ(Logged("State=2, Exiting now as session is complete"), 1);
    ::unlink((root_.path() + "/log/TravokeClient.log").c_str());
  }
}

// The relay's log shows a set-password packet, in either case, as its
// type letter and asterisks, on both of its links.
TEST_F(PassThruTest, TheSetPasswordTextNeverReachesTheRelaysLog) {
  // Both packet logs are on so every relayed packet reaches the log, where the masking is checked.
  config_.bLogProcessingPackets = true;
  config_.bLogControlPackets = true;
  terminal_options_.requests = {Request("XDL", "P")};
  service_options_.script = {DownloadAction::Packet("pSecret-Word"),
                             DownloadAction::Packet("PSecret-Word2"),
                             DownloadAction::Packet("MShown"), DownloadAction::Packet("S")};
  ASSERT_EQ(Run(), 0) << protocol_.strErrorMessage();
  // Also covers "Secret-Word2", which contains this text.
  EXPECT_EQ(Logged("Secret-Word"), 0);
  // Each read from the service and each send to the terminal.
  EXPECT_EQ(Logged("p***********"), 2);
  // "Secret-Word2" has 12 characters, so its upper-case frame shows 12 asterisks after the letter.
  EXPECT_EQ(Logged("P************"), 2);
  EXPECT_EQ(Logged("MShown"), 2);
}

TEST_F(PassThruTest, CancelledBeforeTheRequest) {
  terminal_options_.requests = {Request("XDL", "P")};
  // Set before the session starts, so it stops before any request is read.
  protocol_.bCancelComms = true;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(protocol_.lErrorCode(), kAbortedCode);
  EXPECT_EQ(protocol_.strErrorMessage(), kAbortedText);
  EXPECT_EQ(Logged("Session aborted by user"), 1);
}

// The cancel flag, set (from the service's thread) once the request has
// reached the service, stops the relay before its next packet.
TEST_F(PassThruTest, CancelDuringTheRelay) {
  terminal_options_.requests = {Request("XDL", "P")};
  service_sink_ = [this](const std::string& line) {
    // rfind with position 0 tests for a prefix: only transcript lines starting with "request" set
    // the flag.
    if (line.rfind("request", 0) == 0) protocol_.bCancelComms = true;
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(protocol_.lErrorCode(), kAbortedCode);
  EXPECT_EQ(protocol_.strErrorMessage(), kAbortedText);
  EXPECT_EQ(Logged("Session aborted by user"), 1);
  EXPECT_EQ(service_->Requests().size(), 1u);
  // The relay stopped before the served file's packets reached the terminal.
  EXPECT_EQ(terminal_->Files().count("fuel.csv"), 0u);
}

}  // namespace
}  // namespace travoke
