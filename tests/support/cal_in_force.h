// What each family's calibration load has put in force, bit for bit, as
// numbers that compare: the judgement tests and the calibration-file fuzz
// targets compare two loads by it.
#pragma once

#include <bit>
#include <cstdint>
#include <iterator>
#include <vector>

#include "app/app.h"
#include "curve_tracer/tracer/drx.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "power_analyser/application/wel.h"
#include "signature_analyser/station/orm.h"

namespace cal_in_force {

// Power analyser: register 7 (VDCoffset) and the five coefficients.
inline std::vector<uint64_t> Wel() {
  return {static_cast<uint64_t>(RegisterImage[kWelRegVdcOffset]), std::bit_cast<uint32_t>(WEL_VoltageScale.load()),
          std::bit_cast<uint32_t>(IDC04Aoffset),   std::bit_cast<uint32_t>(IDC20Aoffset),
          std::bit_cast<uint32_t>(IRMS04Again),    std::bit_cast<uint32_t>(IRMS20Again)};
}

// Picoammeter: the DAC codes and each range's record, as the words it packs
// into.
inline std::vector<int64_t> Jot() {
  std::vector<int64_t> v = {JOT_DacPos40, JOT_DacNeg40};
  for (int r = 1; r <= 8; ++r) {
    uint16_t words[12];
    JOT_RangeCalToWords(JOT_RangeCal[r], words);
    v.insert(v.end(), words, words + 12);
  }
  return v;
}

// Curve tracer: every pair's gain and offset.
inline std::vector<uint64_t> Drx() {
  std::vector<uint64_t> v;
  for (const DRX_NamedPair& p : DRX_PairList(DRX_CalCoefficients)) {
    v.push_back(std::bit_cast<uint64_t>(p.Pair->Gain));
    v.push_back(std::bit_cast<uint64_t>(p.Pair->Offset));
  }
  return v;
}

// Signature analyser: `p` applied from the uncalibrated state; its points
// (the wizard starts from them) and the coefficients made of them.
inline std::vector<int64_t> Orm(const ORM_CalPoints& p) {
  ORM_ResetCalibration();
  ORM_ApplyCalPoints(p);
  std::vector<int64_t> v = {p.Dac10,    p.Dac1,      p.Dac0,     p.DacM1,     p.DacM10,   p.Adc0At10,
                            p.Adc0AtM10, p.Adc1At10, p.Adc1AtM10, p.DcBias10, p.DcBiasM10};
  v.insert(v.end(), std::begin(ORM_GenDacSpan), std::end(ORM_GenDacSpan));
  v.insert(v.end(), std::begin(ORM_GenDacOffset), std::end(ORM_GenDacOffset));
  for (float f : {ORM_Adc0Gain, ORM_Adc0Offset, ORM_Adc1Gain, ORM_Adc1Offset, ORM_DcBiasCountsPerVolt,
                  ORM_DcBiasZeroCode}) {
    v.push_back(std::bit_cast<uint32_t>(f));
  }
  return v;
}

} // namespace cal_in_force
