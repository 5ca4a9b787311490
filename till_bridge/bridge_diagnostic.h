// The bridge program's diagnostics: one line each on standard error,
// "halcyraeftapp: <line>", never a card number or a receipt's text.
#pragma once

#include <string>

namespace halcyra {

inline constexpr char kProgramName[] = "halcyraeftapp";

// One diagnostic line on standard error: "halcyraeftapp: <line>".
void BridgeDiagnostic(const std::string& line);

}  // namespace halcyra
