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

// What taking the copy does to the file, as a row states it.  The rule's
// own `caches` never decides what a row expects: a row that says Rewritten
// fails when the family's `caches` claims the file holds the copy, and one
// that says Caches fails when it does not.
enum class TheFile {
  Caches,       // it already holds the copy whole: left as it is
  Rewritten,    // the copy is written over it, no backup (one calibration)
  KeptAsBackup, // the copy is written over it, and it is kept as <name>.bak
};

// The file holding `file` meets `copy`; what is on file afterwards, the
// backup and the outcome are those `expected` states.
inline void ExpectTaken(const CalCopyRule& rule, const std::string& file, const std::string& copy,
                        TheFile expected) {
  ASSERT_NE(file, copy) << "equal bytes tell nothing of the family's rule";
  const std::string bak = rule.fileName + ".bak";
  std::filesystem::remove(rule.fileName);
  std::filesystem::remove(bak);
  writeFile(rule.fileName, file);
  CalMirror_ForgetRun();
  const CalTaken taken = CalMirror_Take(rule, copy);
  const bool cached = expected == TheFile::Caches;
  const std::string after = readFile(rule.fileName);
  const char* const found = after == file ? "left as it was" : after == copy ? "rewritten with the copy" : "neither";
  EXPECT_STREQ(found, cached ? "left as it was" : "rewritten with the copy");
  EXPECT_EQ(static_cast<int>(taken.outcome),
            static_cast<int>(cached ? CalMirrorOutcome::Same : CalMirrorOutcome::Replaced));
  ASSERT_EQ(std::filesystem::exists(bak), expected == TheFile::KeptAsBackup);
  if (expected == TheFile::KeptAsBackup) {
    EXPECT_EQ(readFile(bak), file);
  }
}

// `a` and `b` hold two calibrations, judged so both ways round: the copy
// replacing the file keeps it as the backup.
inline void ExpectJudgedApart(const CalCopyRule& rule, const std::string& a, const std::string& b) {
  EXPECT_FALSE(rule.loadsSame(a, b));
  EXPECT_FALSE(rule.loadsSame(b, a));
  ExpectTaken(rule, a, b, TheFile::KeptAsBackup);
}

// `file` and `copy` hold one calibration, judged so both ways round: no
// backup, and the file rewritten or not as `after` states.
inline void ExpectJudgedAlike(const CalCopyRule& rule, const std::string& file, const std::string& copy,
                              TheFile after) {
  ASSERT_NE(after, TheFile::KeptAsBackup) << "one calibration keeps no backup";
  EXPECT_TRUE(rule.loadsSame(file, copy));
  EXPECT_TRUE(rule.loadsSame(copy, file));
  ExpectTaken(rule, file, copy, after);
}

// `a` and `b` put different calibrations in force (`loaded` tells what a
// text puts in force), and are judged apart.
template <class Loaded>
void ExpectLoadedAndJudgedApart(const CalCopyRule& rule, const std::string& a, const std::string& b,
                                Loaded loaded) {
  ASSERT_NE(loaded(a), loaded(b)) << "the row must change what is in force";
  ExpectJudgedApart(rule, a, b);
}

// A table of two texts that hold one calibration in different forms: the
// file's and the instrument's copy, and whether the file caches the copy
// (Caches) or is rewritten with it (Rewritten).
struct JudgedAlikeRow {
  const char* what;
  TheFile after;
  std::string file, copy;
};
// Each row's texts put the same in force (`loaded`), and are judged alike.
template <class Loaded>
void ExpectRowsLoadedAndJudgedAlike(const CalCopyRule& rule, const std::vector<JudgedAlikeRow>& rows,
                                    Loaded loaded) {
  for (const JudgedAlikeRow& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(loaded(r.file), loaded(r.copy)) << "the row must leave what is in force";
    ExpectJudgedAlike(rule, r.file, r.copy, r.after);
  }
}

} // namespace velk_test
