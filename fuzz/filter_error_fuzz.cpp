// The error filter file "FilterError.ini", written by a person: any file
// and any error code give a filtered code and text and a retry answer,
// never a crash. The retry answer, taken from one pass over the section,
// is the one the loop over RetryError1 to RetryError<NumRetryErrors> gives,
// key by key, wherever that loop is short enough to run.
//
// Input: the file, a NUL, the error code's text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/mervasco_string.h"
#include "fuzz/fuzz_support.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "platform/ini_profile.h"

namespace {

using common::MervascoString::SafeCLng;

// Hundreds with halves to the even one, by floating point.
int64_t Rounded(int32_t code) {
  const double q = code / 100.0;
  const double floor = static_cast<double>(static_cast<int64_t>(q >= 0 ? q : q - 1));
  const double diff = q - floor;
  int64_t r = static_cast<int64_t>(floor);
  if (diff > 0.5 || (diff == 0.5 && r % 2 != 0)) ++r;
  return r;
}

// The loop the file describes, one read for each key.
bool RetryByLoop(const platform::IniSnapshot& file, int32_t code) {
  const int32_t n = SafeCLng(file.GetString("RETRY ERRORS", "NumRetryErrors", "", 10000));
  for (int32_t i = 1; i <= n; ++i) {
    const std::string key = "RetryError" + std::to_string(i);
    if (Rounded(SafeCLng(file.GetString("RETRY ERRORS", key, "", 10000))) == Rounded(code))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::SplitInput(data, size, 2);
  const int32_t code = SafeCLng(parts[1]);
  const platform::IniSnapshot file(parts[0]);
  const bool retry = qvclient::QVClient::IsRetryErrorIn(file, code);
  if (SafeCLng(file.GetString("RETRY ERRORS", "NumRetryErrors", "", 10000)) <= 4096)
    fuzz::Expect(retry == RetryByLoop(file, code), "one pass answers as the loop");

  fuzz::WriteScratchFile("FilterError.ini", parts[0]);
  auto& state = qvclient::QVClient::State();
  state.oParms = std::make_unique<qvclient::QVClientParms>();
  state.oParms->bFilterErrors = true;
  state.oParms->strFilterErrorFilePath = fuzz::ScratchFolder();
  fuzz::Expect(qvclient::QVClient::gIsRetryError(code) == retry, "the file's own answer");
  int32_t code_out = 0;
  std::string text_out;
  qvclient::QVClient::gFilterError(code, "switch text", code_out, text_out);
  fuzz::Expect(code_out == code || code_out == 99999, "the code, or a server error");
  (void)qvclient::QVClient::gRetryDeclinedLogin();
  (void)qvclient::QVClient::gLoginOnRetry();
  state.oParms.reset();
  return 0;
}
