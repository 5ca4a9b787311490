// TStringTriple: three strings held in order, equal when all three are.
#pragma once

#include "crypto_bridge/libcommon/tstring.h"

namespace vanticrypt {

class TStringTriple {
 public:
  TStringTriple() = default;
  TStringTriple(const char* first, const char* second, const char* third);
  TStringTriple(const TString& first, const TString& second, const TString& third);

  bool operator==(const TStringTriple& other) const;
  bool operator!=(const TStringTriple& other) const { return !(*this == other); }

  TString first;
  TString second;
  TString third;
};

}  // namespace vanticrypt
