// Throughput of the power analyser's receive path against the 200,000 bytes
// a second that 2 Mbaud carries ("x_wire" is how many times that rate the
// path decodes).  One second of the instrument's output at a 0.1 s update
// period (4000 sample pairs, ten updates), read in 4 KiB blocks as the
// communication thread takes them:
//  - DecodeSamplesAndValues: the record reader and the tag table alone
//    (the updates' closing records left out, so no table is made);
//  - DecodeRealMix: the same with every update closed: the rolling averages
//    over a 16 s window, the 26 texts and the published copy, and the scope
//    trigger (a stand-in) after each pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "power_analyser/acquisition/acquisition.h"

namespace {

constexpr double kWireBytesPerSecond = 200000.0;

void add(std::vector<uint8_t>& out, uint8_t tag, int32_t value) {
  const auto v = static_cast<uint32_t>(value) & 0xFFFFFFu;
  out.insert(out.end(), {tag, static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

std::vector<uint8_t> OneSecond(bool closeUpdates) {
  std::vector<uint8_t> out;
  for (int pair = 1; pair <= 4000; ++pair) {
    const double phase = 2 * 3.14159265358979 * 50.0 * pair / 4000.0;
    add(out, 0xaf, static_cast<int32_t>(-700000 * std::sin(phase - 0.5)));
    add(out, 0xb0, static_cast<int32_t>(1600000 * std::sin(phase)));
    if (pair % 400 == 0) {
      add(out, 0x81, 0);
      add(out, 0x83, 0);
      add(out, 0x8c, 2300000 + pair % 7);
      add(out, 0x8b, 1000000 - pair % 5);
      add(out, 0x8a, -59605);
      add(out, 0x9b, 68546);
      add(out, 0x98, 33849);
      add(out, 0x99, -7298088);
      add(out, 0x8d, 104858);
      add(out, closeUpdates ? 0x9f : 0x93, 3);
    }
  }
  return out;
}

void Decode(benchmark::State& state, bool closeUpdates) {
  WEL_ResetAcquisitionForTest();
  WEL_VoltageScale = 0.0001f;
  WEL_CurrentScale = 0.000005f;
  for (auto& s : WEL_PowerScales) {
    s = 0.0001f * 0.000005f * 33554432.0f;
  }
  WEL_UpdatePeriod = 0.1f;
  for (auto& row : WEL_AveragerParams) {
    row[1] = 160; // 16 s at 0.1 s
    row[3] = 10;
  }
  const std::vector<uint8_t> bytes = OneSecond(closeUpdates);
  std::vector<uint8_t> held;
  int64_t records = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
      held.insert(held.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 4096)));
      WEL_MemorySource src(held.data(), static_cast<int64_t>(held.size()));
      records += WEL_ReadRecords(src);
      held.erase(held.begin(), held.begin() + src.Position());
    }
  }
  const double totalBytes = static_cast<double>(state.iterations()) * static_cast<double>(bytes.size());
  state.SetBytesProcessed(static_cast<int64_t>(totalBytes));
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["x_wire"] =
      benchmark::Counter(totalBytes / kWireBytesPerSecond, benchmark::Counter::kIsRate);
  state.counters["updates"] = static_cast<double>(WEL_MeasurementTableSequence());
}

void BM_DecodeSamplesAndValues(benchmark::State& state) { Decode(state, false); }
void BM_DecodeRealMix(benchmark::State& state) { Decode(state, true); }

} // namespace

BENCHMARK(BM_DecodeSamplesAndValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeRealMix)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
