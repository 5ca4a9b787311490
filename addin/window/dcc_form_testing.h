// Test helper of the currency-conversion dialog: an offer in the shared
// state as the transaction window leaves it before the show.
#pragma once

#include <string>

#include "addin/core/addin_state.h"

namespace ccaddin::fakes {

// 100.00 GBP (Pound Sterling) offered as 112.50 EUR (Euro) at 1.1234, with
// `narrative`; the base exponent 2; bDccAccepted True, so that a load that
// does not clear it shows.
inline void ExampleOffer(const std::string& narrative) {
  CreditCardCommon::Settings().lBaseCurrencyExponent = 2;
  AddinState& s = CreditCardCommon::State();
  s.strDccExchangeRate = "1.1234";
  s.strDccForeignAmount = "11250";
  s.lDccForeignCurrencyExponent = 2;
  s.strDccForeignCurrencyCode = "EUR";
  s.strDccForeignCurrencyName = "Euro";
  s.strDccBaseAmount = "10000";
  s.strDccBaseCurrencyCode = "GBP";
  s.strDccBaseCurrencyName = "Pound Sterling";
  s.strDccNarrative = narrative;
  s.bDccAccepted = true;
}

}  // namespace ccaddin::fakes
