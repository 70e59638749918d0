// The calibration-point file reader: any bytes as a file's text.  What it
// reads always fits the file again, and writing it and reading it back gives
// the same 40 texts.
#include "app/resources/text.h"
#include "fuzz_support.h"
#include "voltage_reference/huv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const HUV_PointRows rows = HUV_ParseCalPoints(SplitTextLines(fuzz::asText(data, size)));
  fuzz::check(HUV_CalPointsFitTheFile(rows), "a text with a comma or a line break");
  const std::string written = HUV_FormatCalPoints(rows);
  fuzz::check(HUV_ParseCalPoints(SplitTextLines(written)) == rows, "a round trip changed a text");
  return 0;
}
