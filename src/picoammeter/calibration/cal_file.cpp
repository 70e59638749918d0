// JOT_cal.txt: the host's cache of the instrument's coefficient block.
// 256 lines, line n + 1 holding word n as an unsigned decimal, each ended by
// CR LF.  Written whole (WriteFileAtomic), so the file is never half-written
// and never keeps a stale tail.
#include <charconv>
#include <algorithm>
#include <climits>
#include <cstdio>

#include "app/resources/files.h"
#include "app/resources/numbers.h"
#include "app/resources/text.h"
#include "link/cal_mirror.h"
#include "picoammeter/calibration/calibration.h"

namespace {

// A line longer than this is cut when read: enough digits to saturate any
// value, so nothing a reader relies on is lost.
constexpr std::size_t kMaxLineChars = 80;

// A block's file text as lines, each cut as a read of the file cuts it.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines = SplitTextLines(text);
  for (std::string& line : lines) {
    line.resize(std::min(line.size(), kMaxLineChars));
  }
  return lines;
}

// The value of line `lineNo` (1-based) as the load reads it: from the line
// as a read of the file cuts it, whoever gives the lines (a file, or a
// calibration used unsaved); none when it is missing or starts with no
// number.
std::optional<int64_t> lineValue(const std::vector<std::string>& lines, int lineNo) {
  if (lineNo < 1 || lineNo > static_cast<int>(lines.size())) {
    return std::nullopt;
  }
  return ParseLeadingInteger(std::string_view(lines[static_cast<std::size_t>(lineNo - 1)]).substr(0, kMaxLineChars));
}

int clampedInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

uint16_t word(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu); }

// What JOT_LoadCalLines takes from a file's lines: the two DAC codes (lines
// 1, 2; a missing or non-numeric one gives the start code, never one of an
// earlier calibration) and the eight ranges' words (lines 5..100).  Lines 3,
// 4 and those past 100 are never loaded.
std::vector<int64_t> loaded(const std::vector<std::string>& lines) {
  std::vector<int64_t> out = {clampedInt(lineValue(lines, 1).value_or(kJotDacPos40Start)),
                              clampedInt(lineValue(lines, 2).value_or(kJotDacNeg40Start))};
  for (int n = JOT_RangeFirstWord(1); n < JOT_RangeFirstWord(9); ++n) {
    out.push_back(word(lineValue(lines, n + 1).value_or(0)));
  }
  return out;
}

} // namespace

bool JOT_ReadCalLines(int maxLines, std::vector<std::string>& lines) {
  lines.clear();
  std::string bytes;
  if (CalMirror_ReadLocal(kJotCalFileName, bytes) != CalLocalState::Present) {
    return false;
  }
  lines = linesOf(bytes);
  lines.resize(std::min(lines.size(), static_cast<std::size_t>(std::max(maxLines, 0))));
  return true;
}

std::vector<int64_t> JOT_CalLineValues(const std::vector<std::string>& lines) {
  std::vector<int64_t> values(kJotCoefWords, 0);
  for (std::size_t n = 0; n < values.size() && n < lines.size(); ++n) {
    values[n] = ParseLeadingInteger(lines[n]).value_or(0);
  }
  return values;
}

bool JOT_CreateCalFileIfMissing() {
  std::string bytes;
  switch (CalMirror_ReadLocal(kJotCalFileName, bytes)) {
  case CalLocalState::Present:
    return true;
  case CalLocalState::Missing:
    return CalMirror_WriteKeepingBackup(JOT_CalCopyRule(), "");
  default:
    return false;
  }
}

CalCopyRule JOT_CalCopyRule() {
  CalCopyRule rule;
  rule.fileName = kJotCalFileName;
  rule.check = [](std::string_view text) {
    JOT_CoefBlock block = {};
    const std::vector<int64_t> values = JOT_CalLineValues(linesOf(text));
    for (int n = 0; n < kJotCoefWords; ++n) {
      block[2 * n] = static_cast<uint16_t>(static_cast<uint64_t>(values[static_cast<std::size_t>(n)]) & 0xFFFFu);
    }
    return JOT_JudgeCoefBlock(block);
  };
  // The words are compared by value, as the loader compares the block with
  // the file: a file written in another form (a leading zero, LF line ends)
  // holds the same.  The file caches all 256 words, and loads as the block
  // does (a DAC code's line without a number reads 0 among the words but
  // loads the start code); the calibration is what the load takes, and a
  // block that loads the same as a store completes it.
  rule.loadsSame = [](std::string_view a, std::string_view b) { return loaded(linesOf(a)) == loaded(linesOf(b)); };
  rule.caches = [loadsSame = rule.loadsSame](std::string_view file, std::string_view copy) {
    return JOT_CalLineValues(linesOf(file)) == JOT_CalLineValues(linesOf(copy)) && loadsSame(file, copy);
  };
  return rule;
}

std::string JOT_FormatCalFile(const JOT_CoefBlock block) {
  std::string out;
  out.reserve(kJotCoefWords * 7);
  for (int n = 0; n < kJotCoefWords; ++n) {
    char buf[8];
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(block[2 * n]));
    out.append(buf, res.ptr);
    out += "\r\n";
  }
  return out;
}

void JOT_LoadCalLines(const std::vector<std::string>& lines) {
  const std::vector<int64_t> values = loaded(lines);
  JOT_DacPos40 = static_cast<int>(values[0]);
  JOT_DacNeg40 = static_cast<int>(values[1]);
  for (int r = 1; r <= 8; ++r) {
    uint16_t words[12];
    for (int i = 0; i < 12; ++i) {
      words[i] = static_cast<uint16_t>(values[static_cast<std::size_t>(2 + 12 * (r - 1) + i)]);
    }
    JOT_RangeCal[r] = JOT_RangeCalFromWords(words);
  }
}
