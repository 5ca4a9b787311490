// For tests: the one recording log sink (LogRecorder) lives in
// test_log_recorder.h; this name is kept for the tests that include it.
#pragma once

#include "crypto_bridge/libcommon/test_log_recorder.h"
