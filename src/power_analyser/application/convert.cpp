// Pure maths of the power analyser's registers: the coefficient word and
// the acquisition registers made from the settings.  Single precision as
// the instrument's words are defined; the family is built without
// floating-point contraction so that x * 8388607 + 16777216 is rounded twice.
#include "power_analyser/application/wel.h"

#include <cmath>

int64_t WEL_CoefficientWord(float x) {
  if (std::isnan(x)) {
    return 0;
  }
  constexpr float kFullScale = 8388607.0f; // 2^23 - 1
  float y = 0.0f;
  if (x >= 0.0f) {
    y = x * kFullScale;
    if (y > kFullScale) {
      y = kFullScale;
    }
  } else {
    y = x * kFullScale + 16777216.0f;
    if (y > 16777215.0f) {
      y = 16777215.0f;
    }
    // Mirrors the positive bound: below -1 the word stays at -1 (0x800001)
    // rather than wrapping round to a positive value.
    if (y < 8388609.0f) {
      y = 8388609.0f;
    }
  }
  return static_cast<int64_t>(std::nearbyint(y));
}

void WEL_BuildAcquisitionRegisters(const WEL_AcquisitionSettings& s, int64_t* regs) {
  static const struct {
    float period;
    int64_t samples;
  } kPeriods[] = {{2.0f, 8000}, {1.0f, 4000}, {0.5f, 2000}, {0.2f, 800}, {0.1f, 400}};
  for (const auto& p : kPeriods) {
    if (s.UpdatePeriod == p.period) {
      regs[kWelRegSamplesPerUpdate] = p.samples;
    }
  }
  regs[kWelRegIdcOffset] = WEL_CoefficientWord(s.ActiveIdcOffset);

  int64_t& control = regs[kWelRegControl];
  if (s.FundamentalFreq == "Auto") {
    control |= kWelBitAutoFreq;
  } else if (s.FundamentalFreq == "50Hz") {
    control &= ~kWelBitAutoFreq;
    regs[kWelRegFundamentalFreq] = kWelFreqWord50Hz;
  } else if (s.FundamentalFreq == "60Hz") {
    control &= ~kWelBitAutoFreq;
    regs[kWelRegFundamentalFreq] = kWelFreqWord60Hz;
  }
  static const struct {
    const char* text;
    int64_t bits;
  } kDcFilters[] = {{"VoffIoff", 0x000}, {"VonIoff", 0x100}, {"VoffIon", 0x200}, {"VonIon", 0x300}};
  for (const auto& f : kDcFilters) {
    if (s.DcFilter == f.text) {
      control = (control & ~kWelBitsDcFilter) | f.bits;
    }
  }
  if (s.IirFilter == "Off") {
    control &= ~kWelBitIir;
  } else if (s.IirFilter == "On") {
    control |= kWelBitIir;
  }
  if (s.CurrentRange == "20Arms") {
    control &= ~kWelBit4ARange;
  } else if (s.CurrentRange == "4Arms") {
    control |= kWelBit4ARange;
  }
}
