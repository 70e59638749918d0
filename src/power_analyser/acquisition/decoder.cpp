// The record stream decoder: what each tagged record does to the
// measurement history, the waveform ring, the peaks and the energies.  Runs
// on the communication thread, one record at a time, in the order received.
#include "power_analyser/acquisition/acquisition.h"

#include <algorithm>
#include <cmath>

#include "link/link.h"

// Applies each four-byte record to shared state, chosen by its tag. A current sample waits for its
// voltage sample, and the pair goes into the waveform ring and the peaks; measured values are
// scaled into the history row opened by the last update start. The fundamental reactive power
// record closes the update, which computes the averages and texts and then refreshes the readouts.
// The plain globals are written without a lock, so records must be handled on one thread.
float WEL_History[kWelHistoryRows][kWelColumns] = {};
int64_t WEL_RecordCount = 1;
float WEL_WaveRing[kWelRingStorageRows][3] = {};
int64_t WEL_WaveIndex = 1;
WEL_PeakValues WEL_Peaks;
WEL_EnergyTotals WEL_Energies;
std::atomic<float> WEL_RawUrms{0.0f};
std::atomic<float> WEL_RawIrms{0.0f};
float WEL_CurrentSampleLatch = 0.0f;

namespace {

constexpr float kFullScale = 8388607.0f; // 2^23 - 1
constexpr float kSampleRate = 4000.0f;   // sample pairs a second

float powerScale(int which) { return WEL_PowerScales[which].load(std::memory_order_relaxed); }

// Adds one update period's worth of a power to an energy total.
void accumulate(double& total, float power) {
  // Power times seconds over 3600 gives hours: 1800 W at a 1 s period adds 0.5 Wh. A negative
  // power lowers the total.
  total += static_cast<double>(power) * static_cast<double>(WEL_UpdatePeriod.load(std::memory_order_relaxed)) /
           3600.0;
}

// The current and voltage of a sample pair into the ring, then the peaks,
// holds and crest factors.
void samplePair(uint32_t voltageWord) {
  // The index moves before the write, so the first pair after start lands in row 2; past the last
  // row it returns to 1, not 0.
  int64_t index = WEL_WaveIndex + 1;
  if (index > kWelRingRows) {
    index = 1;
  }
  WEL_WaveIndex = index;
  const float currentScale = WEL_CurrentScale.load(std::memory_order_relaxed);
  const float voltageScale = WEL_VoltageScale.load(std::memory_order_relaxed);
  // A float holds the raw 24-bit word exactly, so casting it back loses nothing. A voltage record
  // without a new current record pairs with the previous current.
  const auto latched = static_cast<uint32_t>(WEL_CurrentSampleLatch);
  const float amps = -static_cast<float>(WEL_SignedReading(latched)) * currentScale * 2.0f;
  const float volts = static_cast<float>(WEL_SignedReading(voltageWord)) * voltageScale * 2.0f;
  WEL_WaveRing[index][1] = amps;
  WEL_WaveRing[index][2] = volts;

  WEL_PeakValues& p = WEL_Peaks;
  // Compared by magnitude but stored with its sign: after 3 A, a sample of -5 A leaves -5.
  if (std::fabs(p.AmpPeakHold) < std::fabs(amps)) {
    p.AmpPeakHold = amps;
  }
  if (volts < 0) {
    p.NegVoltPeak = std::min(p.NegVoltPeak, volts);
    p.NegVoltHold = std::min(p.NegVoltHold, volts);
  } else {
    p.PosVoltPeak = std::max(p.PosVoltPeak, volts);
    p.PosVoltHold = std::max(p.PosVoltHold, volts);
  }
  if (amps < 0) {
    p.NegAmpPeak = std::min(p.NegAmpPeak, amps);
    p.NegAmpHold = std::min(p.NegAmpHold, amps);
  } else {
    p.PosAmpPeak = std::max(p.PosAmpPeak, amps);
    p.PosAmpHold = std::max(p.PosAmpHold, amps);
  }
  // The peaks run since the last close, but the average is the one that close left: 325 V over 230
  // V gives about 1.413. A zero average gives 0 instead of a division by zero.
  p.VoltCrest = WEL_Averages[1] != 0.0f ? std::max(p.PosVoltPeak, -p.NegVoltPeak) / WEL_Averages[1] : 0.0f;
  p.AmpCrest = WEL_Averages[2] != 0.0f ? std::max(p.PosAmpPeak, -p.NegAmpPeak) / WEL_Averages[2] : 0.0f;
  WEL_ScopeTrigger();
}

void closeUpdate() {
  // The table comes first because the readouts take their texts from it. Freezing stops only the
  // readouts; averages, energies and the published table go on.
  WEL_UpdateMeasurementTable();
  if (WEL_Frozen.load(std::memory_order_relaxed) == 0) {
    WEL_RefreshReadouts();
  }
}

} // namespace

WEL_Record WEL_RecordAt(const uint8_t* bytes) {
  WEL_Record r;
  r.Tag = bytes[0];
  r.Value = (static_cast<uint32_t>(bytes[1]) << 16) | (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
  return r;
}

// Two's complement in 24 bits: 0x7FFFFF stays 8388607, 0x800000 becomes -8388608 and 0xFFFFFF
// becomes -1.
int32_t WEL_SignedReading(uint32_t u) {
  u &= 0xFFFFFFu;
  return u > 0x7FFFFFu ? static_cast<int32_t>(u) - 16777216 : static_cast<int32_t>(u);
}

void WEL_HandleRecord(const uint8_t* bytes) {
  const WEL_Record r = WEL_RecordAt(bytes);
  const uint32_t u = r.Value;
  float* row = WEL_History[WEL_RecordCount];
  switch (r.Tag) {
  case kWelTagCurrentSample:
    WEL_CurrentSampleLatch = static_cast<float>(u);
    break;
  case kWelTagVoltageSample:
    samplePair(u);
    break;
  case kWelTagResync:
    if (bytes[1] != 0 && bytes[2] != 0 && bytes[3] != 0) {
      RxResync.store(1, std::memory_order_relaxed);
    }
    break;
  case kWelTagUpdateStart:
    // Once the ring has wrapped, the new row still holds the values of one full turn ago until
    // each is overwritten.
    WEL_RecordCount += 1;
    if (WEL_RecordCount >= kWelLastHistoryRow + 1) {
      WEL_RecordCount = 1;
    }
    WEL_PostLiveReading(false, u);
    break;
  case kWelTagVoltageDc:
    WEL_PostLiveReading(true, u);
    break;
  case kWelTagP1: {
    const float p1 = -static_cast<float>(WEL_SignedReading(u)) * powerScale(kWelScaleP1);
    row[3] = p1;
    accumulate(WEL_Energies.WattHours, p1);
    break;
  }
  case kWelTagIrms:
    WEL_RawIrms.store(static_cast<float>(u), std::memory_order_relaxed);
    row[2] = static_cast<float>(u) * WEL_CurrentScale.load(std::memory_order_relaxed);
    break;
  case kWelTagUrms:
    WEL_RawUrms.store(static_cast<float>(u), std::memory_order_relaxed);
    row[1] = static_cast<float>(u) * WEL_VoltageScale.load(std::memory_order_relaxed);
    break;
  case kWelTagFrequency:
    // The word is a fraction of the sample rate: 104858 / 8388607 * 4000 is about 50 Hz.
    row[8] = static_cast<float>(u) / kFullScale * kSampleRate;
    break;
  case kWelTagQ1: {
    const float q1 = static_cast<float>(WEL_SignedReading(u)) * powerScale(kWelScaleQ1);
    row[5] = q1;
    accumulate(WEL_Energies.VarHours, q1);
    break;
  }
  case kWelTagPf:
    row[6] = -static_cast<float>(WEL_SignedReading(u)) / kFullScale;
    break;
  case kWelTagS1: {
    const float s1 = static_cast<float>(WEL_SignedReading(u)) * powerScale(kWelScaleS1);
    row[4] = s1;
    accumulate(WEL_Energies.VoltAmpHours, s1);
    break;
  }
  case kWelTagPh:
    row[10] = -static_cast<float>(WEL_SignedReading(u)) * powerScale(kWelScalePh);
    break;
  case kWelTagPfund:
    row[11] = -static_cast<float>(WEL_SignedReading(u)) * powerScale(kWelScalePf);
    break;
  case kWelTagQfund:
    row[12] = -static_cast<float>(WEL_SignedReading(u)) * powerScale(kWelScaleQf);
    // Must follow the update's other values, since the averager reads the row as it stands now.
    closeUpdate();
    break;
  default:
    break; // 0x85, 0x93 and any other tag: data, nothing more
  }
}
