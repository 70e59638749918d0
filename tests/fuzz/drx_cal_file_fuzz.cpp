// DRX_cal.txt as found on disk (or as an instrument's calibration block
// rewrote it): loaded into the calibration pairs, and read into the
// calibration wizard's 71 fields.  And the judgement of two calibration
// texts, against texts made from the input: two judged the same put the
// same pairs in force.
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "curve_tracer/calibration/drx_cal.h"
#include "curve_tracer/tracer/drx.h"
#include "cal_variants.h"
#include "fuzz_support.h"
#include "support/cal_in_force.h"
#include "link/cal_mirror.h"

namespace {

// The pairs the load of DRX_cal.txt holding `text` installs over pairs of
// gain 1 and offset 0, bit for bit.
std::vector<uint64_t> loadedFrom(std::string_view text) {
  fuzz::writeFile(kDrxCalFileName, text);
  DRX_CalCoefficients = {};
  DRX_LoadCalCoefficients();
  return cal_in_force::Drx();
}

} // namespace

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

  // The wizard's Existing Values: always 71 texts, and CREATE writes them
  // back as a 1024-byte file that reads as the same texts (or refuses).
  const std::vector<std::string> texts = DRX_CalTextsFromFile(std::string(fuzz::asText(data, size)));
  fuzz::check(texts.size() == static_cast<std::size_t>(kDrxCalLines), "not 71 field texts");
  const std::string file = DRX_CalFileFromTexts(texts);
  if (!file.empty()) {
    fuzz::check(file.size() == static_cast<std::size_t>(kDrxCalFileBytes), "a created file not 1024 bytes");
    // A byte-order mark opening the first text is dropped as the file's own.
    if (texts[0].rfind("\xEF\xBB\xBF", 0) != 0) {
      fuzz::check(DRX_CalTextsFromFile(file) == texts, "a created file reads back other texts");
    }
  }

  const CalCopyRule rule = DRX_CalCopyRule();
  const std::string text(fuzz::asText(data, size));
  const std::vector<uint64_t> loaded = loadedFrom(text);
  for (const std::string& other : fuzz::variantsOf(text, 4)) {
    const bool same = rule.loadsSame(text, other);
    fuzz::check(same == rule.loadsSame(other, text), "the judgement depends on the order of the texts");
    fuzz::check(!same || loadedFrom(other) == loaded, "judged the same calibration, but loads otherwise");
    fuzz::check(!rule.caches(text, other) || same, "a file caching a copy loads otherwise");
  }
  return 0;
}
