// A bench multimeter's reply line, as received over TCP: either a finite
// reading or no reading at all.
#include <cmath>
#include <string_view>

#include "curve_tracer/calibration/drx_cal.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const std::optional<double> v = DRX_ParseDmmReply(text);
  if (v) {
    fuzz::check(std::isfinite(*v), "a reading that is not finite");
  }
  return 0;
}
