// Loads the built add-in library by its path, as the till bridge and the
// retail host do, and creates each of its classes by ProgID through the
// library's one export; a class the library does not serve, or an export
// that does not answer as the automation layer expects, fails the check.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  platform::automation::InProcessServer server;
  const platform::Status opened = server.Open(argv[1]);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.ToString().c_str());
    return 1;
  }
  const char* const classes[] = {
      "TTransactionHook",     "TTillInformation",
      "TTransactionInfo",     "TReceiptHook",
      "TReportHook",          "TRmsReceiptHook",
      "TRMsReportHook",       "TRmsTransactionHook",
      "TWindwsForm",          "THex",
      "TVoidTransactionHook", "TTokenTransactionHook",
      "TRunTaskHook",         "TNonGuiTransactionHook",
      "TReceiptProvider",     "TNonGuiTransactionHook2",
      "TFuelBalanceHook",
  };
  for (const char* name : classes) {
    const std::string prog_id = std::string("MervascoCcAddin.") + name;
    const auto object = server.Create(prog_id);
    if (!object.ok()) {
      std::fprintf(stderr, "%s: %s\n", prog_id.c_str(), object.status().ToString().c_str());
      return 1;
    }
  }
  const auto missing = server.Create("MervascoCcAddin.TNoSuchClass");
  if (missing.ok() || missing.status().code() != platform::automation::kNotRegistered) {
    std::fprintf(stderr, "an unknown ProgID was not refused as not registered\n");
    return 1;
  }
  return 0;
}
