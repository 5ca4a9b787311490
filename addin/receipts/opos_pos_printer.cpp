/*
 * Implements OposPosPrinter over platform::PosPrinterDevice. Open resolves the device name to a
 * printer address, ClaimDevice takes the device, and DeviceEnabled sets a flag. PrintNormal and
 * CutPaper both go through Send, which writes to the device. Calls must follow that order: Send
 * answers OPOS_E_CLOSED, OPOS_E_NOTCLAIMED or OPOS_E_DISABLED when a step is missing. Failures
 * that carry a platform status store its text through Failed; order and argument errors return a
 * code without changing last_failure_.
 */
#include "addin/receipts/opos_pos_printer.h"

#include <algorithm>
#include <cerrno>

namespace ccaddin {
namespace {

// How long a write to the printer may take.
constexpr platform::Millis kWriteTimeout{30000};
// CutPaper accepts only this percentage; any other value answers OPOS_E_ILLEGAL.
constexpr int32_t kFullCutPercentage = 100;

}  // namespace

// Keeps the platform's reason for LastFailure and passes the OPOS code through to the caller.
int32_t OposPosPrinter::Failed(int32_t code, const platform::Status& status) {
  last_failure_ = status.ToString();
  return code;
}

int32_t OposPosPrinter::Open(const std::string& strDeviceName) {
  // A second Open without Close is refused and keeps the first address.
  if (open_) return OPOS_E_ILLEGAL;
  const std::string target = platform::PosPrinterTarget(strDeviceName);
  // A device name with no target in the printer map fails as OPOS_E_NOEXIST with an ENOENT status.
  if (target.empty())
    return Failed(OPOS_E_NOEXIST,
                  platform::Status::PosixError("no printer is mapped to " + strDeviceName, ENOENT));
  const platform::Result<platform::PosPrinterAddress> address =
      platform::ParsePosPrinterTarget(target);
  if (!address.ok()) return Failed(OPOS_E_NOEXIST, address.status());
  address_ = *address;
  // open_ is set only once the target has parsed, so a failed Open leaves the control closed.
  open_ = true;
  return OPOS_SUCCESS;
}

int32_t OposPosPrinter::ClaimDevice(int32_t lTimeoutMillis) {
  if (!open_) return OPOS_E_CLOSED;
  // Claiming again while claimed succeeds without touching the device.
  if (Claimed()) return OPOS_SUCCESS;
  const platform::Status s = device_.Claim(
      address_, platform::Deadline::In(platform::Millis(std::max<int32_t>(lTimeoutMillis, 0))));
  if (s.ok()) return OPOS_SUCCESS;
  // Only ETIMEDOUT maps to OPOS_E_TIMEOUT; any other claim failure reads as OPOS_E_NOHARDWARE.
  return Failed(s.code() == ETIMEDOUT ? OPOS_E_TIMEOUT : OPOS_E_NOHARDWARE, s);
}

int32_t OposPosPrinter::DeviceEnabled(bool bEnabled) {
  if (!open_) return OPOS_E_CLOSED;
  if (!Claimed()) return OPOS_E_NOTCLAIMED;
  enabled_ = bEnabled;
  return OPOS_SUCCESS;
}

int32_t OposPosPrinter::Send(std::string_view data) {
  if (!open_) return OPOS_E_CLOSED;
  if (!Claimed()) return OPOS_E_NOTCLAIMED;
  if (!enabled_) return OPOS_E_DISABLED;
  // Each write may take up to 30 seconds before it fails as OPOS_E_FAILURE.
  const platform::Status s = device_.Write(data, platform::Deadline::In(kWriteTimeout));
  return s.ok() ? OPOS_SUCCESS : Failed(OPOS_E_FAILURE, s);
}

int32_t OposPosPrinter::PrintNormal(int32_t lStation, std::string_view strData) {
  if (lStation != PTR_S_RECEIPT) return OPOS_E_ILLEGAL;
  return Send(strData);
}

int32_t OposPosPrinter::CutPaper(int32_t lPercentage) {
  if (lPercentage != kFullCutPercentage) return OPOS_E_ILLEGAL;
  return Send(kFullCut);
}

int32_t OposPosPrinter::ReleaseDevice() {
  if (!open_) return OPOS_E_CLOSED;
  if (!Claimed()) return OPOS_E_NOTCLAIMED;
  device_.Release();
  // Releasing also disables, so the next claim must enable again before printing.
  enabled_ = false;
  return OPOS_SUCCESS;
}

int32_t OposPosPrinter::Close() {
  if (!open_) return OPOS_E_CLOSED;
  // Close releases the device whether or not it was claimed and resets all state.
  device_.Release();
  enabled_ = false;
  open_ = false;
  return OPOS_SUCCESS;
}

}  // namespace ccaddin
