// The e-voucher file, written by a person: any file is loaded or refused
// with the class's codes; a refused one keeps the entries of the last good
// fill, and every loaded entry can be read back.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/link/scripted_connection_control.h"
#include "payment_client/operations/qvclient_evoucher.h"

namespace {

// A well-formed file with one entry whose PAN is "1111"; it is loaded before every input so that a
// refused input can be checked against a known fill.
constexpr const char* kGoodFile = "[EVOUCHER INFO]\r\nNumPANs=1\r\nEVoucherInfo1=1111,A,B,C\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvclient;
  QVClient::ModuleState& state = QVClient::State();
  // The module state outlives each input, so the parameters and the scripted connection are made
  // on the first input only, with the configuration folder set to the scratch folder.
  if (!state.oParms) {
    state.oParms = std::make_unique<QVClientParms>();
    state.oParms->strConfigFileLocation = fuzz::ScratchFolder();
    state.oConnectionControl = std::make_shared<testing::ScriptedConnectionControl>();
  }

  QVClientEVoucher vouchers;
  fuzz::WriteScratchFile("evoucher.ini", kGoodFile);
  fuzz::Expect(vouchers.FillEVoucherPANs() == 0 && vouchers.lNoPans() == 1, "a good file loads");

  fuzz::WriteScratchFile("evoucher.ini", fuzz::AsText(data, size));
  const int32_t filled = vouchers.FillEVoucherPANs();
  std::string pan, company, product, option;
  // A refusal must answer 1 with code 30210 or 30211, and leave the count at 1 and entry 1's PAN
  // as "1111".
  if (filled != 0) {
    fuzz::Expect(filled == 1 && (vouchers.lErrorCode() == 30210 || vouchers.lErrorCode() == 30211),
                 "refused with the class's codes");
    fuzz::Expect(vouchers.lNoPans() == 1 &&
                     vouchers.GetEVoucherInfo(1, pan, company, product, option) == 0 &&
                     pan == "1111",
                 "a refused file keeps the last good fill");
    return 0;
  }
  // At most 64 entries are read back, bounding the work when the file claims many.
  for (int32_t i = 1; i <= vouchers.lNoPans() && i <= 64; ++i)
    fuzz::Expect(vouchers.GetEVoucherInfo(i, pan, company, product, option) == 0,
                 "every loaded entry reads back");
  // One past the count must answer 1: with three entries loaded, index 4 is refused.
  fuzz::Expect(vouchers.GetEVoucherInfo(vouchers.lNoPans() + 1, pan, company, product, option) == 1,
               "no entry past the count");
  return 0;
}
