// The picoammeter's judgement of two JOT_cal.txt texts: the same
// calibration exactly when the load puts the same DAC codes and range
// records in force.  Every word the load takes (lines 1, 2 and 5..100)
// tells two texts apart, and a copy differing only there keeps the file it
// replaces as JOT_cal.txt.bak; the lines it never loads, the high bits past
// a word and the form of a number do not.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/text.h"
#include "link/cal_mirror.h"
#include "picoammeter/calibration/calibration.h"
#include "platform/platform.h"
#include "support/cal_in_force.h"
#include "support/cal_judgement.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using Words = std::array<int64_t, 256>;

// A block the coefficient check accepts: both DAC codes, eight calibrated
// ranges, and words past the stored ones that are not 0.
Words SampleWords() {
  Words w{};
  w[0] = 40000;
  w[1] = 8000;
  double fullScale = 2e-3;
  for (int r = 1; r <= 8; ++r, fullScale /= 10) {
    uint16_t words[12];
    JOT_RangeCalToWords({-8000000 + r, 8000000 - r, fullScale, -fullScale}, words);
    std::copy(words, words + 12, w.begin() + JOT_RangeFirstWord(r));
  }
  for (int n = kJotStoredWords; n < 256; ++n) w[n] = 1000 + n;
  return w;
}

// The file text: line n + 1 holds `texts` of word n when given, else its
// number.
std::string FileText(const Words& w, const std::string& end = "\r\n", std::vector<std::string> texts = {}) {
  texts.resize(256);
  std::string out;
  for (std::size_t n = 0; n < 256; ++n) out += (texts[n].empty() ? std::to_string(w[n]) : texts[n]) + end;
  return out;
}

// What a load of `text` as JOT_cal.txt puts in force, the same as when the
// loader uses the text unsaved (its lines as they stand).
std::vector<int64_t> LoadedFrom(const std::string& text) {
  JOT_LoadCalLines(SplitTextLines(text));
  const std::vector<int64_t> unsaved = cal_in_force::Jot();
  velk_test::writeFile("JOT_cal.txt", text);
  std::vector<std::string> lines;
  EXPECT_TRUE(JOT_ReadCalLines(100, lines));
  JOT_LoadCalLines(lines);
  EXPECT_EQ(cal_in_force::Jot(), unsaved) << "used unsaved, the text loads otherwise than the file";
  return cal_in_force::Jot();
}


class JotCalJudgement : public ::testing::Test {
protected:
  void SetUp() override {
    activeinstrument = "JOT310";
    plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  }
  const CalCopyRule rule = JOT_CalCopyRule();
};

TEST_F(JotCalJudgement, EveryWordTheLoadTakesTellsCalibrationsApart) {
  const Words base = SampleWords();
  const std::string baseText = FileText(base);
  std::vector<int> taken = {0, 1};
  for (int n = JOT_RangeFirstWord(1); n < JOT_RangeFirstWord(9); ++n) taken.push_back(n);
  ASSERT_EQ(taken.size(), 98u);
  for (int n : taken) {
    SCOPED_TRACE("line " + std::to_string(n + 1));
    Words w = base;
    w[n] ^= 1; // the lowest bit: a range's values stay plausible
    const std::string other = FileText(w);
    ASSERT_EQ(rule.check(other), CalCopyKind::Valid);
    velk_test::ExpectLoadedAndJudgedApart(rule, baseText, other, LoadedFrom);
  }
}

// The file caches the copy when every one of its 256 lines reads as the
// copy's word, whatever the form of the number; where a line reads
// otherwise the copy is written over it, without a backup.
TEST_F(JotCalJudgement, WhatTheLoadDoesNotTakeIsTheSameCalibration) {
  using enum velk_test::TheFile;
  const Words base = SampleWords();
  const auto changed = [&base](std::initializer_list<std::pair<int, int64_t>> words) {
    Words w = base;
    for (const auto& [n, v] : words) w[static_cast<std::size_t>(n)] = v;
    return FileText(w);
  };
  const auto written = [&base](std::initializer_list<std::pair<int, std::string>> lines) {
    std::vector<std::string> texts(256);
    for (const auto& [n, t] : lines) texts[static_cast<std::size_t>(n)] = t;
    return FileText(base, "\r\n", texts);
  };
  const int word = JOT_RangeFirstWord(3) + 5;
  const std::vector<velk_test::JudgedAlikeRow> rows = {
      {"lines 3 and 4", Rewritten, FileText(base), changed({{2, 17}, {3, 65535}})},
      {"lines past 100", Rewritten, FileText(base), changed({{100, 1}, {101, 2}, {150, 3}, {255, 4}})},
      {"LF line ends", Caches, FileText(base), FileText(base, "\n")},
      {"lines past the 256th", Caches, FileText(base) + "1\r\n2\r\n", FileText(base)},
      {"a word's line beyond 16 bits", Rewritten, FileText(base),
       written({{word, std::to_string(base[word] + 65536)}})},
      {"another form of the numbers", Caches, FileText(base),
       written({{0, "040000"}, {1, "+8000"}, {word, " " + std::to_string(base[word]) + " "}})},
      {"DAC codes beyond an int held alike", Rewritten, changed({{0, 2147483647}}), written({{0, "99999999999"}})},
      {"what a line holds past 80 characters", Caches, written({{word, std::string(80, '0') + "7"}}),
       written({{word, std::string(80, ' ') + "9"}})},
  };
  velk_test::ExpectRowsLoadedAndJudgedAlike(rule, rows, LoadedFrom);
}

// Each word the load does not take (lines 3, 4 and 101..256) is mirrored all
// the same: a copy differing from the file there alone is written over it.
TEST_F(JotCalJudgement, EveryWordTheLoadDoesNotTakeIsStillWrittenToTheFile) {
  const Words base = SampleWords();
  const std::string baseText = FileText(base);
  std::vector<int> notTaken = {2, 3};
  for (int n = JOT_RangeFirstWord(9); n < 256; ++n) notTaken.push_back(n);
  ASSERT_EQ(notTaken.size(), 158u);
  for (int n : notTaken) {
    SCOPED_TRACE("line " + std::to_string(n + 1));
    Words w = base;
    w[n] ^= 1;
    const std::string other = FileText(w);
    ASSERT_EQ(LoadedFrom(baseText), LoadedFrom(other));
    velk_test::ExpectJudgedAlike(rule, baseText, other, velk_test::TheFile::Rewritten);
  }
}

// A DAC code's line holding no number loads the start code, not the 0 it
// reads as among the words: such a file does not hold a block whose code is
// 0, which replaces it and keeps it as the backup.
TEST_F(JotCalJudgement, ADacCodeLineWithoutANumberIsNotACodeOf0) {
  Words w = SampleWords();
  w[1] = 0;
  const std::string copy = FileText(w);
  const std::string file = FileText(w, "\r\n", {"", "none"});
  ASSERT_NE(LoadedFrom(file), LoadedFrom(copy));
  EXPECT_FALSE(rule.caches(file, copy));
  EXPECT_FALSE(rule.loadsSame(file, copy));
  velk_test::ExpectTaken(JOT_CalCopyRule(), file, copy, velk_test::TheFile::KeptAsBackup);
}

} // namespace
