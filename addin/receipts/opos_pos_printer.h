// The OPOS POS printer control as the add-in drives it, and OposPosPrinter,
// our stand-in for the control: an ESC/POS printer reached by its device
// name through the platform's printer map (platform/pos_printer_device.h).
// The caller owns the control (the payment window places one) and hands
// it to the printing code.
//
// Every method answers an OPOS result code (OPOS_SUCCESS or an error).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pos_printer_device.h"

namespace ccaddin {

// OPOS result codes.
inline constexpr int32_t OPOS_SUCCESS = 0;
inline constexpr int32_t OPOS_E_CLOSED = 101;
inline constexpr int32_t OPOS_E_CLAIMED = 102;
inline constexpr int32_t OPOS_E_NOTCLAIMED = 103;
inline constexpr int32_t OPOS_E_DISABLED = 105;
inline constexpr int32_t OPOS_E_ILLEGAL = 106;
inline constexpr int32_t OPOS_E_NOHARDWARE = 107;
inline constexpr int32_t OPOS_E_NOEXIST = 109;
inline constexpr int32_t OPOS_E_FAILURE = 111;
inline constexpr int32_t OPOS_E_TIMEOUT = 112;

// The receipt station of PrintNormal.
inline constexpr int32_t PTR_S_RECEIPT = 2;

class OposPrinterControl {
 public:
  virtual ~OposPrinterControl() = default;
  // Opens the device `strDeviceName` (its service, not the printer yet).
  virtual int32_t Open(const std::string& strDeviceName) = 0;
  virtual bool Claimed() const = 0;
  // Takes the printer for this control, waiting at most `lTimeoutMillis`.
  virtual int32_t ClaimDevice(int32_t lTimeoutMillis) = 0;
  virtual bool DeviceEnabled() const = 0;
  virtual int32_t DeviceEnabled(bool bEnabled) = 0;
  virtual int32_t PrintNormal(int32_t lStation, std::string_view strData) = 0;
  virtual int32_t CutPaper(int32_t lPercentage) = 0;
  virtual int32_t ReleaseDevice() = 0;
  virtual int32_t Close() = 0;
};

// Open maps the device name to its target; ClaimDevice holds the printer
// exclusively within the time-out (OPOS_E_TIMEOUT while another holds it);
// PrintNormal on the receipt station sends the text as it is; CutPaper(100)
// sends the full cut (1D 56 00), the only cut it knows. The claim is let go
// by ReleaseDevice, Close or the control's end.
class OposPosPrinter final : public OposPrinterControl {
 public:
  static constexpr std::string_view kFullCut{"\x1D\x56\x00", 3};

  int32_t Open(const std::string& strDeviceName) override;
  bool Claimed() const override { return device_.Claimed(); }
  int32_t ClaimDevice(int32_t lTimeoutMillis) override;
  bool DeviceEnabled() const override { return enabled_; }
  int32_t DeviceEnabled(bool bEnabled) override;
  int32_t PrintNormal(int32_t lStation, std::string_view strData) override;
  int32_t CutPaper(int32_t lPercentage) override;
  int32_t ReleaseDevice() override;
  int32_t Close() override;

  // What the last failing call said (the platform's reason).
  const std::string& LastFailure() const { return last_failure_; }

 private:
  int32_t Send(std::string_view data);
  int32_t Failed(int32_t code, const platform::Status& status);

  bool open_ = false;
  platform::PosPrinterAddress address_;
  platform::PosPrinterDevice device_;
  bool enabled_ = false;
  std::string last_failure_;
};

}  // namespace ccaddin
