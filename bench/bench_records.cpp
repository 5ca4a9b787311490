// Records per second for the work done on every switch packet and every
// stored record: splitting and building a 40-field payload, and building
// plus parsing a packet header.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/csv_record.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/header_pkt.h"

namespace {

// A payload of 40 fields as an authorisation carries them: codes, amounts,
// dates, a masked card number, empty fields and a few quoted texts.
std::vector<std::string> PayloadFields() {
  std::vector<std::string> f;
  for (int i = 0; i < 40; ++i) {
    switch (i % 8) {
      case 0:
        f.push_back(std::to_string(100000 + i));
        break;
      case 1:
        f.push_back("1250");
        break;
      case 2:
        f.push_back("20261214101500");
        break;
      case 3:
        f.push_back("476173******0119");
        break;
      case 4:
        f.push_back("");
        break;
      case 5:
        f.push_back("AUTH CODE, ISSUER");
        break;
      case 6:
        f.push_back("GBP");
        break;
      default:
        f.push_back("Merchant \"Copy\"");
        break;
    }
  }
  return f;
}

void SetRate(benchmark::State& state) {
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SplitPayload40(benchmark::State& state) {
  common::CSVRecord csv;
  std::vector<std::string> fields = PayloadFields();
  std::string record;
  csv.BuildPacket(fields, 40, record);
  int16_t n = 0;
  for (auto _ : state) {
    csv.BreakOutFields(fields, n, record);
    benchmark::DoNotOptimize(fields.data());
  }
  SetRate(state);
}
BENCHMARK(BM_SplitPayload40);

// Each round copies the caller's field values in, as a caller filling the
// array from a transaction record does.
void BM_BuildPayload40(benchmark::State& state) {
  common::CSVRecord csv;
  const std::vector<std::string> source = PayloadFields();
  std::vector<std::string> fields;
  std::string record;
  for (auto _ : state) {
    fields = source;
    csv.BuildPacket(fields, 40, record);
    benchmark::DoNotOptimize(record.data());
  }
  SetRate(state);
}
BENCHMARK(BM_BuildPayload40);

void BM_BuildAndParseHeader(benchmark::State& state) {
  qvclient::QVClientParms parms;
  qvclient::TQVHeaderPkt out(&parms);
  out.lPacketType = 3;
  out.lPayLoadLength = 412;
  out.lAttempt = 1;
  out.strClientID = "C1234";
  out.strMerchantID = "M98765";
  qvclient::TQVHeaderPkt in(&parms);
  std::string header;
  for (auto _ : state) {
    out.BuildPacket(header);
    in.BreakOutPacket(header);
    benchmark::DoNotOptimize(in.lPacketType);
  }
  SetRate(state);
}
BENCHMARK(BM_BuildAndParseHeader);

}  // namespace

BENCHMARK_MAIN();
