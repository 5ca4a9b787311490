// Test helpers of the download client's shell: a TravokeClient.ini with one
// profile for a session against the simulated download service, and the
// SHA-256 that lets a downloaded script run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/temp_folder.h"

namespace travoke::shelltest {

// Writes `root`/TravokeClient.ini: profile 1, mode 0, against 127.0.0.1:`port`
// (serial side COM7), working folder `root`/work, log `root`/log; `extra`
// lines replace or join the profile's, `after` follows as further sections.
inline void WriteTestProfile(const std::string& root, int port,
                             const std::vector<std::string>& extra = {},
                             const std::vector<std::string>& after = {}) {
  std::vector<std::string> lines = {"[GENERAL]",
                                    "Profilecount=1",
                                    "[PROFILE_1]",
                                    "ProfileName=Till",
                                    "Mode=0",
                                    "WorkingFolder=" + root + "/work",
                                    "PlatformName=VX520",
                                    "DownloadType=F",
                                    "ApplicationID=EFTAPP",
                                    "TerminalID=OLD1",
                                    "EpromID=EP7",
                                    "BlockSize=512",
                                    "MemorySize=4096",
                                    "PTID=PT42",
                                    "LogFilePath=" + root + "/log",
                                    "LogFileName=TravokeClient.log",
                                    "LoggingEnabled=TRUE",
                                    "ServerIPAddress1=127.0.0.1",
                                    "ServerPortNo1=" + std::to_string(port),
                                    "ServerComPort=7",
                                    "ClientComPort=5",
                                    "ServerBaudRate=115200",
                                    "ServerParity=N",
                                    "ServerDatabits=8",
                                    "ServerStopbit=1",
                                    "ServerConnectTimeout=1",
                                    "ConnectAttempts=1",
                                    "ReadPacketAttempts=2",
                                    "SendPacketAttempts=3",
                                    "CharTimeout=2",
                                    "ReadPacketTimeout=2"};
  for (const std::string& line : extra) {
    const std::string key = line.substr(0, line.find('=') + 1);
    auto same = std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(key, 0) == 0; });
    if (same != lines.end())
      *same = line;
    else
      lines.push_back(line);
  }
  lines.insert(lines.end(), after.begin(), after.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  testsupport::WriteText(root + "/TravokeClient.ini", text);
}

// The SHA-256 of `text` in hex, by sha256sum (written beside `scratch`).
inline std::string Sha256Of(const std::string& text, const std::string& scratch) {
  testsupport::WriteText(scratch, text);
  platform::Process sum;
  platform::ProcessOptions options;
  options.capture_output = true;
  EXPECT_TRUE(sum.Start({"sha256sum", scratch}, options).ok());
  sum.Wait(platform::Deadline::In(platform::Millis(10000)));
  return sum.Output().substr(0, 64);
}

}  // namespace travoke::shelltest
