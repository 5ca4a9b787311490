// The unattended sale through the add-in's non-GUI hook (start, card
// enquiry, authorisation with its record file, end; a second object's
// start, confirmation from the file, end) against the same sale made with
// the payment client's classes directly, sale for sale in the same run,
// against the simulated switch and PIN pad in process. Reports the ratio
// of the medians; it should stay under 1.5. Nothing on either path sleeps:
// the PIN pad reports the card inserted at the first poll.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "addin/hooks/non_gui_transaction_hook.h"
#include "bench/bench_stats.h"
#include "bench/main_job_fixtures.h"
#include "payment_client/qvclient.h"
#include "platform/registry.h"
#include "simulators/pinpad_sim.h"
#include "simulators/switch_sim.h"
#include "tests/main_job/sale.h"
#include "tests/main_job/unattended_sale.h"
#include "tests/support/temp_folder.h"

namespace {

// Each iteration makes one hook sale and one direct sale, so the switch script must hold two sales
// per iteration plus the two warm-up sales.
constexpr int kSales = 60;
// The number of paired timings grouped together when benchstats::BlockRatio compares the two
// paths.
constexpr size_t kBlock = 10;
// The same password goes into the switch script, the add-in's settings and the direct path's
// login, so both paths log in with the credentials the script expects.
constexpr const char* kPassword = "bench-till-password";
constexpr const char* kBegins = "# unattended sale begins";
constexpr const char* kEnds = "# unattended sale ends";
// A direct sale counts only if the switch's authorisation carries this transaction reference
// number.
constexpr int32_t kReference = 100300;

using benchfixtures::ReadFixture;

// The main job's unattended sale's lines of the switch script, `sales`
// times over.
std::string RepeatedScript(int sales) {
  // Lines before the first begins marker, and between an ends marker and the next begins marker,
  // are dropped. The marker lines themselves are never copied.
  std::istringstream in(ReadFixture("switch.script"));
  std::string sale, line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == kBegins || line == kEnds) {
      // A begins marker opens the section and an ends marker closes it, so several marked sections
      // in the script are joined in order.
      inside = line == kBegins;
      continue;
    }
    if (inside) sale += line + "\n";
  }
  // The password is put into one copy before the copies are joined, so every repeated sale carries
  // it.
  sale = benchfixtures::WithPassword(sale, kPassword);
  std::string script;
  for (int i = 0; i < sales; ++i) script += sale;
  return script;
}

// The client's configuration file, as run-sale.sh writes it: the sale's
// confirmation is kept in the local confirmation file until it is sent, so
// both paths keep a store of the authorised sale.
void WriteConfig(const std::string& folder, uint16_t switch_port, uint16_t pinpad_port) {
  // Binary mode writes the explicit \r\n endings unchanged, with no newline translation.
  std::ofstream out(folder + "/QvClientConfig.ini", std::ios::binary);
  const std::string s = std::to_string(switch_port);
  // All three switch addresses point at the one simulated switch. The add-in's settings and the
  // direct path's QVClientParms both read this file, so both paths run with the same settings.
  out << "[OPERATING MODE]\r\nMode=0\r\n[CLIENT INFO]\r\nMerchantID=21234567\r\nClientID=101\r\n"
      << "[TCPIP COMMUNICATIONS]\r\nIPAddress1=127.0.0.1\r\nPortNo1=" << s
      << "\r\nIPAddress2=127.0.0.1\r\nPortNo2=" << s << "\r\nIPAddress3=127.0.0.1\r\nPortNo3=" << s
      << "\r\n[TIMEOUTS AND ATTEMPTS]\r\nConnectTimeout=5\r\nConnectAttempts=1\r\nPingTimeout=5\r\n"
      << "PublicKeyTimeout=10\r\nSessionKeyTimeout=10\r\nLoginTimeout=10\r\nLogoutTimeout=10\r\n"
      << "CardEnquiryTimeout=10\r\nAuthTransactionTimeout=30\r\nConfirmTransactionTimeout=10\r\n"
      << "CardReaderStatusTimeout=10\r\nMaxReadTimeout=30\r\n"
      << "[LOG FILE INFO]\r\nFilePath=" << folder
      << "\r\nFileName=QvClient.log\r\nEnabled=FALSE\r\n"
      << "[ENCRYPTION]\r\nType=3\r\nKeyFileLocation=" << folder << "\r\nMakeSecure=TRUE\r\n"
      << "[TALLOMAX]\r\nInternalComms=TRUE\r\nIPAddress=127.0.0.1\r\nPortNo=" << pinpad_port
      << "\r\nGeneralTimeout=10\r\nConnectionAttempts=1\r\nConnectionTimeout=5\r\n"
      << "ConnectionMode=1\r\nTXOperatingMode=0\r\n"
      << "[TRANSACTION CONFIRMATION]\r\nLocalConfirmationEnabled=TRUE\r\nConfirmFileLocation="
      << folder << "\r\n"
      << "[PROTOCOLVERSION]\r\nTallomaxVersion=4.5\r\n";
}

// The same till details go to every hook call, both for the sale and for its confirmation.
ccaddin::TTillInformation Till() {
  ccaddin::TTillInformation till;
  till.strMerchantName = "Bench Kiosk";
  till.strStoreNumber = "12";
  till.strTillNumber = "3";
  till.strReceiptNumber = "4567";
  return till;
}

// Returns true only if the enquiry, the authorisation and the confirmation all succeed. The braces
// destroy the first hook before the confirming hook is created.
bool HookSale() {
  using namespace ccaddin;
  TTillInformation till = Till();
  TTransactionInfo info;
  std::string reference;
  {
    TNonGuiTransactionHook2 hook;
    if (hook.StartTransaction() != 0) return false;
    // The && means the authorisation runs only after a successful card enquiry.
    const bool ok = hook.CardEnquiry(MRV_TT_SALE, DATAENTRY_CHIPORTAP, mainjob::kUnattendedAmount,
                                     till) == RETURNCODE_SUCCESS &&
                    hook.AuthoriseTransaction(MRV_TT_SALE, mainjob::kUnattendedAmount, 0, till,
                                              info) == RETURNCODE_SUCCESS;
    // The reference is read and the transaction ended even when a step failed, so a failed sale
    // still closes its transaction before returning false.
    reference = hook.strTransactionReference();
    hook.EndTransaction();
    if (!ok) return false;
  }
  TNonGuiTransactionHook2 confirmer;
  if (confirmer.StartTransaction() != 0) return false;
  // The second hook finds the authorised sale only through the reference taken from the first
  // hook, together with the till and the info it filled.
  const bool ok = confirmer.ConfirmTransaction(CONFIRMTYPE_AUTHORISED, reference, "", till, info);
  confirmer.EndTransaction();
  return ok;
}

// The same packets through the payment client's classes.
bool DirectSale(const qvclient::QVClientParms& parms) {
  using namespace qvclient;
  // Runs `body` inside one started, logged-in session. The body runs only if the login succeeds.
  // Card removal, logout and stop still follow whatever the body returned.
  const auto session = [&parms](const auto& body) {
    QVClientSession s;
    QVClientLogin login;
    if (s.StartClient(parms, false, false) != QVClientSession::kOnline) return false;
    bool ok = login.Login(parms.strMerchantID, parms.strClientID, kPassword,
                          QVSESSION_CT_COMINTEGRATED) == QVLOGIN_LR_LOGGEDIN &&
              body();
    QVClientRemoveCard().RemoveCard();
    // Logout is written first in the && so that it runs even when the session has already failed.
    ok = login.Logout() == 0 && ok;
    s.StopClient();
    return ok;
  };
  QVClientTransInfo sale;
  // `sale` is captured by reference, so the confirming session sees the reference number and
  // authorisation code that this session filled in.
  const bool sold = session([&] {
    QVClientStartTransaction start;
    QVClientCardReaderStatus reader;
    QVClientCardEnquiry enquiry;
    QVClientTransaction transaction;
    sale = mainjob::ChipSaleRecord();
    sale.strSaleAmount = std::to_string(mainjob::kUnattendedAmount);
    return start.StartTransaction(mainjob::kCurrency, mainjob::kUnattendedAmount, 0, 0,
                                  QVTRANSINFO_TT_SALE, "Bench Kiosk", "", "", false, false, true,
                                  true) == 0 &&
           reader.GetCardReaderStatus() == 0 && mainjob::EnquireChipCard(enquiry) == 0 &&
           transaction.AuthTransaction(sale) == 0 && sale.lTransRefNo == kReference;
  });
  // The confirmation gets a session of its own, just as the hook confirms through a second object.
  // It runs only if the sale succeeded.
  return sold && session([&] {
           QVClientConfirmTransaction confirm;
           return confirm.ConfirmTransaction(parms.strClientID, sale.lTransRefNo,
                                             QVCONFIRMTRANS_CT_AUTHORISE, sale.strAuthCode, false,
                                             sale) == 0;
         });
}

void BM_HookSaleAgainstDirectSale(benchmark::State& state) {
  testsupport::TempFolder folder("eftbench");
  std::string error;
  sim::SwitchOptions sw_options;
  sw_options.rsa = sim::MakeRsaKeyPair(1024);
  sim::SwitchScript script;
  sim::SimulatedSwitch sw;
  if (!sim::WriteClientKeyFile(folder.path(), sw_options, &error) ||
      !sim::SwitchScript::Parse(RepeatedScript(2 * kSales + 2), &script, &error) ||
      !sw.Start(sw_options, script, &error)) {
    state.SkipWithError(("switch: " + error).c_str());
    return;
  }
  sim::PinPadOptions pad_options;
  pad_options.transport = sim::PinPadOptions::Transport::kTcpPlain;
  sim::SimulatedPinPad pad;
  if (!sim::PinPadCard::Parse(ReadFixture("card.txt"), &pad_options.card, &error)) {
    state.SkipWithError(("PIN pad: " + error).c_str());
    return;
  }
  pad_options.card.reader_states = "I";
  if (!pad.Start(pad_options, {}, &error)) {
    state.SkipWithError(("PIN pad: " + error).c_str());
    return;
  }
  // The ports are known only after both simulators have started, so the configuration is written
  // after them.
  WriteConfig(folder.path(), sw.Port(), pad.Port());
  if (!mainjob::WriteUnattendedSettings(folder.path(), "QvClientConfig.ini", folder.path(),
                                        kPassword)) {
    state.SkipWithError("the add-in's settings were not written");
    return;
  }
  qvclient::QVClientParms parms;
  parms.SetSettingsFromConfigFile(folder.path(), "QvClientConfig.ini");
  // The first of each warms up.
  if (!HookSale() || !DirectSale(parms)) {
    state.SkipWithError("the first sales failed");
    return;
  }
  using Clock = std::chrono::steady_clock;
  auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  std::vector<double> hook_times, direct_times;
  // Within each iteration the hook sale and the direct sale run back to back, so a slowdown during
  // the run affects both paths alike.
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool hook_ok = HookSale();
    const auto t1 = Clock::now();
    const bool direct_ok = DirectSale(parms);
    const auto t2 = Clock::now();
    // A failure ends the loop. That iteration's times are not recorded, so the medians cover only
    // the sales before it.
    if (!hook_ok || !direct_ok) {
      state.SkipWithError(hook_ok ? "a direct sale failed" : "a hook sale failed");
      break;
    }
    hook_times.push_back(us(t1 - t0));
    direct_times.push_back(us(t2 - t1));
  }
  const double hook_us = benchstats::Median(hook_times);
  const double direct_us = benchstats::Median(direct_times);
  // The ratio is hook over direct, computed on the paired timings in blocks of kBlock.
  const double ratio = benchstats::BlockRatio(hook_times, direct_times, kBlock);
  state.counters["hook_sale_us"] = hook_us;
  state.counters["direct_sale_us"] = direct_us;
  state.counters["ratio"] = ratio;
  std::printf(
      "unattended sale through the non-GUI hook %.0f us, the same sale through the payment "
      "client's classes %.0f us, ratio %.2f (should stay under 1.5)\n",
      hook_us, direct_us, ratio);
  platform::SetRegistryRoot("");
}
// Fixing the iteration count at kSales keeps the number of sales made equal to the number the
// script holds.
BENCHMARK(BM_HookSaleAgainstDirectSale)->Iterations(kSales)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
