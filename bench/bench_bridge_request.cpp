// A sale request through the running bridge, in process: the till sends
// the request, the bridge runs it on its loop against the add-in double
// (answering at once with two copies), forwards both receipts and sends the
// result; timed until the result is at the till. In the same run, the same
// four messages (request, two receipts, result) exchanged directly between
// two endpoints. "ratio" is the first time over the second; it should stay
// under 1.5, as the bridge's path holds no fixed wait. The add-in's own work
// of the sale (the double loads the add-in's settings and reads its script
// at each call) is timed too, and "ratio_without_addin" leaves it out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "platform/message_bus.h"
#include "tests/bridge/bridge_testing.h"
#include "tests/support/recording_endpoint.h"
#include "tests/support/temp_folder.h"
#include "till_bridge/addin_names.h"
#include "till_bridge/bridge_program.h"

namespace {

using platform::Deadline;
using platform::Millis;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_SaleThroughBridgeAgainstDirectExchange(benchmark::State& state) {
  bridgetesting::DoubleEnvironment env{"bench_bridge"};
  env.Script("fixed=1\n");
  // No transcript: its file would be the double's cost, not the bridge's.
  testsupport::ScopedEnv no_transcript{addin_double::kTranscriptVariable, std::nullopt};
  const testsupport::TempFolder& folder = env.folder;
  testsupport::WriteText(folder / "config.xml",
                         "<C><ADDIN><LIBRARY>" MERVASCO_CREDITCARD_DOUBLE_PATH
                         "</LIBRARY></ADDIN></C>");
  halcyra::BridgeProgram bridge(
      bridgetesting::InProcessOptions(folder.path(), [](const std::string&) {}));
  if (bridge.Start() != 0) {
    state.SkipWithError("the bridge did not start");
    return;
  }
  testsupport::RecordingEndpoint till{"till"};
  testsupport::RecordingEndpoint peer{"peer"};
  const std::string receipt = halcyra::PrintHeader(halcyra::kReceiptPrint) + "MERCHANT COPY\n";

  // The add-in's own work of a sale, called directly, to tell it from the
  // bridge's path.
  halcyra::AddinFactory factory(MERVASCO_CREDITCARD_DOUBLE_PATH, [](const std::string&) {});
  auto addin_sale = [&factory] {
    using namespace halcyra;
    AddinObject provider = factory.Create(kProgIdReceiptProvider);
    InitialiseReceipts(provider);
    AddinObject hook = factory.Create(kProgIdTransactionHook);
    AddinObject till = FillTillInformation(factory, {}, 1, 1, 1);
    AddinObject info = factory.Create(kProgIdTransactionInfo);
    ProcessTransaction(hook, MRV_TT_SALE, 1234, till, info);
    CashbackAmount(info);
    for (int32_t i = 0; i < GetReceiptCount(provider); ++i) GetReceiptText(provider, i);
  };

  std::vector<double> through_bridge;
  std::vector<double> direct;
  std::vector<double> addin;
  size_t received = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!platform::SendCopyData(halcyra::kBridgeCaption, 1, std::string("1|1234") + '\0', "till",
                                Deadline::In(Millis(5000)))
             .ok()) {
      state.SkipWithError("the bridge did not take the request");
      break;
    }
    received += 3;
    if (!bridge.loop().RunUntil(
            [&] { return till.WaitForMessages(received, std::chrono::seconds(0)); },
            Deadline::In(Millis(10000)))) {
      state.SkipWithError("the bridge's receipts and result did not reach the till");
      break;
    }
    const double bridge_time = Seconds(start);

    start = std::chrono::steady_clock::now();
    bool sent = platform::SendCopyData("peer", 1, std::string("1|1234") + '\0', "till",
                                       Deadline::In(Millis(5000)))
                    .ok();
    for (const std::string& text : {receipt, receipt, std::string("1|1234|0|0")})
      sent = sent && platform::SendCopyData("till", text.size() > 20 ? 1 : 2, text + '\0', "peer",
                                            Deadline::In(Millis(5000)))
                         .ok();
    if (!sent) {
      state.SkipWithError("a direct message was not taken");
      break;
    }
    received += 3;
    if (!till.WaitForMessages(received)) {
      state.SkipWithError("the direct messages did not reach the till");
      break;
    }
    const double direct_time = Seconds(start);

    start = std::chrono::steady_clock::now();
    addin_sale();
    addin.push_back(Seconds(start));
    through_bridge.push_back(bridge_time);
    direct.push_back(direct_time);
  }
  state.counters["bridge_ms"] = benchstats::Median(through_bridge) * 1000;
  state.counters["direct_ms"] = benchstats::Median(direct) * 1000;
  state.counters["addin_ms"] = benchstats::Median(addin) * 1000;
  state.counters["ratio"] = benchstats::BlockRatio(through_bridge, direct, 10);
  // The bridge's path with the add-in's own work taken out.
  std::vector<double> path;
  for (size_t i = 0; i < through_bridge.size(); ++i) path.push_back(through_bridge[i] - addin[i]);
  state.counters["ratio_without_addin"] = benchstats::BlockRatio(path, direct, 10);
  bridge.Close();
}
BENCHMARK(BM_SaleThroughBridgeAgainstDirectExchange)
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
