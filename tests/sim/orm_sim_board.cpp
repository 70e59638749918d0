// The simulated signature analyser's physics (see orm_sim_board.h).
#include "sim/orm_sim_board.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velk_sim::ormsim {

namespace {

constexpr double kDiodeSaturation = 1e-12; // amperes
constexpr double kDiodeSlope = 0.026 * 1.8; // n x thermal voltage

// The 2 V cap keeps the exponential finite for a large generator voltage. It does not shift a
// solution, since 2 V already stands for millions of amperes. In reverse the current levels off at
// -1e-12 A.
double diodeAmperes(double volts) { return kDiodeSaturation * std::expm1(std::min(volts, 2.0) / kDiodeSlope); }

// Pin voltage of a part whose current rises with its voltage (amps(v)),
// driven by vg through r: the v in [min(0, vg), max(0, vg)] where
// v + amps(v) x r = vg, by bisection.
template <typename Amps>
double solveMonotonic(double vg, double r, Amps amps) {
  // The bracket holds for either sign of vg because amps(0) is 0 and amps has the sign of its
  // argument, so the sum is at or below vg at lo and at or above it at hi.
  double lo = std::min(0.0, vg), hi = std::max(0.0, vg);
  // Eighty halvings exceed the 53-bit precision of a double, so no tolerance test is needed.
  for (int i = 0; i < 80; ++i) {
    const double mid = (lo + hi) / 2;
    if (mid + amps(mid) * r > vg) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return (lo + hi) / 2;
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, int32_t v) {
  // Shifting the unsigned form sends the two's-complement bytes, so -2 goes out as FF FF FF FE.
  const uint32_t u = static_cast<uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(u >> shift));
  }
}

// Bytes 2-5 of a register packet for a value, by the truncating rule.
uint32_t wireValue(int64_t v) {
  // Each byte comes from a division that rounds toward zero, not from a shift, so a negative value
  // usually differs from its two's complement. For -27575, v / 256 is -107 (0x95) and the low byte
  // is 0x49, giving 0x00009549, which SeenCode reads as -27319, 256 too high.
  auto low8 = [](int64_t x) { return static_cast<uint32_t>(static_cast<uint64_t>(x) & 0xFF); };
  return (low8(v / 16777216) << 24) | (low8(v / 65536) << 16) | (low8(v / 256) << 8) | low8(v);
}

} // namespace

int SeenCode(uint32_t raw) { return static_cast<int16_t>(static_cast<uint16_t>(raw & 0xFFFF)); }

// With the default HighRange law, code 28945 gives (28945 - 1093) / 2785.2 = 10 V.
double DacVolts(const DacLaw& law, uint32_t raw) { return (SeenCode(raw) - law.ZeroCode) / law.CodesPerVolt; }

int32_t RawCount(const AdcLaw& law, double volts, int k) {
  // Rounding happens per sample, before the multiplication, so an unclamped result is a multiple
  // of k. With the default Adc1 law, 0.5 V is 497.625, rounded to 498, and k = 80 gives 39840.
  const double perSample = std::nearbyint(volts * law.CountsPerVolt + law.OffsetCounts);
  // The clamp comes before the cast because converting an out-of-range double to int32_t is
  // undefined.
  return static_cast<int32_t>(std::clamp(perSample * k, -2147483648.0, 2147483647.0));
}

PinWave SolvePin(const Pin& pin, double amplitude, double seriesOhms, double hertz) {
  PinWave w;
  // The floor of 1 ohm keeps the divisions by r finite when the series register is still 0.
  const double r = std::max(seriesOhms, 1.0);
  const double omega = 2 * std::numbers::pi * std::max(hertz, 0.0);
  for (int j = 0; j < kPoints; ++j) {
    const double theta = 2 * std::numbers::pi * j / kPoints;
    const double vg = amplitude * std::sin(theta);
    double v = vg, i = 0;
    switch (pin.Kind) {
      case Part::Open:
        break;
      case Part::Short:
        v = 0;
        i = vg / r;
        break;
      case Part::Resistor:
        // A plain divider: 1 V through 1000 ohms into 1000 ohms gives 0.5 V and 0.5 mA.
        v = vg * pin.Ohms / (r + pin.Ohms);
        i = v / pin.Ohms;
        break;
      case Part::Diode:
        v = solveMonotonic(vg, r, diodeAmperes);
        i = diodeAmperes(v);
        break;
      case Part::ResistorDiode: {
        // A resistor in series with a diode: the diode's voltage d carries
        // the current; the pin voltage is d plus the resistor's drop.
        const double d = solveMonotonic(vg, r + pin.Ohms, diodeAmperes);
        i = diodeAmperes(d);
        v = d + i * pin.Ohms;
        break;
      }
      case Part::Capacitor: {
        // Steady state of the RC divider: the pin lags the generator.
        const double x = omega * r * pin.Farads;
        const double gain = 1 / std::sqrt(1 + x * x);
        const double lag = std::atan(x);
        v = amplitude * gain * std::sin(theta - lag);
        // This is C x dv/dt of the voltage above, so the current leads the pin voltage by a
        // quarter period.
        i = pin.Farads * omega * amplitude * gain * std::cos(theta - lag);
        break;
      }
    }
    w.Volts[j] = v;
    w.Amperes[j] = i;
  }
  return w;
}

uint16_t FrameSum(const uint8_t* bytes) {
  unsigned sum = 0;
  // The caller must supply at least 518 bytes; the checksum's own two are not read. The sum of 259
  // words fits easily in unsigned and is cut to 16 bits only at the end.
  for (int k = 0; k < kFrameBytes - 2; k += 2) {
    sum += static_cast<unsigned>((bytes[k] << 8) | bytes[k + 1]);
  }
  return static_cast<uint16_t>(sum);
}

std::vector<uint8_t> EncodeFrame(const std::array<uint16_t, 3>& header, const std::array<int32_t, kPoints>& adc0,
                                 const std::array<int32_t, kPoints>& adc1) {
  std::vector<uint8_t> out;
  out.reserve(kFrameBytes);
  for (uint16_t h : header) {
    put16(out, h);
  }
  for (int j = 0; j < kPoints; ++j) {
    put32(out, adc0[j]);
    put32(out, adc1[j]);
  }
  // The sum must be taken here, when out holds exactly the 6 header bytes and 512 count bytes it
  // covers.
  put16(out, FrameSum(out.data()));
  return out;
}

// Searches outward from the code and tests each candidate through wireValue and SeenCode, the
// lower one first. Codes 0 to 32767 match at once; -27319 is reached at delta 256, as -27575. A
// code outside the signed 16-bit range cannot match and is returned unchanged.
int64_t SentValueFor(int code) {
  for (int64_t delta = 0; delta <= 512; ++delta) {
    for (int64_t v : {code - delta, code + delta}) {
      if (SeenCode(wireValue(v)) == code) {
        return v;
      }
    }
  }
  return code;
}

std::string CalFileFor(const Laws& truth, bool dcBias) {
  auto code = [](const DacLaw& law, double volts) {
    return static_cast<int>(std::nearbyint(law.ZeroCode + volts * law.CodesPerVolt));
  };
  // DAC points are stored as the value to send, not the code seen: -10 V on the default HighRange
  // law is code -26759, written as -27015.
  auto dac = [&](const DacLaw& law, double volts) { return std::to_string(SentValueFor(code(law, volts))); };
  auto adc = [](const AdcLaw& law, double volts) {
    return std::to_string(static_cast<int64_t>(std::nearbyint(volts * law.CountsPerVolt + law.OffsetCounts)));
  };
  std::string out = "Calibration date=01/Jan/2024@00:00:00\r\n";
  auto line = [&out](const char* key, const std::string& value) { out += std::string(key) + "=" + value + "\r\n"; };
  line("DAC@10V", dac(truth.HighRange, 10));
  line("DAC@1V", dac(truth.LowRange, 1));
  // The 0 V point comes from the low-range law; only the +/-10 V points use HighRange.
  line("DAC@0V", dac(truth.LowRange, 0));
  line("DAC@-1V", dac(truth.LowRange, -1));
  line("DAC@-10V", dac(truth.HighRange, -10));
  line("ADC0@10V", adc(truth.Adc0, 10));
  line("ADC0@0V", adc(truth.Adc0, 0));
  line("ADC0@-10V", adc(truth.Adc0, -10));
  line("ADC1@10V", adc(truth.Adc1, 10));
  line("ADC1@0V", adc(truth.Adc1, 0));
  line("ADC1@-10V", adc(truth.Adc1, -10));
  const char* ohms[][2] = {{"50ohm", "50"},   {"100ohm", "100"}, {"200ohm", "200"}, {"500ohm", "500"},
                           {"1Kohm", "1000"}, {"2Kohm", "2000"}, {"5Kohm", "5000"}, {"10Kohm", "10000"}};
  for (const auto& o : ohms) {
    line(o[0], o[1]);
  }
  if (dcBias) {
    line("DCBIAS@10V", std::to_string(code(truth.DcBias, 10)));
    line("DCBIAS@-10V", std::to_string(code(truth.DcBias, -10)));
  }
  return out;
}

} // namespace velk_sim::ormsim
