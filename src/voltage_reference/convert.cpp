// The voltage reference's pure maths: frames, the control word of register 1,
// the correction table built from the calibration points, the 64 locations
// programmed into the instrument, and the ordering of the point rows.  No
// globals, no I/O.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/resources/numbers.h"
#include "voltage_reference/huv.h"

// ---------------------------------------------------------------- frames

uint8_t HUV_FrameChecksum(const uint8_t* bytes) {
  // Seven bytes add at most 1785 to the seed 85, so the sum cannot overflow. Seven zero bytes give
  // 85, which means a frame of eight zeros fails the check.
  unsigned sum = 0x55;
  for (int i = 0; i < kHuvFrameBytes - 1; ++i) {
    sum += bytes[i];
  }
  return static_cast<uint8_t>(sum & 0xFF);
}

bool HUV_DecodeFrame(const uint8_t* bytes, HUV_FrameFields& out) {
  // Checked before any field is stored, so a rejected frame leaves out as it was.
  if (HUV_FrameChecksum(bytes) != bytes[kHuvFrameBytes - 1]) {
    return false;
  }
  out.Mode = bytes[0];
  out.AdcLow = bytes[1];
  out.AdcHigh = bytes[2];
  out.EeAddress = bytes[3];
  out.EeData = bytes[4];
  out.PwmLow = bytes[5];
  out.PwmHigh = bytes[6];
  out.Checksum = bytes[7];
  return true;
}

// ---------------------------------------------------------------- control word

uint32_t HUV_BuildControlWord(bool comms, bool manual, bool write, int64_t location, int64_t data) {
  // Comms and write with location 5 and data 1000 give 0x03E805AD. The write flag shares no bit
  // with the two box bits.
  uint32_t w = 0;
  if (comms) {
    w |= 1u;
  }
  if (manual) {
    w |= 2u;
  }
  if (write) {
    w |= kHuvWriteFlag;
  }
  // Held to the range before the cast and shift: a negative or large location would otherwise
  // spill into the data bits.
  w |= static_cast<uint32_t>(std::clamp<int64_t>(location, 0, kHuvLastLocation)) << 8;
  w |= static_cast<uint32_t>(std::clamp<int64_t>(data, 0, kHuvMaxData)) << 16;
  return w;
}

// ---------------------------------------------------------------- point rows

int64_t HUV_TextValue(const std::string& text) { return ParseLeadingInteger(text).value_or(0); }

void HUV_GenerateTable(const HUV_PointRows& rows, double (&t)[kHuvTableSize]) {
  std::fill(std::begin(t), std::end(t), 0.0);
  for (const HUV_PointRow& row : rows) {
    const int64_t adc = HUV_TextValue(row.Adc);
    const int64_t pwm = HUV_TextValue(row.Pwm);
    // Zero marks an entry without a point in the steps below, so a PWM of 0 cannot be stored as
    // one.
    if (pwm >= 1 && pwm <= kHuvMaxData && adc >= 1 && adc <= kHuvTableLast) {
      t[adc] = static_cast<double>(pwm);
    }
  }
  // Flat below the lowest point...
  int first = 0;
  // With no valid point this stops at entry 1024, which is 0, and the fills below then write only
  // zeros.
  while (first <= kHuvTableLast && t[first] == 0) {
    ++first;
  }
  for (int j = first; j >= 0; --j) {
    t[j] = t[first];
  }
  // ...and above the highest.
  int last = kHuvTableLast;
  while (last > 0 && t[last] == 0) {
    --last;
  }
  for (int j = last; j <= kHuvTableLast; ++j) {
    t[j] = t[last];
  }
  // Straight lines across the gaps between neighbouring points.
  for (int i = 0; i <= kHuvTableLast; ++i) {
    if (t[i] != 0) {
      continue;
    }
    // Once a point exists the flat fills leave entry 0 non-zero, so i is 0 here only for an empty
    // table; starting at 1 keeps the read of from - 1 inside the array.
    const int from = i == 0 ? 1 : i;
    double a = t[from - 1];
    int k = from;
    while (k <= kHuvTableLast && t[k] == 0) {
      ++k;
    }
    const double b = t[k]; // k = 1024 (entry 0) when no point follows
    // Points 100 -> 1000 and 104 -> 1400 give from = 101, k = 104 and a step of 400 / 4 = 100, so
    // entries 101 to 103 become 1100, 1200 and 1300.
    const double step = (b - a) / static_cast<double>(k - from + 1);
    for (int m = from; m < k; ++m) {
      a += step;
      t[m] = a;
    }
  }
}

// Locations 1 to 62 come from the table as last generated, the two end points from the rows passed
// in, so rows edited since Generate change only the end points.
void HUV_BuildProgramImage(const HUV_PointRows& rows, const double (&t)[kHuvTableSize],
                           int (&p)[kHuvLocations + 1]) {
  for (int i = 1; i < kHuvLastLocation; ++i) {
    p[i] = static_cast<int>(std::nearbyint(t[16 * i]));
  }
  int64_t hi = 0;
  for (const HUV_PointRow& row : rows) {
    hi = std::max(hi, HUV_TextValue(row.Adc));
  }
  int64_t lo = 0;
  bool any = false;
  for (const HUV_PointRow& row : rows) {
    const int64_t adc = HUV_TextValue(row.Adc);
    // The any flag lets the first non-zero ADC replace the initial 0, which would otherwise stay
    // the minimum.
    if (adc != 0 && (!any || adc < lo)) {
      lo = adc;
      any = true;
    }
  }
  if (!any) {
    lo = hi;
  }
  // The end points go into 16-bit locations: a value outside 0..65535 would
  // reach the instrument wrapped, so it is held to the range.
  p[0] = static_cast<int>(std::clamp<int64_t>(lo, 0, kHuvMaxData));
  p[kHuvLastLocation] = static_cast<int>(std::clamp<int64_t>(hi, 0, kHuvMaxData));
  p[kHuvLocations] = 0;
}

void HUV_PointRange(const HUV_PointRows& rows, int64_t& minAdc, int64_t& maxAdc) {
  // Row 1 counts even when it is 0, so the result depends on row order; showTable calls this
  // before it sorts.
  minAdc = maxAdc = HUV_TextValue(rows[0].Adc);
  for (std::size_t n = 1; n < rows.size(); ++n) {
    const int64_t a = HUV_TextValue(rows[n].Adc);
    if (a == 0) {
      continue;
    }
    minAdc = std::min(minAdc, a);
    maxAdc = std::max(maxAdc, a);
  }
}

bool HUV_OrderPointRows(HUV_PointRow& upper, HUV_PointRow& lower) {
  if (lower.Adc.empty()) {
    return false;
  }
  // The strict comparison leaves equal values alone; swapping them would keep HUV_OrderAllRows
  // looping forever.
  if (upper.Adc.empty() || HUV_TextValue(lower.Adc) < HUV_TextValue(upper.Adc)) {
    std::swap(upper, lower);
    return true;
  }
  return false;
}

void HUV_OrderAllRows(HUV_PointRows& rows) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (std::size_t n = 0; n + 1 < rows.size(); ++n) {
      // The call stands left of || so that it still runs for every pair after an earlier swap in
      // the pass.
      swapped = HUV_OrderPointRows(rows[n], rows[n + 1]) || swapped;
    }
  }
}

HUV_ReadBack HUV_CheckReadBack(int low, int high, int lowReports, int highReports, int value) {
  if (lowReports < 1 || highReports < 1) {
    return HUV_ReadBack::Waiting;
  }
  // Bytes 232 and 3 read as 232 + 768 = 1000. One report of each is enough for a match.
  if (low + 256 * high == (value & 0xFFFF)) {
    return HUV_ReadBack::Matches;
  }
  return lowReports >= 2 && highReports >= 2 ? HUV_ReadBack::Differs : HUV_ReadBack::Waiting;
}
