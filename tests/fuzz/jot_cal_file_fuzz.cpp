// JOT_cal.txt as found on disk: read and loaded into the coefficients, then
// written over by a STORE, which keeps the file's own words past the stored
// ones.  Properties: the file reads, and the STORE leaves a file of 256
// lines holding the image's words 0..101 and the old file's words 102..255,
// the old file kept as JOT_cal.txt.bak unless it held no calibration or
// loads the same calibration.  And the judgement of two calibration texts,
// against texts made from the input: judged the same exactly when the load
// (of the file, or of a calibration used unsaved) puts the same in force.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/resources/numbers.h"
#include "app/resources/text.h"
#include "cal_variants.h"
#include "fuzz_support.h"
#include "support/cal_in_force.h"
#include "link/cal_mirror.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"

namespace {

std::string readFile(const char* name) {
  std::string bytes;
  CalMirror_ReadLocal(name, bytes);
  return bytes;
}

// The window and a link that never goes down, doing nothing.
JOT_CalWriter quietWriter() {
  JOT_CalWriter io;
  io.linkUp = [] { return true; };
  io.send = [] {};
  io.wait = [](int) {};
  io.showTick = [](int, bool) {};
  io.showProgress = [](bool) {};
  io.setProgress = [](int) {};
  io.message = [](const std::string&) {};
  io.framesPublished = [] { return uint64_t{0}; };
  io.showCheck = [](const std::string&) {};
  return io;
}

// What the load puts in force from `text` as JOT_cal.txt, and checks that
// the same text used unsaved (the loader's lines of it) loads alike.
std::vector<int64_t> loadedFrom(std::string_view text) {
  JOT_LoadCalLines(SplitTextLines(text));
  const std::vector<int64_t> unsaved = cal_in_force::Jot();
  fuzz::writeFile("JOT_cal.txt", text);
  std::vector<std::string> lines;
  fuzz::check(JOT_ReadCalLines(100, lines), "the file did not read");
  JOT_LoadCalLines(lines);
  const std::vector<int64_t> loaded = cal_in_force::Jot();
  fuzz::check(loaded == unsaved, "a text used unsaved loads otherwise than the file");
  return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  std::error_code ec;
  std::filesystem::remove("JOT_cal.txt.bak", ec);
  std::filesystem::remove("JOT_cal.txt.partial", ec);
  const std::string input(fuzz::asText(data, size));
  fuzz::writeFile("JOT_cal.txt", input);
  std::vector<std::string> lines;
  fuzz::check(JOT_ReadCalLines(256, lines), "an existing file did not read");
  fuzz::check(lines.size() <= 256, "more lines than asked for");
  JOT_LoadCalLines(lines);

  const JOT_CalWriter io = quietWriter();
  JOT_CoefBlockUse = JOT_BlockUse::InUse; // the instrument's block was put to use at its connect: STORE asks nothing
  fuzz::check(JOT_StoreCoefficients(io, JOT_DacPos40 & 0xFFFF, JOT_DacNeg40 & 0xFFFF), "STORE refused the file");
  JOT_StoreCheckEnd(io, {});
  std::vector<std::string> after;
  fuzz::check(JOT_ReadCalLines(300, after) && after.size() == 256, "the stored file lost lines");
  const std::string written = readFile("JOT_cal.txt");
  fuzz::check(written == JOT_FormatCalFile(JOT_CoefStoreImage), "the file is not the image stored");
  for (int n = 0; n < kJotStoredWords; ++n) {
    fuzz::check(ParseLeadingInteger(after[n]).value_or(-1) == JOT_CoefStoreImage[2 * n], "a stored word differs");
  }
  for (int n = kJotStoredWords; n < kJotCoefWords; ++n) {
    const int64_t old = n < static_cast<int>(lines.size()) ? ParseLeadingInteger(lines[n]).value_or(0) : 0;
    fuzz::check(ParseLeadingInteger(after[n]).value_or(-1) == (static_cast<uint64_t>(old) & 0xFFFFu),
                "a word past the stored ones is not the old file's");
  }
  // A file holding another calibration is kept; one holding none, or one
  // that loads the same (in another text form, or differing in words never
  // loaded), is only rewritten, leaving any older backup alone.
  const CalCopyRule rule = JOT_CalCopyRule();
  const bool replaced = !input.empty() && rule.check(input) != CalCopyKind::Blank && !rule.caches(input, written) &&
                        !rule.loadsSame(input, written);
  fuzz::check(!replaced || readFile("JOT_cal.txt.bak") == input, "the old file was not kept");
  fuzz::check(replaced || !std::filesystem::exists("JOT_cal.txt.bak"), "a backup was made of the same values");

  const std::vector<int64_t> loaded = loadedFrom(input);
  for (const std::string& other : fuzz::variantsOf(input, 4)) {
    const bool same = rule.loadsSame(input, other);
    fuzz::check(same == rule.loadsSame(other, input), "the judgement depends on the order of the texts");
    fuzz::check(same == (loadedFrom(other) == loaded),
                same ? "judged the same calibration, but loads otherwise" : "judged apart, but loads the same");
    fuzz::check(!rule.caches(input, other) || same, "a file caching a copy loads otherwise");
  }
  return 0;
}
