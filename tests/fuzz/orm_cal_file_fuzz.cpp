// ORM_cal.txt as the instrument gives it: any bytes read as the calibration
// points, the coefficients derived from them and the generator codes
// rounded from those, with no undefined arithmetic on the way.  And the
// judgement of two calibration texts, against texts made from the input:
// two judged the same put the same calibration in force.
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "cal_variants.h"
#include "fuzz_support.h"
#include "support/cal_in_force.h"
#include "link/cal_mirror.h"
#include "signature_analyser/station/orm.h"

namespace {

// What the load of ORM_cal.txt holding `text` puts in force from the
// uncalibrated state: the coefficients, and the points the calibration
// wizard starts from.
std::vector<int64_t> loadedFrom(std::string_view text) {
  fuzz::writeFile(kOrmCalFile, text);
  return cal_in_force::Orm(ORM_ReadCalPoints(kOrmCalFile));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  fuzz::writeFile(kOrmCalFile, fuzz::asText(data, size));
  const ORM_CalPoints p = ORM_ReadCalPoints(kOrmCalFile);
  ORM_Coefficients previous;
  previous.Adc0Gain = 0.5f;
  const ORM_Coefficients c = ORM_DeriveCoefficients(p, previous);
  fuzz::check(c.Span[11] == 65535 && c.Span[12] == 65535 && c.Offset[11] == 0, "a fixed step changed");
  for (int i = 0; i < 11; ++i) {
    fuzz::check(c.Offset[i] == p.Dac0, "an offset is not DAC@0V");
  }
  if (p.Adc0At10 == p.Adc0AtM10) {
    fuzz::check(c.Adc0Gain == 0.5f, "equal points changed the gain");
  }
  // The codes a send would make from them.
  for (float volts : {-10.0f, 0.0f, 10.0f}) {
    (void)ORM_RoundHalfEven(volts * c.DcCountsPerVolt + c.DcZeroCode);
  }
  const ORM_LivePoint pt = ORM_ScalePoint(2147483647, -2147483647 - 1, 80, c.Adc0Gain, c.Adc0Offset, c.Adc1Gain,
                                          c.Adc1Offset, 50);
  (void)pt;
  // What Store writes from these values reads back as the same points.
  ORM_CalFileTexts t;
  t.Dac10 = std::to_string(p.Dac10);
  t.DcBiasM10 = std::to_string(p.DcBiasM10);
  fuzz::writeFile("again.txt", ORM_FormatCalFile(t, plat::LocalTime{}, true));
  const ORM_CalPoints q = ORM_ReadCalPoints("again.txt");
  fuzz::check(q.Dac10 == p.Dac10 && q.DcBiasM10 == p.DcBiasM10, "a stored point did not read back");

  const CalCopyRule rule = ORM_CalCopyRule();
  const std::string text(fuzz::asText(data, size));
  const std::vector<int64_t> loaded = loadedFrom(text);
  for (const std::string& other : fuzz::variantsOf(text, 4)) {
    const bool same = rule.loadsSame(text, other);
    fuzz::check(same == rule.loadsSame(other, text), "the judgement depends on the order of the texts");
    fuzz::check(!same || loadedFrom(other) == loaded, "judged the same calibration, but loads otherwise");
  }
  return 0;
}
