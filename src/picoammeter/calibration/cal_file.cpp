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
  // STORE writes words 0..101, all the calibration there is: the rest of
  // the block may differ from what the image held (an ERASE clears it).
  // The words are compared by value, as the loader compares the block with
  // the file: a file written in another form (a leading zero, LF line ends)
  // holds the same calibration.
  rule.holdsStore = [](std::string_view copy, std::string_view stored) {
    const std::vector<int64_t> a = JOT_CalLineValues(linesOf(copy)), b = JOT_CalLineValues(linesOf(stored));
    return std::equal(a.begin(), a.begin() + kJotStoredWords, b.begin());
  };
  // The loader's comparison of the block with the file: the values of the
  // 256 lines as read (lines past them are never read).
  rule.same = [](std::string_view a, std::string_view b) {
    return JOT_CalLineValues(linesOf(a)) == JOT_CalLineValues(linesOf(b));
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
  const auto lineValue = [&](int lineNo) -> std::optional<int64_t> {
    if (lineNo < 1 || lineNo > static_cast<int>(lines.size())) {
      return std::nullopt;
    }
    return ParseLeadingInteger(lines[lineNo - 1]);
  };
  const auto asInt = [](int64_t v) {
    return static_cast<int>(v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : v));
  };
  // A missing or non-numeric line 1 or 2 gives the start code, never one of
  // an earlier calibration (another instrument's, perhaps).
  JOT_DacPos40 = asInt(lineValue(1).value_or(kJotDacPos40Start));
  JOT_DacNeg40 = asInt(lineValue(2).value_or(kJotDacNeg40Start));
  for (int r = 1; r <= 8; ++r) {
    uint16_t words[12];
    const int first = JOT_RangeFirstWord(r);
    for (int i = 0; i < 12; ++i) {
      const int64_t v = lineValue(first + i + 1).value_or(0);
      words[i] = static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu);
    }
    JOT_RangeCal[r] = JOT_RangeCalFromWords(words);
  }
}
