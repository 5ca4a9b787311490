// An OPOS printer control for tests: it records every call in order and
// answers the codes that the test sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "addin/receipts/opos_pos_printer.h"

namespace ccaddin::receipt_testing {

using Calls = std::vector<std::string>;

class RecordingPrinterControl final : public OposPrinterControl {
 public:
  int32_t Open(const std::string& strDeviceName) override {
    return Answer("Open(" + strDeviceName + ")", open_code);
  }
  bool Claimed() const override {
    calls.push_back("Claimed");
    return claimed_;
  }
  int32_t ClaimDevice(int32_t lTimeoutMillis) override {
    const int32_t code = Answer("ClaimDevice(" + std::to_string(lTimeoutMillis) + ")", claim_code);
    claimed_ = code == OPOS_SUCCESS;
    return code;
  }
  bool DeviceEnabled() const override {
    calls.push_back("DeviceEnabled");
    return enabled_;
  }
  int32_t DeviceEnabled(bool bEnabled) override {
    enabled_ = bEnabled;
    return Answer(std::string("DeviceEnabled=") + (bEnabled ? "true" : "false"), OPOS_SUCCESS);
  }
  int32_t PrintNormal(int32_t lStation, std::string_view strData) override {
    printed += strData;
    return Answer("PrintNormal(" + std::to_string(lStation) + ")", print_code);
  }
  int32_t CutPaper(int32_t lPercentage) override {
    return Answer("CutPaper(" + std::to_string(lPercentage) + ")", OPOS_SUCCESS);
  }
  int32_t ReleaseDevice() override {
    claimed_ = false;
    return Answer("ReleaseDevice", OPOS_SUCCESS);
  }
  int32_t Close() override { return Answer("Close", OPOS_SUCCESS); }

  int32_t open_code = OPOS_SUCCESS;
  int32_t claim_code = OPOS_SUCCESS;
  int32_t print_code = OPOS_SUCCESS;
  mutable Calls calls;
  std::string printed;

 private:
  int32_t Answer(std::string call, int32_t code) {
    calls.push_back(std::move(call));
    return code;
  }
  bool claimed_ = false;
  bool enabled_ = false;
};

}  // namespace ccaddin::receipt_testing
