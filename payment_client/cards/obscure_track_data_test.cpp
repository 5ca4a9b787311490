/*
 * Checks ObscureTrackData against golden input and output pairs. The cases cover sentinel
 * placement, card-number lengths, cut-off tracks and text around the track. Each output is also
 * checked to have the same length as its input.
 */
#include "payment_client/cards/obscure_track_data.h"

#include <gtest/gtest.h>

#include <string>

namespace qvclient {
namespace {

// One golden case: the input, the expected masked output, and a reason that is printed when the
// case fails.
struct MaskCase {
  const char* in;
  const char* out;
  const char* why;
};

// The masked text keeps the input's length; no clear card number or
// discretionary data survives.
constexpr MaskCase kMaskCases[] = {
    {"", "", "empty input"},
    {";4111111111111111=25121011234567890?", ";411111******1111=2512101**********?",
     "both sentinels"},
    {"4111111111111111=2512101123", "411111******1111=2512101***", "no sentinels"},
    {";4111111111111111=2512?", ";411111******1111=2512?", "short data keeps all it has"},
    {";4111111111=2512101?", ";**********=2512101?", "ten-character card number"},
    {";41111111111=2512101?", ";411111*1111=2512101?", "eleven-character card number"},
    {"4111111111111111;4111111111111111=2512101999?5500000000000004",
     "411111******1111;411111******1111=2512101***?550000******0004",
     "card numbers before and after the track"},
    {"ab 12345 ;x", "ab 12345 ;x", "short digit runs around a sentinel stay"},
    {"card 4111111111111111 ok", "card 411111******1111 ok", "neither ';' nor '='"},
    {";4111111111111111?", ";411111******1111?", "sentinels without '='"},
    {"abc;4111111111111111=2512101123", "abc;411111******1111=2512101***",
     "start sentinel without end sentinel"},
    {"4111111111111111=2512101123;", "411111******1111=2512101****", "';' as last character"},
    {"4111111111111111=25121011234;abc", "411111******1111=2512101********",
     "'=' only before a cut-off track"},
    {"x;4111111111111111", "x;411111******1111", "cut-off track without '='"},
    {"=", "=", "separator alone"},
};

TEST(ObscureTrackDataTest, GoldenStrings) {
  TObscureTrackData masker;
  for (const auto& c : kMaskCases) {
    // Starts non-empty, so the empty-input case shows that the output is cleared rather than left
    // as it was.
    std::string out = "stale";
    masker.ObscureTrackData(c.in, out);
    EXPECT_EQ(out, c.out) << c.why;
    // Holds even for the cut-off cases, where stars replace the discretionary data one for one.
    EXPECT_EQ(out.size(), std::string(c.in).size()) << c.why;
  }
}

}  // namespace
}  // namespace qvclient
