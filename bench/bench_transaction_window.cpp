// An authorisation through the transaction window (from the keyed-details
// panel's Continue to the confirm panel, with the window's timers and the
// event pump live and a fake view; the panel is shown before the clock
// starts) against the same authorisation made with
// QVClientTransaction.AuthTransaction directly, one after the other on the
// same logged-in session, against the simulated switch in process. Reports
// the ratio of the medians; it should stay under 1.2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "addin/core/addin_state.h"
#include "addin/window/transaction_form.h"
#include "addin/window/transaction_form_testing.h"
#include "bench/bench_stats.h"
#include "bench/client_config.h"
#include "payment_client/qvclient.h"
#include "payment_client/record/payload/payload_packet.h"
#include "platform/event_pump.h"
#include "simulators/switch_crypto.h"
#include "simulators/switch_sim.h"
#include "tests/support/crypto_library.h"
#include "tests/support/temp_folder.h"

namespace {

// kSales is the number of timed iterations; each one uses a window authorisation and a direct
// authorisation from the switch script.
constexpr int kSales = 120;
constexpr size_t kBlock = 10;
constexpr const char* kPassword = "bench-till-password";
constexpr const char* kMerchant = "21234567";
constexpr const char* kClient = "101";
constexpr const char* kPan = "4761739001010010";

using namespace qvclient;

// The switch's answer: authorised, with the conversion field ("1": none).
std::string AuthorisedAnswer() {
  // Builds an authorised sale as a payload packet. An empty return marks a build failure, which
  // the benchmark turns into a skip.
  QVClientTransInfo t;
  t.lTransactionType = QVTRANSINFO_TT_SALE;
  t.lDataEntry = QVTRANSINFO_DE_KEYED;
  t.lTransRefNo = 5501;
  t.strSaleAmount = "1500";
  t.strCashAmount = "0";
  t.strPAN = "476173******0010";
  t.strAuthCode = "A1B2C3";
  t.strMessage = "AUTH CODE:A1B2C3";
  t.lResponseCode = QVTRANSINFO_RC_AUTHORISED;
  std::string payload;
  TQVPayLoadPacket packet;
  if (packet.BuildPacket(5, t, payload) != 0) return "";
  size_t at = 0;
  // Steps past the first 39 commas, which leaves at on the first byte of the next field, where the
  // 1 is inserted.
  for (int field = 0; field < 39; ++field) at = payload.find(',', at) + 1;
  return payload.insert(at, "1");
}

// The window and the direct call both use this keyed, customer-present sale, so they send matching
// requests.
QVClientTransInfo KeyedSale() {
  QVClientTransInfo t;
  t.lTransactionType = QVTRANSINFO_TT_SALE;
  t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  t.lDataEntry = QVTRANSINFO_DE_KEYED;
  t.strSaleAmount = "1500";
  t.strCashAmount = "0";
  t.strGratuity = "0";
  t.strISOCode = "826";
  t.strPAN = kPan;
  return t;
}

// The keyed-details panel as the card enquiry leaves it, the expiry typed.
void ShowKeyedDetails(ccaddin::frmTransaction& form) {
  // Puts the sale and the transaction-info state on the form and redraws the panel, then types the
  // expiry; this runs outside the timed span.
  ccaddin::TransactionFormTestPeer peer(form);
  peer.TransInfo() = KeyedSale();
  peer.SetState(ccaddin::STATE_TRANS_INFO);
  peer.DisplayState();
  form["txtExpDate"].SetText("1226");
}

// Continue; true when it reached the confirm panel.
bool WindowAuthorisation(ccaddin::frmTransaction& form) {
  // The timed span is the click itself; the result is true only when the click returns with the
  // form on the confirm panel.
  form["cmdContinueTransInfo"].Click();
  return form.lState() == ccaddin::STATE_CONFIRM;
}

bool DirectAuthorisation() {
  QVClientTransaction transaction;
  QVClientTransInfo sale = KeyedSale();
  // The window takes the expiry from the typed field, so the direct call sets it on the sale
  // itself.
  sale.strExpiryDate = "2612";
  // Success needs both a zero return and an authorised response code written back into sale.
  return transaction.AuthTransaction(sale) == 0 && sale.lResponseCode == QVTRANSINFO_RC_AUTHORISED;
}

void BM_WindowAuthorisationAgainstDirect(benchmark::State& state) {
  testsupport::TempFolder folder("eftbench");
  testsupport::UseCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
  const std::string answer = AuthorisedAnswer();
  sim::SwitchScript script;
  script.Login(kPassword);
  // One scripted answer per authorisation: 2 * 120 + 2 = 242, a window one and a direct one for
  // each timed sale plus the two warm-ups.
  for (int i = 0; i < 2 * kSales + 2; ++i) script.Expect("A").Send("A", answer);
  sim::SwitchOptions options;
  options.rsa = sim::MakeRsaKeyPair(1024);
  sim::SimulatedSwitch sw;
  std::string error;
  // An empty answer, a failed key file or a switch that does not start ends the run before any
  // form is made.
  if (answer.empty() || !sim::WriteClientKeyFile(folder.path(), options, &error) ||
      !sw.Start(options, script, &error)) {
    state.SkipWithError(("switch: " + error).c_str());
    return;
  }
  benchconfig::WriteClientConfig(
      folder.path(), sw.Port(),
      "LoginTimeout=10\r\nLogoutTimeout=10\r\nAuthTransactionTimeout=30\r\n");
  benchconfig::UseClientConfig(folder.path(), kMerchant, kClient, kPassword);
  ccaddin::CreditCardCommon::State().ResetFields();
  ccaddin::CreditCardCommon::State().oTender.InitialiseTender(0, 1500, 0, 0);
  ccaddin::frmTransaction form;
  ccaddin::fakes::TransactionTestWindow window(15360, 11520);
  form.Load([&] { form.SetWindow(&window); });
  // Pumps events for up to 20 seconds until the form has loaded and reached the card wait.
  const bool waiting = platform::PumpUntil(
      [&] { return form.Loaded() && form.lState() == ccaddin::STATE_WAIT_CARD; },
      platform::Deadline::In(platform::Millis(20000)));
  // The first of each warms up.
  if (waiting) ShowKeyedDetails(form);
  // Short-circuit evaluation runs the warm-ups only when the card wait was reached, and the direct
  // one only after the window's one succeeded.
  if (!waiting || !WindowAuthorisation(form) || !DirectAuthorisation()) {
    state.SkipWithError("the window did not log in, or the first authorisations failed");
    if (form.Loaded()) form.CloseUnanswered();
    return;
  }
  using Clock = std::chrono::steady_clock;
  auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  std::vector<double> window_times, direct_times;
  for (auto _ : state) {
    // Each timed sale starts again from the keyed-details panel, since the previous Continue left
    // the form on the confirm panel.
    ShowKeyedDetails(form);
    const auto t0 = Clock::now();
    const bool window_ok = WindowAuthorisation(form);
    const auto t1 = Clock::now();
    const bool direct_ok = DirectAuthorisation();
    const auto t2 = Clock::now();
    if (!window_ok || !direct_ok) {
      state.SkipWithError(window_ok ? "a direct authorisation failed"
                                    : "a window authorisation failed");
      break;
    }
    window_times.push_back(us(t1 - t0));
    direct_times.push_back(us(t2 - t1));
  }
  // This is also reached after a break, so the form is closed whatever the loop's outcome.
  form.CloseUnanswered();
  const double window_us = benchstats::Median(window_times);
  const double direct_us = benchstats::Median(direct_times);
  // With all 120 sales timed, a kBlock of 10 gives 12 blocks per series.
  const double ratio = benchstats::BlockRatio(window_times, direct_times, kBlock);
  state.counters["window_us"] = window_us;
  state.counters["direct_us"] = direct_us;
  state.counters["ratio"] = ratio;
  std::printf(
      "authorisation through the transaction window %.0f us, the same authorisation made "
      "directly %.0f us, ratio %.2f (should stay under 1.2)\n",
      window_us, direct_us, ratio);
}
// Fixing the iteration count at kSales keeps the loop within the answers the switch script holds.
BENCHMARK(BM_WindowAuthorisationAgainstDirect)->Iterations(kSales)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
