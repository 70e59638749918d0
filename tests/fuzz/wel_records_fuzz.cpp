// The power analyser's record stream: any bytes, cut into reads of any
// sizes, through the reader, the decoder, the averager and the measurement
// table, with any scales.  The first byte sets the read size, the next 16
// the voltage, current, power scales and update period (raw float bits),
// the next two the averager's window length and deviation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "link/link.h"
#include "power_analyser/acquisition/acquisition.h"
#include "fuzz_support.h"

namespace {

float floatAt(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

// The state a run can reach, back at the start (the history's contents only
// feed the averages, whose values no property looks at).
void resetSmallState() {
  WEL_RecordCount = 1;
  WEL_WaveIndex = 1;
  RxResync = 0;
  WEL_Peaks = WEL_PeakValues{};
  WEL_Energies = WEL_EnergyTotals{};
  for (int r = 0; r < kWelColumns; ++r) {
    WEL_Averages[r] = 0.0f;
    WEL_ResetRequests[r] = 0;
    WEL_MeasurementText[r][kWelTextDecimals].clear();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  constexpr size_t kHeader = 19;
  if (size < kHeader) return 0;
  resetSmallState();
  const size_t chunk = 1 + data[0] % 64;
  WEL_VoltageScale = floatAt(data + 1);
  WEL_CurrentScale = floatAt(data + 5);
  for (auto& s : WEL_PowerScales) s = floatAt(data + 9);
  WEL_UpdatePeriod = floatAt(data + 13);
  for (auto& row : WEL_AveragerParams) {
    row[1] = data[17];
    row[3] = data[18];
  }
  WEL_ResetRequests[24] = data[17] & 1;
  WEL_CommStart(0);
  LinkRunning = 1;

  std::vector<uint8_t> held;
  int64_t now = 0;
  for (size_t at = kHeader; at < size; at += chunk) {
    held.insert(held.end(), data + at, data + std::min(size, at + chunk));
    WEL_MemorySource src(held.data(), static_cast<int64_t>(held.size()));
    WEL_CommPass(src, now += 7);
    held.erase(held.begin(), held.begin() + src.Position());
    // Each 3-byte read counts as 4 of the bytes seen waiting, so a pass may
    // leave more than a record behind, but never a growing pile.
    fuzz::check(held.size() * 3 <= chunk + 12, "bytes piling up unread");
    fuzz::check(WEL_RecordCount >= 1 && WEL_RecordCount <= kWelLastHistoryRow, "update row out of the history");
    fuzz::check(WEL_WaveIndex >= 1 && WEL_WaveIndex <= kWelRingRows, "ring row out of the ring");
    fuzz::check(RxResync.load() == 0 || RxResync.load() == 1, "resynchronisation beyond one byte");
  }
  if (WEL_MeasurementTableSequence() > 0) {
    for (int m = 1; m <= kWelMeasurementCount; ++m) {
      const std::string& decimals = WEL_MeasurementText[m][kWelTextDecimals];
      fuzz::check(decimals.empty() || (decimals.size() == 1 && decimals[0] >= '0' && decimals[0] <= '3'),
                  "a decimals choice other than 0..3");
      const std::string& value = WEL_MeasurementText[m][kWelTextValue];
      fuzz::check(!value.empty() && value.find(',') == std::string::npos, "a value text empty or with a comma");
    }
  }
  LinkRunning = 0;
  return 0;
}
