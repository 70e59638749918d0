// The curve tracer's judgement of two DRX_cal.txt texts: the same
// calibration exactly when the numbers of their 71 lines are the same.  The
// load derives the pairs in use from them, and the wizard's Existing Values
// starts a calibration from all 71 (lines 10 and 13, the active DAC codes at
// +-1.25 V, only there).  Every line tells two texts apart, and a copy
// differing only there keeps the file it replaces as DRX_cal.txt.bak; the
// form of a number, the line ends and what follows line 71 do not.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/numbers.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "curve_tracer/tracer/drx.h"
#include "link/cal_mirror.h"
#include "platform/platform.h"
#include "sim/drx_sim_calibration.h"
#include "support/cal_in_force.h"
#include "support/cal_judgement.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using Lines = velk_sim::DrxCalLineTexts;

// The lines' file: each ended by `end`, then zero bytes up to 1024 bytes
// unless `padded` is false.
std::string FileText(const Lines& lines, const std::string& end = "\r\n", bool padded = true) {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  if (padded) out.resize(std::max<std::size_t>(out.size(), kDrxCalFileBytes), '\0');
  return out;
}

// What `text` as DRX_cal.txt puts in force: the pairs its load installs over
// pairs of gain 1, offset 0, and the numbers of the wizard's Existing Values.
std::vector<uint64_t> LoadedFrom(const std::string& text) {
  velk_test::writeFile(kDrxCalFileName, text);
  DRX_CalCoefficients = {};
  DRX_LoadCalCoefficients();
  std::vector<uint64_t> v = cal_in_force::Drx();
  for (const std::string& field : DRX_CalTextsFromFile(text)) {
    v.push_back(std::bit_cast<uint64_t>(DRX_CalLineNumber(field)));
  }
  return v;
}


class DrxCalJudgement : public ::testing::Test {
protected:
  void SetUp() override {
    activeinstrument = "DRX725";
    plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  }
  void TearDown() override { DRX_CalCoefficients = {}; }
  const CalCopyRule rule = DRX_CalCopyRule();
  const Lines base = velk_sim::DrxSimCalibration().lines;
};

TEST_F(DrxCalJudgement, EveryLineTellsCalibrationsApart) {
  const std::string baseText = FileText(base);
  for (std::size_t i = 0; i < base.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    Lines lines = base;
    lines[i] = FormatShortestFixed(DRX_CalLineNumber(base[i]) + 1);
    const std::string other = FileText(lines);
    ASSERT_EQ(rule.check(other), CalCopyKind::Valid);
    velk_test::ExpectLoadedAndJudgedApart(rule, baseText, other, LoadedFrom);
  }
}

// The file caches the instrument's 1024 bytes when it begins with them
// (and loads the same); any other form of the calibration is written over
// it, without a backup.
TEST_F(DrxCalJudgement, WhatTheLoadDoesNotTakeIsTheSameCalibration) {
  using enum velk_test::TheFile;
  Lines reformatted = base;
  for (std::string& l : reformatted) {
    const double v = DRX_CalLineNumber(l);
    const std::string digits = FormatShortestFixed(v < 0 ? -v : v);
    l = (v < 0 ? "-0" : "+0") + digits + (digits.find('.') == std::string::npos ? ".0" : "00");
  }
  Lines longer = base;
  longer[70] += " codes";
  std::string lastByte = FileText(base);
  ASSERT_EQ(lastByte.back(), '\0');
  lastByte.back() = '7';
  const std::vector<velk_test::JudgedAlikeRow> rows = {
      {"another form of every number", Rewritten, FileText(base), FileText(reformatted)},
      {"LF line ends", Rewritten, FileText(base), FileText(base, "\n")},
      {"the 71 lines alone", Rewritten, FileText(base), FileText(base, "\r\n", false)},
      {"a line past the 71st", Rewritten, FileText(base), FileText(base, "\r\n", false) + "72\r\n"},
      {"text after a number", Rewritten, FileText(base), FileText(longer)},
      {"the block's last byte alone", Rewritten, FileText(base), lastByte},
      {"bytes past the block", Caches, FileText(base) + "72\r\n", FileText(base)},
  };
  velk_test::ExpectRowsLoadedAndJudgedAlike(rule, rows, LoadedFrom);
}

// A file that begins with the instrument's 1024 bytes but whose lines run
// on past them (here the 71st) holds another calibration: the copy
// replaces it, and it is kept as the backup.
TEST_F(DrxCalJudgement, AFileRunningOnPastTheBlockIsNotTheBlock) {
  Lines lines = base;
  std::string text = FileText(lines, "\r\n", false);
  ASSERT_LT(text.size(), static_cast<std::size_t>(kDrxCalFileBytes));
  lines[0].insert(0, kDrxCalFileBytes + 2 - text.size(), '0'); // the 71st line's end just past the block
  text = FileText(lines, "\r\n", false);
  const std::string copy = text.substr(0, kDrxCalFileBytes);
  ASSERT_EQ(rule.check(copy), CalCopyKind::Valid);
  const std::string file = copy + "7\r\n"; // another last digit on the 71st line
  EXPECT_FALSE(rule.loadsSame(file, copy));
  EXPECT_FALSE(rule.caches(file, copy));
  velk_test::ExpectTaken(DRX_CalCopyRule(), file, copy, velk_test::TheFile::KeptAsBackup);
}

} // namespace
