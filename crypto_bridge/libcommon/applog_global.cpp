// The process-wide application log of the crypto bridge library. Linked as
// an object into the shared library, so that the log exists from the moment
// the library is loaded until it is unloaded; an empty log file is deleted
// then.
#include "crypto_bridge/libcommon/tapplog.h"

namespace vanticrypt {
namespace {

class GlobalAppLog {
 public:
  GlobalAppLog() { SetAppLogSink(&log_); }
  ~GlobalAppLog() { SetAppLogSink(nullptr); }
  GlobalAppLog(const GlobalAppLog&) = delete;
  GlobalAppLog& operator=(const GlobalAppLog&) = delete;

 private:
  TAppLog log_;
};

GlobalAppLog g_app_log;

}  // namespace
}  // namespace vanticrypt
