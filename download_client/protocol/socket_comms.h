// TSocketComms: a download link's channel over TCP, to the switch's download
// service or to a device reached over TCP/IP. Up to three addresses: the
// connection attempts take them in turn (1, 2, 3, 1, ...), an empty second
// or third address standing for the first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/tsocket.h"
#include "download_client/protocol/download_channel.h"

namespace travoke {

class TSocketComms final : public DownloadChannel {
 public:
  static constexpr const char* kClassName = "TSocketComms";
  static constexpr const char* kAttemptingFormat =
      "Attempting connection to {}, Port {}, Connection attempt {}";
  static constexpr const char* kConnectedFormat = "Connected to {}, Port {}, Socket {}";
  static constexpr const char* kClosedFormat = "Connection Closed, Socket {} Destroyed";
  // A failed write: the socket's message and the data.
  static constexpr const char* kWriteFailedFormat = "{} Data={}";

  TSocketComms() = default;
  ~TSocketComms() override;
  TSocketComms(const TSocketComms&) = delete;
  TSocketComms& operator=(const TSocketComms&) = delete;

  int32_t Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo,
                  std::shared_ptr<common::TQVClientLog> olog) override;
  int32_t Disconnect() override;
  int32_t WriteData(const std::string& strData) override;

 protected:
  const char* ClassName() const override { return kClassName; }
  int32_t ReadFromLine(std::string& bytes) override;
  int32_t ReadByteFromLine(std::string& byte) override;

 private:
  common::TSocket& Socket();
  void CopySocketError();

  std::unique_ptr<common::TSocket> socket_;
  int32_t socket_number_ = -1;
  bool connected_ = false;
};

}  // namespace travoke
