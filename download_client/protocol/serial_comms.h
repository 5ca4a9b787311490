// TSerialComms: a download link's channel over a COM port, with a Verifone
// PIN entry device (or a serial download server) at the other end. The port
// is opened exclusively: a second program on the same port is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/connection_info.h"
#include "common/serial/tserial.h"
#include "download_client/protocol/download_channel.h"
#include "platform/clock.h"

namespace travoke {

class TSerialComms final : public DownloadChannel {
 public:
  static constexpr const char* kClassName = "TSerialComms";
  // The settings text and the attempt that opened the port.
  static constexpr const char* kConnectedFormat = "Connected to {} ,Connection Attempt={}";
  static constexpr const char* kSettingsFormat = common::kSerialSettingsFormat;
  static constexpr const char* kClosedText = "Connection Closed";
  // Between two attempts to open the port.
  static constexpr platform::Millis kOpenRetryPause{250};
  // Writes go out in chunks, paced for the device.
  static constexpr int32_t kChunkSize = 1000;
  static constexpr int32_t kChunkPauseMillis = 10;

  TSerialComms() = default;
  ~TSerialComms() override = default;
  TSerialComms(const TSerialComms&) = delete;
  TSerialComms& operator=(const TSerialComms&) = delete;

  int32_t Connect(std::shared_ptr<common::TConnectionInfo> oConnInfo,
                  std::shared_ptr<common::TQVClientLog> olog) override;
  // Gives the open port all the line settings of `oConnInfo` (kept).
  void ConfigureComPort(std::shared_ptr<common::TConnectionInfo> oConnInfo);
  // Gives the open port the baud rate of `oConnInfo` alone.
  void SetBaudRate(const std::shared_ptr<common::TConnectionInfo>& oConnInfo);
  int32_t Disconnect() override;
  int32_t WriteData(const std::string& strData) override;

  // "Port=COM3, BaudRate=19200, Parity=None ,Databits=8 ,Stopbit=1 ,Flowcontrol=None"
  static std::string SettingsText(const common::TConnectionInfo& info);

 protected:
  const char* ClassName() const override { return kClassName; }
  int32_t ReadFromLine(std::string& bytes) override;
  int32_t ReadByteFromLine(std::string& byte) override;

 private:
  common::TSerial& Serial();
  void CopyPortError(int32_t code);
  void Release();

  std::unique_ptr<common::TSerial> serial_;
  bool connected_ = false;
};

}  // namespace travoke
