// WEL_cal.txt as copied from an instrument: read into the coefficients, the
// scales of both current ranges and the registers made from them.  And the
// judgement of two calibration texts, against texts made from the input:
// judged the same exactly when the load puts the same in force.
#include <array>
#include <bit>
#include <cmath>
#include <string>

#include "link/link.h"
#include "app/settings/settings_keys.h"
#include "power_analyser/application/wel.h"
#include "cal_variants.h"
#include "fuzz_support.h"
#include "support/cal_in_force.h"

namespace {

bool isWord(int64_t w) { return (w >= 0 && w <= 0x7FFFFF) || (w >= 0x800001 && w <= 0xFFFFFF); }
bool isCoefficient(float x) { return std::isfinite(x) && x >= -1.0f && x <= 1.0f; }

// What the load of WEL_cal.txt holding `text` puts in force, bit for bit:
// register 7 and the five coefficients.
std::vector<uint64_t> loadedFrom(std::string_view text) {
  fuzz::writeFile(kWelCalFile, text);
  WEL_LoadCalibration(kWelCalFile);
  return cal_in_force::Wel();
}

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

  const CalCopyRule rule = WEL_CalCopyRule(false);
  const std::string text(fuzz::asText(data, size));
  const std::vector<uint64_t> loaded = loadedFrom(text);
  for (const std::string& other : fuzz::variantsOf(text, 4)) {
    const bool same = rule.loadsSame(text, other);
    fuzz::check(same == rule.loadsSame(other, text), "the judgement depends on the order of the texts");
    fuzz::check(same == (loadedFrom(other) == loaded),
                same ? "judged the same calibration, but loads otherwise" : "judged apart, but loads the same");
  }
  return 0;
}
