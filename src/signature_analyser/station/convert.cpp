// Pure conversions of the signature analyser: rounding, the coefficients of
// a calibration, the scaling of one signature point and the detection
// thresholds.  No globals, no I/O.
#include <cmath>

#include "signature_analyser/station/orm.h"

namespace {

// Steps 200..1000 mV use the span of the +/-1 V points, 2000..10000 mV that
// of the +/-10 V points, each scaled by these fractions.
constexpr double kStepFraction[kOrmAmplitudeSteps] = {0,   0.2, 0.4, 0.6, 0.8, 1.0, 0.2,
                                                     0.3, 0.4, 0.5, 1.0, 0,   0};
constexpr int kFirstTenVoltStep = 6;  // 2000 mV
constexpr int kFirstFixedStep = 11;   // 15000 mV: not calibrated
constexpr int64_t kFixedSpan = 65535;
constexpr double kRoundLimit = 4611686018427387904.0; // 2^62

} // namespace

int64_t ORM_RoundHalfEven(double x) {
  if (!std::isfinite(x)) {
    return 0;
  }
  x = std::nearbyint(x); // the default rounding mode: halves to even
  if (x >= kRoundLimit) return static_cast<int64_t>(kRoundLimit);
  if (x <= -kRoundLimit) return -static_cast<int64_t>(kRoundLimit);
  return static_cast<int64_t>(x);
}

int64_t ORM_RoundHalfAway(double x) {
  if (!std::isfinite(x)) {
    return 0;
  }
  x = std::round(x); // halves away from zero
  if (x >= kRoundLimit) return static_cast<int64_t>(kRoundLimit);
  if (x <= -kRoundLimit) return -static_cast<int64_t>(kRoundLimit);
  return static_cast<int64_t>(x);
}

int ORM_PixelOf(double x, int lo, int hi, int notFinite) {
  if (!std::isfinite(x)) {
    return notFinite;
  }
  const double r = std::round(x);
  if (r <= lo) return lo;
  if (r >= hi) return hi;
  return static_cast<int>(r);
}

ORM_Coefficients ORM_DeriveCoefficients(const ORM_CalPoints& p, const ORM_Coefficients& previous) {
  ORM_Coefficients c = previous;
  // Differences in double: the points come from a file and may be anything.
  const double s1 = static_cast<double>(p.Dac1) - static_cast<double>(p.DacM1);
  const double s10 = static_cast<double>(p.Dac10) - static_cast<double>(p.DacM10);
  for (int i = 0; i < kOrmAmplitudeSteps; ++i) {
    if (i >= kFirstFixedStep) {
      c.Span[i] = kFixedSpan;
      c.Offset[i] = 0;
      continue;
    }
    c.Span[i] = ORM_RoundHalfEven((i >= kFirstTenVoltStep ? s10 : s1) * kStepFraction[i]);
    c.Offset[i] = p.Dac0;
  }
  // ADC channels: gain = 20 V over the counts between -10 and +10 V, then
  // the offset that puts the -10 V count at -10 V.  Equal points (an empty
  // file) leave the channel's pair as it was, offset included.
  auto adc = [](int64_t at10, int64_t atM10, float& gain, float& offset) {
    if (at10 == atM10) {
      return;
    }
    gain = 20.0f / static_cast<float>(static_cast<double>(at10) - static_cast<double>(atM10));
    if (gain != 0) {
      offset = -10.0f / gain - static_cast<float>(atM10);
    }
  };
  adc(p.Adc0At10, p.Adc0AtM10, c.Adc0Gain, c.Adc0Offset);
  adc(p.Adc1At10, p.Adc1AtM10, c.Adc1Gain, c.Adc1Offset);
  // DC bias, in real division: +10 V then gives exactly the +10 V point.
  const float b = static_cast<float>(static_cast<double>(p.DcBias10) - static_cast<double>(p.DcBiasM10));
  c.DcCountsPerVolt = b / 20.0f;
  c.DcZeroCode = b / 2.0f + static_cast<float>(p.DcBiasM10);
  return c;
}

ORM_LivePoint ORM_ScalePoint(int32_t raw0, int32_t raw1, int k, float gain0, float offset0, float gain1,
                             float offset1, int seriesOhms) {
  const float c0 = static_cast<float>(static_cast<double>(raw0) / k);
  const float c1 = static_cast<float>(static_cast<double>(raw1) / k);
  const float u0 = static_cast<float>((static_cast<double>(c0) + offset0) * gain0);
  const float u1 = static_cast<float>((static_cast<double>(c1) + offset1) * gain1);
  ORM_LivePoint p;
  p.Volts = u1;
  p.Amperes = static_cast<float>((static_cast<double>(u1) - u0) / seriesOhms);
  return p;
}

int ORM_LiveAdcAverage(const int32_t* counts64) {
  int64_t sum = 0;
  for (int i = 0; i < kOrmFramePoints; ++i) {
    sum += counts64[i] / 80;
  }
  return static_cast<int>(sum / 64);
}

float ORM_OpenCircuitFraction(const std::string& text) {
  if (text == "0.50%") return 0.005f;
  if (text == "1.00%") return 0.01f;
  return 0.0025f; // "0.25%" and any other text
}

float ORM_StabilityFraction(const std::string& text) {
  if (text == "0.50%") return 0.005f;
  if (text == "2.00%") return 0.02f;
  return 0.01f; // "1.00%" and any other text
}
