// The picoammeter's coefficient loader fed with the instrument's block as a
// stream of words in which the input repeats, drops, holds or garbles words
// (then a clean tail lets the loader finish).  Property: JOT_cal.txt is only
// ever replaced by a block the coefficient check passes, and, while no word
// was garbled, by exactly the instrument's block.
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"
#include "link/cal_mirror.h"
#include "picoammeter/calibration/calibration.h"

namespace {

constexpr const char* kFile = "JOT_cal.txt";

// JOT_cal.txt and what lies beside it, gone: every input starts afresh.
void clearFiles() {
  std::error_code ec;
  for (const char* name : {"JOT_cal.txt", "JOT_cal.txt.bak", "JOT_cal.txt.partial"}) {
    std::filesystem::remove_all(name, ec);
  }
}

std::string readFile() {
  std::string bytes;
  CalMirror_ReadLocal(kFile, bytes);
  return bytes;
}

// A file's 256 lines as a block (a line that is not a number reads 0).
void parseFile(const std::string& text, JOT_CoefBlock block) {
  for (int i = 0; i < kJotCoefBytes; ++i) block[i] = 0;
  std::size_t at = 0;
  for (int n = 0; n < kJotCoefWords && at < text.size(); ++n) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    unsigned v = 0;
    std::from_chars(line.data(), line.data() + line.size(), v);
    block[2 * n] = static_cast<uint16_t>(v);
    at = end == std::string::npos ? text.size() : end + 1;
  }
}

void instrumentBlock(JOT_CoefBlock block) {
  for (int i = 0; i < kJotCoefBytes; ++i) block[i] = 0;
  for (int r = 1; r <= 8; ++r) {
    JOT_RangeCal[r] = JOT_RangeCalRecord{30000 + 100 * r, -30000 + r, 1e-6 * r, -1e-6 * r};
  }
  JOT_BuildStoreImage(block, 21000, 9000);
  for (int n = 102; n < kJotCoefWords; ++n) block[2 * n] = static_cast<uint16_t>(n * 7);
}

void resetLoader() {
  JOT_CalState = 0;
  JOT_CalStatus.clear();
  JOT_CoefIndex = 0;
  JOT_CalSettleCount = 0;
  for (int i = 0; i < kJotCoefBytes; ++i) JOT_CoefReadA[i] = JOT_CoefReadB[i] = 0;
  JOT_DacPos40 = 20000;
  JOT_DacNeg40 = 10000;
  for (auto& r : JOT_RangeCal) r = {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  if (size < 2) return 0;
  JOT_CoefBlock block;
  instrumentBlock(block);
  fuzz::check(JOT_JudgeCoefBlock(block) == CalCopyKind::Valid, "the instrument's block is not valid");
  const std::string blockFile = JOT_FormatCalFile(block);
  resetLoader();

  clearFiles();
  CalMirror_ForgetRun();
  switch (data[0] % 3) {
  case 1: fuzz::writeFile(kFile, blockFile); break;
  case 2: fuzz::writeFile(kFile, "12\r\nx\r\n"); break;
  default: break; // missing
  }
  // Every text the file takes from the loader: it writes only when it
  // leaves states 9 and 10 (the block against the file).
  std::string seen = readFile();
  std::vector<std::string> written;
  auto step = [&](const JOT_CoefSample& s) {
    const int before = JOT_CalState;
    JOT_LoadCalibrationStep(s);
    if ((before == 9 || before == 10) && readFile() != seen) {
      seen = readFile();
      written.push_back(seen);
    }
  };
  int word = data[1] % kJotCoefWords; // the instrument is part-way through its block
  bool garbled = false;
  auto present = [&](int n, uint16_t value, bool hold) {
    step({1, n == 0 ? 1 : 0, value});
    if (hold) step({1, n == 0 ? 1 : 0, value});
    step({0, 0, 0x5A5A}); // the gap between words
  };
  step({0, 0, 0});
  for (size_t i = 2; i < size && JOT_CalState != 14; ++i) {
    const uint8_t op = data[i];
    const uint16_t value = block[2 * word];
    switch (op % 8) {
    case 4: present((word + kJotCoefWords - 1) % kJotCoefWords, block[2 * ((word + kJotCoefWords - 1) % kJotCoefWords)],
                    false); break; // the last word again
    case 5: word = (word + 1) % kJotCoefWords; break; // a word lost
    case 6:
      garbled = true;
      present(word, static_cast<uint16_t>(value ^ (1u << (op >> 4))), false);
      word = (word + 1) % kJotCoefWords;
      break;
    case 7: present(word, value, true); word = (word + 1) % kJotCoefWords; break; // held over two frames
    default: present(word, value, false); word = (word + 1) % kJotCoefWords; break;
    }
  }
  for (int n = 0; n < 8 * kJotCoefWords && JOT_CalState != 14; ++n) {
    present(word, block[2 * word], false);
    word = (word + 1) % kJotCoefWords;
  }
  for (const std::string& text : written) {
    JOT_CoefBlock got;
    parseFile(text, got);
    fuzz::check(JOT_JudgeCoefBlock(got) == CalCopyKind::Valid, "JOT_cal.txt replaced by a block the check refuses");
    if (!garbled) fuzz::check(text == blockFile, "JOT_cal.txt replaced by other words than the instrument's");
  }
  return 0;
}
