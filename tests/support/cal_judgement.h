// A family's judgement of two calibration texts seen through the mirror
// rule: the file holding `file` meets the instrument's `copy`.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "link/cal_mirror.h"
#include "support/files.h"

namespace velk_test {

// The copy goes on file (unless the file already caches it), and the file
// it replaces is kept as the backup exactly when `keptAsBackup`.
inline void ExpectBackupWhenTaken(const CalCopyRule& rule, const std::string& file, const std::string& copy,
                                  bool keptAsBackup) {
  const std::string bak = rule.fileName + ".bak";
  std::filesystem::remove(rule.fileName);
  std::filesystem::remove(bak);
  writeFile(rule.fileName, file);
  CalMirror_ForgetRun();
  CalMirror_Take(rule, copy);
  const bool cached = file == copy || (rule.caches && rule.caches(file, copy));
  EXPECT_EQ(readFile(rule.fileName), cached ? file : copy);
  ASSERT_EQ(std::filesystem::exists(bak), keptAsBackup);
  if (keptAsBackup) {
    EXPECT_EQ(readFile(bak), file);
  }
}

// `a` and `b` hold two calibrations, judged so both ways round: the copy
// replacing the file keeps it as the backup.
inline void ExpectJudgedApart(const CalCopyRule& rule, const std::string& a, const std::string& b) {
  EXPECT_FALSE(rule.loadsSame(a, b));
  EXPECT_FALSE(rule.loadsSame(b, a));
  ExpectBackupWhenTaken(rule, a, b, true);
}

// `a` and `b` hold one calibration, judged so both ways round: no backup.
inline void ExpectJudgedAlike(const CalCopyRule& rule, const std::string& a, const std::string& b) {
  EXPECT_TRUE(rule.loadsSame(a, b));
  EXPECT_TRUE(rule.loadsSame(b, a));
  ExpectBackupWhenTaken(rule, a, b, false);
}

} // namespace velk_test
