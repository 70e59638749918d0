// JOT_cal.txt as found on disk: read and loaded into the coefficients.
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  fuzz::writeFile("JOT_cal.txt", fuzz::asText(data, size));
  std::vector<std::string> lines;
  fuzz::check(JOT_DiskCalFile().readLines(256, lines), "an existing file did not read");
  fuzz::check(lines.size() <= 256, "more lines than asked for");
  JOT_LoadCalLines(lines);
  // The file written in its place always reads back whole.
  JOT_CoefBlock block = {};
  block[0] = static_cast<uint16_t>(JOT_DacPos40);
  fuzz::check(JOT_DiskCalFile().replace(JOT_FormatCalFile(block), true), "JOT_cal.txt could not be replaced");
  fuzz::check(JOT_DiskCalFile().readLines(256, lines) && lines.size() == 256, "written file lost lines");
  return 0;
}
