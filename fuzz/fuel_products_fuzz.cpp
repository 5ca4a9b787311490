// Sold-product and allowed-product lists from the till or the fuel-card
// checks: any text breaks out without failing unexpectedly, and a list that
// breaks out builds a text that breaks out to the same list again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payment_client/cards/fuel_product_lists.h"

namespace {

template <typename List, typename BreakOut>
void Check(const std::string& text, BreakOut break_out, bool exact) {
  List list;
  const int32_t status = (list.*break_out)(text);
  if (status != 0 && list.lErrorCode() != 30156 && list.lErrorCode() != 30260) std::abort();
  if (status != 0) return;
  if (list.BuildProductInfo() != 0) std::abort();
  if (exact && list.strProductInfo() != text) std::abort();

  List again;
  if ((again.*break_out)(list.strProductInfo()) != 0) std::abort();
  if (again.lProductCount() != list.lProductCount()) std::abort();
  if (again.BuildProductInfo() != 0 || again.strProductInfo() != list.strProductInfo()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check<qvclient::TQvFuelProductInfo>(text, &qvclient::TQvFuelProductInfo::BreakoutProductInfo,
                                      true);
  Check<qvclient::TQvFuelAllowedProducts>(text, &qvclient::TQvFuelAllowedProducts::BreakoutProducts,
                                          false);
  qvclient::TQvFuelProductInfo sold;
  if (sold.BreakoutProductInfo(text) == 0) (void)sold.GetTotalValue();
  return 0;
}
