// TSerial: one COM port, opened from a connection settings object, written
// whole or in paced chunks, read with time-outs. The payment client (and the
// add-in's receipt printer) and the download client use it with different
// time-outs and a different Initialise; the caller chooses its copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/connection_info.h"
#include "platform/serial_port.h"

namespace common {

enum class SerialCopy {
  kPaymentClient,   // Initialise always marks the port not open; 1000 ms reads
  kDownloadClient,  // Initialise marks it only when asked; 10 ms reads
};

// The line settings that the codes of `info` stand for, at `baud_rate`.
platform::SerialLineSettings SerialLineSettingsFrom(const TConnectionInfo& info, int32_t baud_rate);

// The settings as the links' connection lines show them (a code outside
// its list shows as nothing):
// "Port=COM1, BaudRate=9600, Parity=None ,Databits=8 ,Stopbit=1 ,Flowcontrol=None"
inline constexpr const char* kSerialSettingsFormat =
    "Port={}, BaudRate={}, Parity={} ,Databits={} ,Stopbit={} ,Flowcontrol={}";
std::string SerialSettingsText(const TConnectionInfo& info);

class TSerial {
 public:
  static constexpr const char* kClassName = "TSerialComms";
  static constexpr const char* kAlreadyOpenText = "COM Port is already opened";
  static constexpr const char* kOpenFailedFormat = "Failed opening COM Port {}";
  static constexpr const char* kCloseFailedText = "Failed closing COM Port";
  static constexpr const char* kPortClosedText = "Port closed";
  static constexpr const char* kEmptyBufferText = "Empty buffer passed. No data to write";
  static constexpr const char* kWriteFailedText = "Failed writing data to the opened port";
  static constexpr const char* kBadCountText = "Number of bytes to read must be greater than 0";
  static constexpr const char* kReadFailedText = "Failed reading data from the opened port";
  static constexpr const char* kGetSettingsFailedText =
      "Failed retrieving DCB settings for opened port";
  static constexpr const char* kSetSettingsFailedText =
      "Failed setting opened port with DCB settings";
  // A setting that Linux cannot express, with the reason.
  static constexpr const char* kSettingRefusedFormat =
      "Failed setting opened port with DCB settings: {}";
  static constexpr const char* kTimeoutsFailedText = "Failed setting serial timeout values";
  // Ports numbered above 9 open under this prefix.
  static constexpr const char* kLongNamePrefix = "\\\\.\\";

  // Milliseconds.
  struct Timeouts {
    int32_t read_interval, read_total_per_byte, read_total_constant, write_total_per_byte,
        write_total_constant;
  };
  static constexpr Timeouts kPaymentClientTimeouts{1000, 0, 1000, 0, 1000};
  static constexpr Timeouts kDownloadClientTimeouts{10, 0, 10, 0, 1000};

  explicit TSerial(SerialCopy copy = SerialCopy::kPaymentClient);
  ~TSerial();
  TSerial(const TSerial&) = delete;
  TSerial& operator=(const TSerial&) = delete;

  // Keeps the settings object (read again at every configuration). The
  // payment client's copy always marks the port not open; the download
  // client's only with `bMarkNotOpen`. 0, or 1 on an unexpected failure.
  int32_t Initialise(std::shared_ptr<TConnectionInfo> oConnInfo, bool bMarkNotOpen = true);
  int32_t Connect();     // 0 opened, 1 failed
  int32_t Disconnect();  // 0 closed, 1 failed or not open
  int32_t Configure();   // 0 configured, 1 failed
  // Bytes written, or -1.
  int32_t WriteData(const std::string& strData, bool bSendChunks, int32_t lChunkSize,
                    int32_t lPauseMillis);
  // Bytes read (0 when nothing came), or -1.
  int32_t ReadData(std::string& strData, int32_t lBytes);
  // As ReadData, but once the first byte is there it takes what else is
  // waiting, at most `lBytes` in all, without waiting for more: the read
  // time-out bounds only the wait for the first byte.
  int32_t ReadWaiting(std::string& strData, int32_t lBytes);
  void ClearInputBuffer();
  void ClearOutputBuffer();
  // Re-applies the line settings at `lBaudRate`. 0, or 1 with the error
  // properties set.
  int32_t SetBaudRate(int32_t lBaudRate);

  int32_t lErrorCode() const { return error_code_; }
  const std::string& strErrorMessage() const { return error_message_; }
  bool IsOpen() const { return port_.IsOpen(); }
  // The device name a port name opens under.
  static std::string DeviceName(const std::string& strComPort);

 private:
  int32_t SetPortInfoSettings(int32_t baud_rate);
  int32_t SetSerialTimeouts();
  int32_t Receive(const char* method, std::string& strData, int32_t lBytes, bool waiting_only);
  void SetPlatformError(int error, std::string text);
  const TConnectionInfo& Info() const;
  template <typename Result, typename Body>
  Result Boundary(const char* method, Result failure, Body&& body);

  SerialCopy copy_;
  std::shared_ptr<TConnectionInfo> info_;
  platform::SerialPort port_;
  Timeouts timeouts_;
  int32_t error_code_ = 0;
  std::string error_message_;
};

}  // namespace common
