/*
 * Builds a triple from three C strings or three TStrings and compares two triples field by field,
 * equal only when all three fields match.
 */
#include "crypto_bridge/libcommon/tstringtriple.h"

namespace vanticrypt {

TStringTriple::TStringTriple(const char* first, const char* second, const char* third)
    : first(first), second(second), third(third) {}

TStringTriple::TStringTriple(const TString& first, const TString& second, const TString& third)
    : first(first), second(second), third(third) {}

bool TStringTriple::operator==(const TStringTriple& other) const {
  return first == other.first && second == other.second && third == other.third;
}

}  // namespace vanticrypt
