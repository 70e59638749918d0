// DRX_cal.txt as found on disk (or as an instrument's calibration block
// rewrote it): loaded into the calibration pairs.
#include <cmath>

#include "curve_tracer/tracer/drx.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  fuzz::writeFile(kDrxCalFileName, fuzz::asText(data, size));
  DRX_CalCoefficients = {};
  DRX_LoadCalCoefficients();
  // Whatever the file holds, the pairs in use stay usable: finite, with a
  // gain, so that no code or reading is computed from a value that is not.
  for (const DRX_NamedPair& p : DRX_PairList(DRX_CalCoefficients)) {
    fuzz::check(DRX_PairUsable(*p.Pair), p.Name);
  }
  // And the codes made from them are integers within their bounds.
  const int64_t code = DRX_LimitCode((13.0 - DRX_CalCoefficients.Vc.Offset) / DRX_CalCoefficients.Vc.Gain);
  fuzz::check(code >= -kDrxLimitCodeMax && code <= kDrxLimitCodeMax, "a limit code out of range");
  return 0;
}
