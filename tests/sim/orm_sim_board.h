// The simulated signature analyser's physics, without state: the DAC and
// ADC laws, the probed pin's voltage and current over one generator period,
// the wire form of a frame, and the calibration file that matches a set of
// laws.  Used by orm_sim.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/orm_sim.h"

namespace velk_sim::ormsim {

constexpr int kPoints = 64;
constexpr int kFrameBytes = 520;

// The low 16 bits of a received register value as a signed number.
int SeenCode(uint32_t raw);
double DacVolts(const DacLaw& law, uint32_t raw);
// The per-sample count of a channel for a voltage, times k samples.
int32_t RawCount(const AdcLaw& law, double volts, int k);

// The pin's voltage and the load current at the 64 points of one period of
// a sine of `amplitude` volts peak behind `seriesOhms`, at `hertz`.
struct PinWave {
  std::array<double, kPoints> Volts{};
  std::array<double, kPoints> Amperes{};
};
PinWave SolvePin(const Pin& pin, double amplitude, double seriesOhms, double hertz);

// 520 bytes: header words, 64 x (channel 0, channel 1) counts, checksum.
std::vector<uint8_t> EncodeFrame(const std::array<uint16_t, 3>& header, const std::array<int32_t, kPoints>& adc0,
                                 const std::array<int32_t, kPoints>& adc1);
uint16_t FrameSum(const uint8_t* bytes); // sum of the 259 words before the checksum

// The register value the program sends (by its truncating rule) for which
// the instrument reads `code`.
int64_t SentValueFor(int code);

} // namespace velk_sim::ormsim
