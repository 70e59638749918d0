// The rolling averager: each measured column is averaged over the last k
// updates, k growing to the window length N while the value stays near the
// average and restarting at 1 when it jumps away.
#include "power_analyser/acquisition/acquisition.h"

#include <algorithm>
#include <cmath>

float WEL_Averages[kWelColumns] = {};
std::atomic<int64_t> WEL_AveragerParams[kWelColumns][kWelAveragerColumns] = {};

namespace {
constexpr int kWindowLength = 1, kCount = 2, kDeviation = 3;
} // namespace

int WEL_RollingAverage(int c, int mode) {
  if (c < 1 || c >= kWelColumns) {
    return 0;
  }
  std::atomic<int64_t>* params = WEL_AveragerParams[c];
  const double average = WEL_Averages[c];
  const int64_t length = params[kWindowLength].load(std::memory_order_relaxed);
  int64_t k = params[kCount].load(std::memory_order_relaxed);
  const double deviation = static_cast<double>(params[kDeviation].load(std::memory_order_relaxed)) / 100.0;
  const double newest = WEL_History[WEL_RecordCount][c];

  // The band rests on the average's magnitude, so that a negative average
  // (exported power, a capacitive load) is averaged like a positive one.
  double hi = average + std::fabs(average) * deviation;
  double lo = average - std::fabs(average) * deviation;
  if (mode == 1) {
    hi = lo = newest;
  }
  if (newest > hi || newest < lo) {
    k = 1;
  } else {
    k = std::min(k + 1, length);
  }
  // The window never reaches past the history's own length.
  k = std::clamp<int64_t>(k, 1, kWelLastHistoryRow);

  double sum = 0.0;
  int64_t row = WEL_RecordCount;
  for (int64_t i = 0; i < k; ++i) {
    sum += WEL_History[row][c];
    row = row > 1 ? row - 1 : kWelLastHistoryRow;
  }
  WEL_Averages[c] = static_cast<float>(sum / static_cast<double>(k));
  params[kCount].store(k, std::memory_order_relaxed);
  return 0;
}
