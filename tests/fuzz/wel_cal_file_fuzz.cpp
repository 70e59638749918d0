// WEL_cal.txt as copied from an instrument: read into the coefficients, the
// scales of both current ranges and the registers made from them.
#include <cmath>

#include "link/link.h"
#include "app/settings/settings_keys.h"
#include "power_analyser/application/wel.h"
#include "fuzz_support.h"

namespace {

bool isWord(int64_t w) { return (w >= 0 && w <= 0x7FFFFF) || (w >= 0x800001 && w <= 0xFFFFFF); }
bool isCoefficient(float x) { return std::isfinite(x) && x >= -1.0f && x <= 1.0f; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  fuzz::writeFile(kWelCalFile, fuzz::asText(data, size));
  WEL_LoadCalibration(kWelCalFile);
  fuzz::check(isWord(RegisterImage[kWelRegVdcOffset]), "register 7 not a coefficient word");
  for (float x : {WEL_VoltageScale.load(), IDC04Aoffset, IDC20Aoffset, IRMS04Again, IRMS20Again}) {
    fuzz::check(isCoefficient(x), "a coefficient outside -1..+1");
  }
  for (const char* range : {"4Arms", "20Arms"}) {
    WEL_Scope1CurrentRange = range;
    WEL_ApplyCurrentRange();
    fuzz::check(isCoefficient(WEL_CurrentScale.load()), "a current scale outside -1..+1");
    for (const auto& s : WEL_PowerScales) {
      fuzz::check(std::isfinite(s.load()) && std::fabs(s.load()) <= 33554432.0f, "a power scale out of range");
    }
    WEL_WriteAcquisitionRegisters(); // no link: fills the image only
    fuzz::check(isWord(RegisterImage[kWelRegIdcOffset]), "register 5 not a coefficient word");
  }
  return 0;
}
