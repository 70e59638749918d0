// The simulated picoammeter's coefficient block as the instrument leaves the
// factory, and the JOT_cal.txt that holds it: for the simulator's program
// and the tests that run the real calibration code against it.
#pragma once

#include <cstddef>
#include <string>

#include "picoammeter/calibration/calibration.h"
#include "sim/jot_sim.h"
#include "sim/jot_sim_coefficients.h"

namespace velk_sim {

// The +/-40 V source codes of its DAC (15000 + 125 codes per volt), each
// range's calibration pair matching its ADC, and words 102..255 of its own.
inline JotCoefWords JotSimFactoryBlock() {
  JotCoefWords w{};
  for (int n = 0; n < 256; ++n) {
    w[static_cast<std::size_t>(n)] = static_cast<uint16_t>(n * 37 + 5);
  }
  w[0] = 20000;
  w[1] = 10000;
  w[2] = w[3] = w[100] = w[101] = 0;
  for (int r = 1; r <= 8; ++r) {
    const JotCalPoint p = JotSimCalibration(r);
    uint16_t words[12];
    JOT_RangeCalToWords({p.adcPos, p.adcNeg, p.curPos, p.curNeg}, words);
    for (int i = 0; i < 12; ++i) {
      w[static_cast<std::size_t>(JOT_RangeFirstWord(r) + i)] = words[i];
    }
  }
  return w;
}

// JOT_cal.txt holding the words.
inline std::string JotSimCalFileText(const JotCoefWords& w) {
  JOT_CoefBlock img = {};
  for (int n = 0; n < 256; ++n) {
    img[2 * n] = w[static_cast<std::size_t>(n)];
  }
  return JOT_FormatCalFile(img);
}

} // namespace velk_sim
