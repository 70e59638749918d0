// Throughput of the curve tracer's receive path: frame finding and checking
// over a byte stream, the hand-over through the receive ring, and the
// conversion of each record.  115,200 baud carries at most 360 frames a
// second; "frames/s" is the rate to compare with it.
#include <benchmark/benchmark.h>

#include <vector>

#include "curve_tracer/tracer/drx.h"
#include "sim/drx_sim_device.h"

namespace {

std::vector<uint8_t> Stream(int frames, bool damaged) {
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(frames) * kDrxFrameBytes);
  for (int i = 0; i < frames; ++i) {
    velk_sim::DrxFrameFields f;
    f.status = static_cast<uint16_t>(0x0E | (i == 0 ? 0x8000 : 0));
    f.dataWord = static_cast<uint16_t>(i * 7);
    f.ic = i * 13, f.vc = i * 5, f.vr = i, f.vb = -i;
    f.seq = static_cast<uint32_t>(i);
    const auto b = velk_sim::DrxEncodeFrame(f, damaged && i % 100 == 50); // 1 in 100 fails its checksum
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

// Bytes in, frames out, in reads of 4 KiB as the communication thread takes them.
void FindFrames(benchmark::State& state, bool damaged, bool throughRing) {
  const std::vector<uint8_t> bytes = Stream(4096, damaged);
  DRX_RxStream rx;
  DRX_RxReset(rx);
  int64_t frames = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
      DRX_RxAppend(rx, bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
      DRX_Record r;
      for (int k; (k = DRX_RxNextFrame(rx, r)) != 0;) {
        if (k > 0) {
          ++frames;
          if (throughRing) {
            DRX_PublishRecord(r);
            DRX_TakeRecord();
            benchmark::DoNotOptimize(DRX_CurrentRecord);
          } else {
            benchmark::DoNotOptimize(r);
          }
        }
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["x_wire_rate"] =
      benchmark::Counter(static_cast<double>(frames) / 360.0, benchmark::Counter::kIsRate);
}
void BM_FindFrames(benchmark::State& state) { FindFrames(state, false, false); }
void BM_FindFramesWithDamage(benchmark::State& state) { FindFrames(state, true, false); }
void BM_FindFramesThroughRing(benchmark::State& state) { FindFrames(state, false, true); }

// One record through the conversion: status, four calibrated sums, the
// corrections and the four 100-slot moving averages at 100 Hz.
void BM_ConvertReadings(benchmark::State& state) {
  DRX_SampleRate = 100;
  DRX_CalCoefficients.Vc = {1e-5, 0.01};
  int64_t n = 1;
  for (auto _ : state) {
    n = n * 1664525 + 1013904223;
    DRX_CurrentRecord = DRX_Record{0x0E, 0, n & 0xFFFFF, (n >> 8) & 0xFFFFF, n & 0xFFFF, -(n & 0xFFF)};
    DRX_ConvertReadings();
    benchmark::DoNotOptimize(DRX_Readings);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDrxFrameBytes);
}

} // namespace

BENCHMARK(BM_FindFrames);
BENCHMARK(BM_FindFramesWithDamage);
BENCHMARK(BM_FindFramesThroughRing);
BENCHMARK(BM_ConvertReadings);
BENCHMARK_MAIN();
