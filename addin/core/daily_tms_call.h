// The daily TMS call (module CreditCardCommon): the transaction hooks run it
// in their housekeeping, so the TMS call's script starts at most once a
// calendar day, on the first hook call of the day that reaches it.
#pragma once

namespace ccaddin::CreditCardCommon {

// With the setting bDailyTmsCall on, starts the script in
// strConfigFileLocation (TTmsCall::DoTmsCall) when strLastTmsCallDate is
// empty or its first eight characters, read as a number (0 when they are
// not one), are before today's local date YYYYMMDD; once it runs, stores
// the date and time in the registry (LastTmsCallDate). A script that could
// not be started stores no date, and its reason goes to the add-in log.
// The settings copies are not changed; the next hook call reads the date
// again. Silent.
void CheckDailyTmsCall();

}  // namespace ccaddin::CreditCardCommon
