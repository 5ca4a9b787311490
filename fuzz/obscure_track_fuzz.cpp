// Track masking on arbitrary text: the masked text keeps the input's length
// and never holds a run of 13 or more digits (a card number in the clear).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/cards/obscure_track_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string out;
  qvclient::TObscureTrackData().ObscureTrackData(in, out);
  if (out.size() != in.size()) std::abort();
  size_t run = 0;
  for (char c : out) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run >= 13) std::abort();
  }
  return 0;
}
