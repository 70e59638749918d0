// A family's judgement of two calibration texts seen through the mirror
// rule: the file holding `file` meets the instrument's `copy`.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// `a` and `b` put different calibrations in force (`loaded` tells what a
// text puts in force), and are judged apart.
template <class Loaded>
void ExpectLoadedAndJudgedApart(const CalCopyRule& rule, const std::string& a, const std::string& b,
                                Loaded loaded) {
  ASSERT_NE(loaded(a), loaded(b)) << "the row must change what is in force";
  ExpectJudgedApart(rule, a, b);
}

// A table of two texts that hold one calibration in different forms.
struct JudgedAlikeRow {
  const char* what;
  std::string a, b;
};
// Each row's texts put the same in force (`loaded`), and are judged alike.
template <class Loaded>
void ExpectRowsLoadedAndJudgedAlike(const CalCopyRule& rule, const std::vector<JudgedAlikeRow>& rows,
                                    Loaded loaded) {
  for (const JudgedAlikeRow& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(loaded(r.a), loaded(r.b)) << "the row must leave what is in force";
    ExpectJudgedAlike(rule, r.a, r.b);
  }
}

} // namespace velk_test
