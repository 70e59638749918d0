// The curve tracer's pure conversions: the calibration pairs from the
// calibration file's numbers, the status word, calibrated readings, and the
// rounding of values to integer codes.  No globals, no I/O.
#include <cmath>
#include <limits>

#include "app/resources/numbers.h"
#include "curve_tracer/tracer/drx.h"

namespace {

// A pair through two points (x+, y+) and (x-, y-): y = x x gain + offset.
DRX_Pair through(double xPlus, double yPlus, double xMinus, double yMinus) {
  // Works for either direction: ADC pairs pass codes as x, DAC pairs pass codes as y. Points (2,
  // 50) and (-2, 10) give gain 40 / 4 = 10 and offset 50 - 2 x 10 = 30. Equal x values divide by
  // zero, so the pair comes out infinite or NaN; nothing is checked here, DRX_PairUsable rejects
  // it later.
  DRX_Pair p;
  p.Gain = (yPlus - yMinus) / (xPlus - xMinus);
  p.Offset = yPlus - xPlus * p.Gain;
  return p;
}

} // namespace

// ---------------------------------------------------------------- calibration pairs

double DRX_CalLineNumber(const std::string& line) {
  // The file holds plain decimals: an exponent letter ends the number.
  std::string_view text(line);
  // Without such a letter the search returns npos and substr keeps the whole line.
  text = text.substr(0, text.find_first_of("eE"));
  return ParseLeadingNumber(text).value_or(0.0);
}

DRX_CalCoefficientsType DRX_DeriveCoefficients(const DRX_CalNumbers& lines) {
  DRX_CalNumbers L = lines;
  // Only the odd entries are readings; the even ones between them are DAC codes and must stay
  // unscaled. Entries 15-29 belong to ranges 3 and 2, entries 31-45 to ranges 1 and 0.
  for (int i = 15; i <= 29; i += 2) {
    L[i] /= 1000.0; // Ib readings of the 20 mA and 2 mA ranges, in mA
  }
  for (int i = 31; i <= 45; i += 2) {
    L[i] /= 1000000.0; // of the 200 uA and 20 uA ranges, in uA
  }
  DRX_CalCoefficientsType c;
  // DAC pairs from (reading, code).
  c.VbActiveDac = through(L[1], L[2], L[5], L[6]);
  c.VbOffsetDac = through(L[3], L[4], L[7], L[8]);
  for (int range = 3; range >= 0; --range) {
    const int b = 15 + (3 - range) * 8; // range 3 from line 15, range 0 from line 39
    c.IbActiveDac[range] = through(L[b], L[b + 1], L[b + 4], L[b + 5]);
    c.IbOffsetDac[range] = through(L[b + 2], L[b + 3], L[b + 6], L[b + 7]);
  }
  // ADC pairs from (code, reading).
  c.Vc = through(L[48], L[47], L[50], L[49]);
  c.Vb = through(L[11], L[9], L[14], L[12]);
  // Ic pairs through the calibration resistors, with the Vc pair just made.
  const double rpar = L[51] == 0.0 ? 1.0 : L[51];
  for (int range = 0; range < 4; ++range) {
    // Five lines a range: resistor, Ic code and Vc code of the first point, then both codes of the
    // second. Range 3 starts at 67 and ends at 71, the last line.
    const int r = 52 + range * 5;
    const double resistor = L[r] == 0.0 ? 1.0 : L[r];
    double icPlus = L[r + 1], icMinus = L[r + 3];
    // Equal codes would divide by zero in through(); with 1 and 0 instead, the gain becomes iPlus
    // - iMinus and the offset iMinus.
    if (icPlus == icMinus) {
      icPlus = 1.0;
      icMinus = 0.0;
    }
    // The two resistances in parallel: 1000 and 1000 give 500. A zero was replaced by 1 above to
    // keep the reciprocals finite.
    const double rEff = 1.0 / (1.0 / rpar + 1.0 / resistor);
    // The Vc code becomes volts, then amperes by Ohm's law. A Vc pair that is not finite therefore
    // spoils all four Ic pairs.
    const double iPlus = (L[r + 2] * c.Vc.Gain + c.Vc.Offset) / rEff;
    const double iMinus = (L[r + 4] * c.Vc.Gain + c.Vc.Offset) / rEff;
    c.Ic[range] = through(icPlus, iPlus, icMinus, iMinus);
  }
  return c;
}

// The entries point into c, so c must outlive the list, and writing through them changes it.
// DRX_InstallCoefficients matches two lists by index, which relies on this fixed order.
std::array<DRX_NamedPair, kDrxCalPairs> DRX_PairList(DRX_CalCoefficientsType& c) {
  return {{
      {"Vc", &c.Vc},
      {"Vb", &c.Vb},
      {"Ic range 0", &c.Ic[0]},
      {"Ic range 1", &c.Ic[1]},
      {"Ic range 2", &c.Ic[2]},
      {"Ic range 3", &c.Ic[3]},
      {"Vb offset DAC", &c.VbOffsetDac},
      {"Vb active DAC", &c.VbActiveDac},
      {"Ib range 0 offset DAC", &c.IbOffsetDac[0]},
      {"Ib range 1 offset DAC", &c.IbOffsetDac[1]},
      {"Ib range 2 offset DAC", &c.IbOffsetDac[2]},
      {"Ib range 3 offset DAC", &c.IbOffsetDac[3]},
      {"Ib range 0 active DAC", &c.IbActiveDac[0]},
      {"Ib range 1 active DAC", &c.IbActiveDac[1]},
      {"Ib range 2 active DAC", &c.IbActiveDac[2]},
      {"Ib range 3 active DAC", &c.IbActiveDac[3]},
  }};
}

bool DRX_PairUsable(const DRX_Pair& p) { return std::isfinite(p.Gain) && std::isfinite(p.Offset) && p.Gain != 0.0; }

// ---------------------------------------------------------------- codes

int64_t DRX_ToCode(double value, DRX_Rounding rounding) {
  // NaN must be caught first: it fails both comparisons of the clamp below and would reach the
  // integer cast, which is undefined for it.
  if (std::isnan(value)) {
    return 0;
  }
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  value = value < lo ? lo : (value > hi ? hi : value);
  // nearbyint follows the current rounding mode, half to even by default: 2.5 gives 2, while round
  // gives 3.
  const double r = rounding == DRX_Rounding::HalfEven ? std::nearbyint(value) : std::round(value);
  return static_cast<int64_t>(r);
}

int64_t DRX_LimitCode(double value) {
  const int64_t code = DRX_ToCode(value, DRX_Rounding::HalfEven);
  return code > kDrxLimitCodeMax ? kDrxLimitCodeMax : (code < -kDrxLimitCodeMax ? -kDrxLimitCodeMax : code);
}

// ---------------------------------------------------------------- status and readings

DRX_StatusFields DRX_DecodeStatus(int64_t status) {
  // For example 0x806E gives RampPhase 2, Running 1, HvState 3, EndReason 6 and CalSync 1.
  DRX_StatusFields s;
  s.RampPhase = static_cast<int>(status & 3);
  s.Running = static_cast<int>((status >> 3) & 1);
  s.HvState = static_cast<int>(((status >> 2) & 1) + 2 * ((status >> 3) & 1));
  s.EndReason = static_cast<int>((status >> 4) & 15);
  s.CalSync = static_cast<int>((status >> 15) & 1);
  return s;
}

const char* DRX_EndReasonTextFor(int code) {
  static const char* const kTexts[16] = {"",
                                         "MANUAL REQUEST",
                                         "TIMEOUT",
                                         "-Vc LIMIT",
                                         "+Vc LIMIT",
                                         "-Ic LIMIT",
                                         "+Ic LIMIT",
                                         "-Ic EXCEPTION",
                                         "+Ic EXCEPTION",
                                         "",
                                         "",
                                         "",
                                         "",
                                         "",
                                         "USB VOLTAGE (min) EXCEEDED",
                                         "USB VOLTAGE (max) EXCEEDED"};
  return code >= 0 && code < 16 ? kTexts[code] : "";
}

// Keep in step with the texts above: these are exactly the codes whose text is not empty.
bool DRX_EndCodeEndsRamp(int code) { return (code >= 1 && code <= 8) || code == 14 || code == 15; }

DRX_Values DRX_CalibratedValues(const DRX_Record& r, const DRX_SampleCountsType& counts,
                                const DRX_CalCoefficientsType& cal, int icRange, double smallCurrentOffset,
                                double slopeVoltage, double slopeCurrent) {
  // A count below 1 is taken as 1, so the division cannot be by zero.
  const auto mean = [](int64_t sum, int count) {
    return static_cast<double>(sum) / static_cast<double>(count < 1 ? 1 : count);
  };
  const DRX_Pair& icPair = cal.Ic[icRange < 0 ? 0 : (icRange > 3 ? 3 : icRange)];
  DRX_Values v;
  v.Vc = mean(r.Vc, counts.Vc) * cal.Vc.Gain + cal.Vc.Offset;
  v.Vr = mean(r.Vr, counts.Vr) * cal.Vc.Gain + cal.Vc.Offset;
  v.Ic = mean(r.Ic, counts.Ic) * icPair.Gain + icPair.Offset;
  const double slope = slopeVoltage != 0.0 ? slopeCurrent / slopeVoltage : 0.0;
  // Needs the calibrated Vc from above. With slopeCurrent 1e-6 and slopeVoltage 10 the slope is
  // 1e-7 A/V, so 5 V takes 5e-7 A off Ic.
  v.Ic = v.Ic - smallCurrentOffset - v.Vc * slope;
  v.Vb = mean(r.Vb, counts.Vb) * cal.Vb.Gain + cal.Vb.Offset;
  return v;
}
