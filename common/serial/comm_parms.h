// The serial-line parameter lists of the configuration files and dialogs:
// ports, baud rates, parities, data bits, stop bits, dial types and flow
// control. CommParms fills any list with them, checks values against them
// and converts between a parameter's text and its number. It has no state.
//
// Flow control here is numbered 0 none, 1 XON/XOFF, 2 hardware, as in the
// configuration files; TConnectionInfo numbers it differently and the code
// that fills one translates.
//
// Every method catches its own failures and then gives its default; nothing
// is reported. Text comparisons are exact, except in GetParityStr.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/list_target.h"

namespace common {

class CommParms {
 public:
  // The lists, each in the order in which it fills a list.
  static constexpr std::array<std::string_view, 2> kPrinterPorts = {"LPT1", "LPT2"};
  static constexpr std::string_view kComPortPrefix = "COM";
  static constexpr int32_t kHighestComPort = 256;
  static constexpr std::array<int32_t, 10> kBaudRates = {110,  300,   1200,  2400,  4800,
                                                         9600, 19200, 38400, 57600, 115200};
  static constexpr std::array<std::string_view, 5> kParities = {"EVEN", "ODD", "NONE", "SPACE",
                                                                "MARK"};
  static constexpr std::array<int16_t, 4> kDataBits = {5, 6, 7, 8};

  struct StopBit {
    double value;
    std::string_view text;  // with this system's decimal separator
  };
  static constexpr std::array<StopBit, 3> kStopBits = {{{1.0, "1"}, {1.5, "1.5"}, {2.0, "2"}}};

  struct Named {
    int16_t id;
    std::string_view text;
  };
  static constexpr std::array<Named, 3> kDialTypes = {{{0, "TONE"}, {1, "PULSE"}, {2, "ISDN"}}};
  static constexpr std::array<Named, 3> kFlowControlTypes = {
      {{1, "Xon/Xoff"}, {2, "Hardware"}, {0, "None"}}};

  static bool IsValidDataBits(int16_t iDataBits);
  // Exactly 1, 1.5 or 2.
  static bool IsValidStopbit(double dStopBit);
  static bool IsValidBaudRate(int32_t lBaudRate);

  // Clears the list, then "LPT1" and "LPT2" unless excluded, then "COM1" to
  // "COM256". The configurator lists the printer ports always: it calls this
  // with the default.
  static void FillBoxWithPorts(ListTarget& box, bool bExcludePrinterPorts = false);
  // These add to what the list holds already.
  static void FillBoxWithParity(ListTarget& box);
  static void FillBoxWithDatabits(ListTarget& box);
  static void FillBoxWithBaudRates(ListTarget& box);
  static void FillBoxWithStopBits(ListTarget& box);
  static void FillBoxWithDialTypes(ListTarget& box);
  // Clears the list first.
  static void FillBoxWithFlowControlTypes(ListTarget& box);

  // The port text itself when the number from its fourth character on is 1
  // to 256 or it is "LPT1" or "LPT2"; otherwise (or shorter than four
  // characters) the empty text. The first three characters are not checked.
  static std::string GetCommPortStr(std::string_view strPort);
  // The 16-bit number from the fourth character on (0 when not a number);
  // 1 for a text shorter than four characters.
  static int16_t GetCommPortID(std::string_view strPort);
  // The parity whose first letter is the text's first letter in any case
  // ("s" gives "SPACE"); empty when none is.
  static std::string GetParityStr(std::string_view strParity);
  static std::string GetDialTypeStr(int16_t iDialType);
  static int16_t GetDialTypeID(std::string_view strDialType);
  static int16_t GetFlowControlID(std::string_view strFlowControl);
  // 1 "Xon/Xoff", 2 "Hardware", any other "None".
  static std::string GetFlowControlStr(int16_t iFlowControl);
  static bool IsValidFlowControlID(int16_t iFlowControl);

  // The text under which a valid stop-bit value is listed; empty otherwise.
  static std::string StopBitText(double dStopBit);
};

}  // namespace common
