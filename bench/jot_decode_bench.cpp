// Throughput of the picoammeter's receive path: frame finding and checking
// over a byte stream, and the conversion of each frame into a reading.
#include <benchmark/benchmark.h>

#include <vector>

#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"

namespace {

std::vector<uint8_t> Stream(int frames, bool damaged) {
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(frames) * kJotFrameBytes);
  for (int i = 0; i < frames; ++i) {
    JOT_Frame f;
    f.StatusWord = static_cast<uint16_t>(i & 0x3FFF);
    f.CoefWord = static_cast<uint16_t>(i * 7);
    f.AdcWord = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFFu;
    uint8_t b[kJotFrameBytes];
    JOT_EncodeFrame(f, b);
    if (damaged && i % 100 == 50) {
      b[15] ^= 0x5A; // one frame in a hundred fails its checksum
    }
    bytes.insert(bytes.end(), b, b + kJotFrameBytes);
  }
  return bytes;
}

// Bytes in, frames out, in reads of 4 KiB as the communication thread takes them.
void FindFrames(benchmark::State& state, bool damaged) {
  const std::vector<uint8_t> bytes = Stream(4096, damaged);
  JOT_RxStream rx;
  int64_t frames = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
      JOT_RxAppend(rx, bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
      JOT_Frame f;
      for (int r; (r = JOT_RxNextFrame(rx, f)) != 0;) {
        frames += r > 0;
        benchmark::DoNotOptimize(f);
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
void BM_FindFrames(benchmark::State& state) { FindFrames(state, false); }
void BM_FindFramesWithDamage(benchmark::State& state) { FindFrames(state, true); }

// One frame through the conversion: sign extension, calibration line,
// rolling mean over 64 samples.
void BM_ProcessSample(benchmark::State& state) {
  JOT_Range = 4;
  JOT_Averager = 64;
  JOT_RangeCal[4] = JOT_RangeCalRecord{-8000000, 8000000, 2e-6, -2e-6};
  uint32_t word = 1;
  for (auto _ : state) {
    word = word * 1664525u + 1013904223u;
    JOT_AdcWord = static_cast<int>(word & 0xFFFFFF);
    JOT_ProcessSample();
    benchmark::DoNotOptimize(JOT_Current);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kJotFrameBytes);
}

} // namespace

BENCHMARK(BM_FindFrames);
BENCHMARK(BM_FindFramesWithDamage);
BENCHMARK(BM_ProcessSample);
BENCHMARK_MAIN();
