// The switch's answer to a login: any payload gives one of the login
// responses, and an error response carries one of the parser's own codes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/operations/qvclient_login.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvclient::QVClientLogin login;
  const qvclient::QVLOGIN_LOGINRESPONSE response = login.BreakOutPayLoad(text);
  if (response < qvclient::QVLOGIN_LR_ERROR || response > qvclient::QVLOGIN_LR_ALREADYLOGGEDIN)
    std::abort();
  if (response == qvclient::QVLOGIN_LR_ERROR) {
    const int32_t code = login.lErrorCode();
    if (code != 30038 && code != 30039 && code != 30040 && code != 30000) std::abort();
  }
  for (int32_t p = -1; p <= 31; ++p)
    login.ClientPrivilege(static_cast<qvclient::QVLOGIN_PRIVILEGES>(p));
  return 0;
}
