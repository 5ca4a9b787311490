// The card enquiry of the attended transaction window, from the card wait's
// tick that takes a chip capture to the state the enquiry returns (the
// extra-details panel: the card asks for its expiry date), with the event
// pump and the window's status timer running and a fake view, against the
// same QVClientCardEnquiry call made bare, enquiry for enquiry in the same
// run and the same session with the simulated switch in process. Reports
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
#include "platform/event_pump.h"
#include "simulators/switch_sim.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kEnquiries = 1000;
constexpr size_t kBlock = 50;
constexpr const char* kPassword = "bench-till-password";
constexpr const char* kAnswer = "1,2,4539618207354916,2812,,,C,VISA,,826,,0,,,,,D,,,,";

void BM_WindowEnquiryAgainstBareEnquiry(benchmark::State& state) {
  using namespace ccaddin;
  testsupport::TempFolder folder("eftbench");
  sim::SwitchScript script;
  script.Login(kPassword);
  for (int i = 0; i < 2 * (kEnquiries + 1); ++i) script.Expect("C").Send("C", kAnswer);
  script.Expect("&").Send("&").Expect("o").Send("o");
  sim::SimulatedSwitch sw;
  std::string error;
  if (!sw.Start(sim::SwitchOptions(), script, &error)) {
    state.SkipWithError(("switch: " + error).c_str());
    return;
  }
  benchconfig::WriteClientConfig(
      folder.path(), sw.Port(), "LoginTimeout=10\r\nLogoutTimeout=10\r\nCardEnquiryTimeout=10\r\n");
  AddinSettings& s = benchconfig::UseClientConfig(folder.path(), "21234567", "101", kPassword);
  s.strbaseCurrency = "826";
  s.bCardEnquiry = true;
  CreditCardCommon::State().ResetFields();
  CreditCardCommon::State().oTender.InitialiseTender(0, 1234, 0, 0);

  fakes::TransactionTestWindow view(15360, 11520);
  frmTransaction form;
  TransactionFormTestPeer peer(form);
  form.Load([&] { form.SetWindow(&view); });
  const auto waiting = [&] {
    return form.Loaded() && form.lState() == STATE_WAIT_CARD && form["cmdCancel"].Enabled();
  };
  if (!platform::PumpUntil(waiting, platform::Deadline::In(platform::Millis(20000)))) {
    std::fprintf(stderr, "window state %d: %s\n", form.lState(), form.strPanelMessage().c_str());
    state.SkipWithError("the window did not reach the card wait");
    return;
  }
  // One enquiry through the window: the tick that takes the chip request.
  const auto through_window = [&] {
    peer.SetState(STATE_WAIT_CARD);
    peer.DisplayState();
    peer.SetRequests(false, false, true, false);
    const auto t0 = std::chrono::steady_clock::now();
    peer.CardWaitTick();
    const auto t1 = std::chrono::steady_clock::now();
    return form.lState() == STATE_TRANS_INFO ? t1 - t0 : std::chrono::steady_clock::duration(-1);
  };
  const auto bare = [&] {
    qvclient::QVClientCardEnquiry enquiry;
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t result =
        enquiry.CardEnquiry(qvclient::QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "",
                            qvclient::QVCARDENQUIRY_DE_DIPPED, qvclient::QVCARDENQUIRY_CC_CREDIT);
    const auto t1 = std::chrono::steady_clock::now();
    return result == 0 ? t1 - t0 : std::chrono::steady_clock::duration(-1);
  };
  // The first of each warms up.
  if (through_window().count() < 0 || bare().count() < 0) {
    state.SkipWithError("the first enquiries failed");
    form.CloseUnanswered();
    return;
  }
  auto us = [](std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
  };
  std::vector<double> window_times, bare_times;
  for (auto _ : state) {
    const auto w = through_window();
    const auto b = bare();
    if (w.count() < 0 || b.count() < 0) {
      state.SkipWithError(w.count() < 0 ? "an enquiry through the window failed"
                                        : "a bare enquiry failed");
      break;
    }
    window_times.push_back(us(w));
    bare_times.push_back(us(b));
  }
  form["cmdCancel"].SetEnabled(true);
  form.Unload();
  if (form.Loaded()) form.CloseUnanswered();
  const double window_us = benchstats::Median(window_times);
  const double bare_us = benchstats::Median(bare_times);
  const double ratio = benchstats::BlockRatio(window_times, bare_times, kBlock);
  state.counters["window_enquiry_us"] = window_us;
  state.counters["bare_enquiry_us"] = bare_us;
  state.counters["ratio"] = ratio;
  std::printf(
      "card enquiry through the transaction window %.0f us, the same enquiry made bare %.0f us, "
      "ratio %.2f (should stay under 1.2)\n",
      window_us, bare_us, ratio);
}
BENCHMARK(BM_WindowEnquiryAgainstBareEnquiry)
    ->Iterations(kEnquiries)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
