/*
 * Implements CommParms over the constant arrays in its header. The fill methods push array entries
 * into a ListTarget. The validators and converters search the same arrays one entry at a time, so
 * each array's order and contents decide both what a list shows and what is accepted. Fills catch
 * failures through Quietly and most converters through OrOnFailure, so a caller gets a partial
 * list or a default value rather than an error.
 */
#include "common/serial/comm_parms.h"

#include <algorithm>

#include "common/failure.h"
#include "common/mervasco_string.h"

namespace common {
namespace {

// Runs body and swallows any exception, so a fill that fails part-way keeps the items it already
// added and still returns normally.
template <typename Body>
void Quietly(Body&& body) {
  try {
    body();
  } catch (...) {
  }
}

// The first entry whose id matches wins. With no match the fallback is returned, which is how
// GetFlowControlStr maps an unknown id to "None" while GetDialTypeStr maps it to empty text.
template <typename List>
std::string TextOfId(const List& list, int16_t id, std::string_view otherwise) {
  for (const auto& item : list) {
    if (item.id == id) return std::string(item.text);
  }
  return std::string(otherwise);
}

// The match is exact and case-sensitive, and gives 0 when nothing matches. 0 is also the id of
// "None" among the flow-control types and of "TONE" among the dial types, so an unknown text reads
// as those.
template <typename List>
int16_t IdOfText(const List& list, std::string_view text) {
  for (const auto& item : list) {
    if (item.text == text) return item.id;
  }
  return 0;
}

template <typename List>
void AddTexts(ListTarget& box, const List& list) {
  for (const auto& item : list) box.AddItem(std::string(item.text));
}

template <typename List>
void AddNumbers(ListTarget& box, const List& list) {
  for (auto number : list) box.AddItem(std::to_string(number));
}

}  // namespace

bool CommParms::IsValidDataBits(int16_t iDataBits) {
  return std::find(kDataBits.begin(), kDataBits.end(), iDataBits) != kDataBits.end();
}

bool CommParms::IsValidStopbit(double dStopBit) {
  return std::any_of(kStopBits.begin(), kStopBits.end(),
                     [&](const StopBit& s) { return s.value == dStopBit; });
}

bool CommParms::IsValidBaudRate(int32_t lBaudRate) {
  return std::find(kBaudRates.begin(), kBaudRates.end(), lBaudRate) != kBaudRates.end();
}

// The Clear is inside Quietly as well, so if it throws, nothing is added.
void CommParms::FillBoxWithPorts(ListTarget& box, bool bExcludePrinterPorts) {
  Quietly([&] {
    box.Clear();
    if (!bExcludePrinterPorts) {
      for (auto port : kPrinterPorts) box.AddItem(std::string(port));
    }
    for (int32_t n = 1; n <= kHighestComPort; ++n) {
      box.AddItem(std::string(kComPortPrefix) + std::to_string(n));
    }
  });
}

void CommParms::FillBoxWithParity(ListTarget& box) {
  Quietly([&] {
    for (auto parity : kParities) box.AddItem(std::string(parity));
  });
}

void CommParms::FillBoxWithDatabits(ListTarget& box) {
  Quietly([&] { AddNumbers(box, kDataBits); });
}

void CommParms::FillBoxWithBaudRates(ListTarget& box) {
  Quietly([&] { AddNumbers(box, kBaudRates); });
}

void CommParms::FillBoxWithStopBits(ListTarget& box) {
  Quietly([&] { AddTexts(box, kStopBits); });
}

void CommParms::FillBoxWithDialTypes(ListTarget& box) {
  Quietly([&] { AddTexts(box, kDialTypes); });
}

void CommParms::FillBoxWithFlowControlTypes(ListTarget& box) {
  Quietly([&] {
    box.Clear();
    AddTexts(box, kFlowControlTypes);
  });
}

std::string CommParms::GetCommPortStr(std::string_view strPort) {
  return OrOnFailure(std::string(), [&] {
    // A text of fewer than four characters cannot hold a number after a three-character prefix.
    if (strPort.size() < 4) return std::string();
    // The number starts at the fourth character whatever the first three are, so "XYZ12" gives 12
    // and passes, and "LPT1" also gives 1.
    const int32_t n = MervascoString::SafeCLng(strPort.substr(3));
    const bool printer =
        std::find(kPrinterPorts.begin(), kPrinterPorts.end(), strPort) != kPrinterPorts.end();
    if ((n >= 1 && n <= kHighestComPort) || printer) return std::string(strPort);
    return std::string();
  });
}

int16_t CommParms::GetCommPortID(std::string_view strPort) {
  return OrOnFailure<int16_t>(1, [&]() -> int16_t {
    if (strPort.size() < 4) return 1;
    return MervascoString::SafeCInt(strPort.substr(3));
  });
}

std::string CommParms::GetParityStr(std::string_view strParity) {
  return OrOnFailure(std::string(), [&] {
    if (strParity.empty()) return std::string();
    char first = strParity.front();
    // Only ASCII a to z are raised to capitals. The parities start with the distinct letters E, O,
    // N, S and M, so at most one entry matches; "odd" becomes 'O' and gives "ODD".
    if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    for (auto parity : kParities) {
      if (parity.front() == first) return std::string(parity);
    }
    return std::string();
  });
}

std::string CommParms::GetDialTypeStr(int16_t iDialType) {
  return OrOnFailure(std::string(), [&] { return TextOfId(kDialTypes, iDialType, ""); });
}

int16_t CommParms::GetDialTypeID(std::string_view strDialType) {
  return IdOfText(kDialTypes, strDialType);
}

int16_t CommParms::GetFlowControlID(std::string_view strFlowControl) {
  return IdOfText(kFlowControlTypes, strFlowControl);
}

std::string CommParms::GetFlowControlStr(int16_t iFlowControl) {
  return OrOnFailure(std::string(),
                     [&] { return TextOfId(kFlowControlTypes, iFlowControl, "None"); });
}

bool CommParms::IsValidFlowControlID(int16_t iFlowControl) {
  return std::any_of(kFlowControlTypes.begin(), kFlowControlTypes.end(),
                     [&](const Named& n) { return n.id == iFlowControl; });
}

// The double comparison is exact. It finds the listed 1.0, 1.5 and 2.0 because they are exactly
// representable, but a computed 1.4999 finds nothing.
std::string CommParms::StopBitText(double dStopBit) {
  for (const auto& s : kStopBits) {
    if (s.value == dStopBit) return std::string(s.text);
  }
  return std::string();
}

}  // namespace common
