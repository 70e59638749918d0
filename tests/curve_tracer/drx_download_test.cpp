// The calibration download: records carrying the instrument's calibration
// block two bytes at a time, the status texts, and what becomes of
// DRX_cal.txt (and its backup).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/resources/text.h"
#include "curve_tracer/drx_fixture.h"
#include "link/cal_mirror.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sim/drx_sim_calibration.h"

namespace {

using drx_test::Rec;

std::string SimBytes() {
  const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
  return std::string(b.begin(), b.end());
}

std::string FileText(const char* path) {
  std::string bytes;
  return ReadFileBytes(path, bytes) ? bytes : std::string("<none>");
}

void WriteFile(const char* path, const std::string& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The progress texts of a first download's passes, up to the comparison
// with the file, each followed by `tail`.
std::vector<std::string> PassTexts(const std::string& tail) {
  std::vector<std::string> texts;
  for (const char* t : {" OK, CAL#2.1(WaitSync1)", " OK, CAL#2.0(GotSync1)", " OK, CAL#3.0(PassDone1)",
                        " OK, CAL#5.0(GotSync2)", " OK, CAL#6.0(PassDone2)", " OK, CAL#8.0(Comp1-2)"}) {
    texts.push_back(t + tail);
  }
  return texts;
}

// a, then b.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DrxDownload : public drx_test::EngineTest {
protected:
  // The next record as the instrument sends it: pair `pos` of its block in
  // the data word (low byte first in memory), the sync bit on pair 0.
  DRX_Record NextRecord() {
    const std::size_t p = pos++ % 512;
    const int64_t word = (static_cast<uint8_t>(memory[2 * p + 1]) << 8) | static_cast<uint8_t>(memory[2 * p]);
    return Rec(p == 0 ? 0x8004 : 0x0004, word);
  }
  // Takes a record the way the handler does and notes each new status text.
  void Take(const DRX_Record& r) {
    DRX_CurrentRecord = r;
    DRX_ConvertReadings();
    DRX_CalDownloadStep();
    if (texts.empty() || texts.back() != DRX_StatusText) {
      texts.push_back(DRX_StatusText);
    }
  }
  // Runs records until the download has finished (or `limit` records).
  // Runs records until done() holds; false after `limit` records (a download
  // that never gets there).
  bool TakeUntil(const std::function<bool()>& done, int limit = 10000) {
    for (int n = 0; !done(); ++n) {
      if (n >= limit) {
        return false;
      }
      Take(NextRecord());
    }
    return true;
  }
  int RunToEnd(int limit = 10000) {
    int n = 0;
    while (DRX_CalDownloadState != 14 && n < limit) {
      Take(NextRecord());
      ++n;
    }
    return n;
  }

  void SetUp() override {
    drx_test::EngineTest::SetUp();
    model_ = activeinstrument;
    activeinstrument = "DRX725";
  }
  void TearDown() override {
    plat::setLocalTimeForTest(nullptr);
    Link_SetInstrumentIdentity("", false);
    activeinstrument = model_;
    drx_test::EngineTest::TearDown();
  }
  // The curve tracer on COM5 connected (again): a new download, as a
  // Connect starts it, with what was shown before forgotten.  The port
  // cannot tell one curve tracer from another.
  void Connect() {
    Link_SetInstrumentIdentity("DRX725 on COM5", false);
    DRX_StartCalDownload();
    texts.clear();
    std::lock_guard<std::mutex> lock(dialogMutex);
    dialogs.clear();
  }
  static void SetLocalTime(const plat::LocalTime& t) {
    plat::setLocalTimeForTest([t] { return t; });
  }
  // The simulator's calibration with some of its lines changed.
  static std::string WithLines(const std::vector<std::pair<int, std::string>>& changes) {
    velk_sim::DrxCalLineTexts lines = velk_sim::DrxSimCalibration().lines;
    for (const auto& [i, text] : changes) {
      lines[static_cast<std::size_t>(i)] = text;
    }
    const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(lines);
    return std::string(b.begin(), b.end());
  }

  std::string memory = SimBytes();
  std::size_t pos = 100; // the instrument is part-way through its block
  std::vector<std::string> texts;
  std::string model_;
};

TEST_F(DrxDownload, FileAndInstrumentAgree) {
  WriteFile(kDrxCalFileName, memory);
  Take(NextRecord());
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15); // loaded in state 0
  DRX_CalCoefficients.Vc = {7.0, 7.0};
  RunToEnd();
  const std::vector<std::string> want = {
      " OK, CAL#0.0",          " OK, CAL#2.1(WaitSync1)", " OK, CAL#2.0(GotSync1)", " OK, CAL#3.0(PassDone1)",
      " OK, CAL#5.0(GotSync2)", " OK, CAL#6.0(PassDone2)", " OK, CAL#8.0(Comp1-2)",  " OK, CAL#9.0(Comp1-File)",
      " OK, CAL#11(AllGood)",  " OK"};
  EXPECT_EQ(texts, want);
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15); // loaded again once they agreed
  EXPECT_EQ(FileText(kDrxCalFileName), memory);
  EXPECT_EQ(FileText(kDrxCalBackupName), "<none>");
  EXPECT_TRUE(Messages().empty());
  // Finished: further records change nothing.
  for (int i = 0; i < 600; ++i) {
    Take(NextRecord());
  }
  EXPECT_EQ(DRX_CalDownloadState, 14);
  EXPECT_EQ(texts.back(), " OK");
}

TEST_F(DrxDownload, AllGoodStaysForThirtyRecords) {
  WriteFile(kDrxCalFileName, memory);
  ASSERT_TRUE(TakeUntil([] { return DRX_StatusText == " OK, CAL#11(AllGood)"; })) << DRX_StatusText;
  for (int i = 0; i < 30; ++i) {
    Take(NextRecord());
    ASSERT_EQ(DRX_StatusText, " OK, CAL#11(AllGood)") << i;
  }
  Take(NextRecord());
  EXPECT_EQ(DRX_StatusText, " OK");
}

TEST_F(DrxDownload, PairsAreStoredLowByteFirst) {
  Take(Rec(0)); // 0 -> 1 (creates the placeholder)
  Take(Rec(0)); // 1 -> 2
  Take(Rec(0x8000, 0x1234));
  Take(Rec(0, 0x5678));
  EXPECT_EQ(DRX_CalCapture.Pass[0][0], 0x34);
  EXPECT_EQ(DRX_CalCapture.Pass[0][1], 0x12);
  EXPECT_EQ(DRX_CalCapture.Pass[0][2], 0x78);
  EXPECT_EQ(DRX_CalCapture.Pass[0][3], 0x56);
  EXPECT_EQ(DRX_CalCapture.Index, 4);
}

// Without a file nothing is in force until the block has been put on file:
// every progress text says so while the block is read, then the file is
// loaded and the block read again, with the passes' progress alone.
TEST_F(DrxDownload, MissingFileIsBuiltFromTheInstrument) {
  Take(NextRecord());
  EXPECT_EQ(texts.front(), " OK, CAL#0.1(NotCalibrated)");
  EXPECT_EQ(FileText(kDrxCalFileName),
            "new file - this will be populated when calibration data is downloaded from the device\r\n");
  RunToEnd();
  const std::vector<std::string> want =
      Then(Then({" OK, CAL#0.1(NotCalibrated)"}, PassTexts("(NotCalibrated)")),
           Then({" OK, CAL#9.1(CompFail)(NotCalibrated)", " OK, CAL#10(SaveNewCalFile)(NotCalibrated)", " OK, CAL#0.0"},
                PassTexts("")));
  ASSERT_GE(texts.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  EXPECT_EQ(texts.back(), " OK");
  EXPECT_EQ(FileText(kDrxCalFileName), memory);
  EXPECT_EQ(FileText(kDrxCalBackupName), "<none>"); // the placeholder is not worth keeping
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15);
  EXPECT_TRUE(Messages().empty());
}

// A file longer than the instrument's 1024 bytes and equal in them is the
// block, as the download compares them: nothing is said, cut or kept.
TEST_F(DrxDownload, ALongerFileEqualInItsFirst1024BytesIsTheBlock) {
  const std::string longer = memory + "a note after the block\r\n";
  WriteFile(kDrxCalFileName, longer);
  WriteFile(kDrxCalBackupName, "an older calibration");
  DRX_CalDownloadState = 0;
  texts.clear();
  RunToEnd();
  EXPECT_EQ(texts.back(), " OK");
  EXPECT_EQ(FileText(kDrxCalFileName), longer);
  EXPECT_EQ(FileText(kDrxCalBackupName), "an older calibration");
  EXPECT_TRUE(Messages().empty());
}

// A file that differs from the block is replaced by it.  It is kept as
// DRX_cal.txt.bak only when it holds another calibration: one holding the
// block's own lines (shorter than 1024 bytes, or differing only in the
// padding after them) leaves an older backup as it was.
TEST_F(DrxDownload, ADifferingFileIsReplacedAndKeptOnlyWhenItHoldsAnotherCalibration) {
  std::string lastByte = memory;
  lastByte[1023] = 'x';
  const std::string shortFile = memory.substr(0, memory.find('\0'));
  const std::string otherLine = WithLines({{3, "-9.990"}});
  const struct {
    const char* what;
    std::string old;
    bool kept;
  } cases[] = {
      {"another calibration", otherLine, true},
      {"the block's lines, its last byte differing", lastByte, false},
      {"the block's lines, shorter", shortFile, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DRX_CalDownloadState = 0;
    texts.clear();
    WriteFile(kDrxCalFileName, c.old);
    WriteFile(kDrxCalBackupName, "an older calibration");
    RunToEnd();
    EXPECT_EQ(FileText(kDrxCalFileName), memory);
    EXPECT_EQ(FileText(kDrxCalBackupName), c.kept ? c.old : "an older calibration");
    EXPECT_NE(std::find(texts.begin(), texts.end(), " OK, CAL#10(SaveNewCalFile)"), texts.end());
    EXPECT_EQ(texts.back(), " OK");
  }
}

// A differing file whose backup cannot be written is left as it is.  A
// passing fault: the download tries again and the block replaces the file
// (the old one kept as .bak).  A lasting one: after the second try the
// instrument's calibration is used without being saved, and the download
// ends.
TEST_F(DrxDownload, ABackupThatCannotBeWrittenLeavesTheFile) {
  std::string old = memory;
  old[5] = '9'; // "10.000" -> "10.009"
  const double instrumentGain = DRX_CoefficientsFromBytes(memory).VbActiveDac.Gain;
  ASSERT_NE(DRX_CoefficientsFromBytes(old).VbActiveDac.Gain, instrumentGain);
  for (const bool lasting : {true, false}) { // a lasting fault first: the next download tries twice too
    SCOPED_TRACE(lasting ? "lasting" : "passing");
    CalMirror_ForgetRun(); // each case is a run of its own
    std::remove(kDrxCalBackupName);
    WriteFile(kDrxCalFileName, old);
    Connect();
    ASSERT_TRUE(TakeUntil([] { return DRX_CalDownloadState == 10; })) << DRX_StatusText;
    plat::setFileWriteFaultForTest(plat::FileWriteFault::Create, kDrxCalBackupName);
    Take(NextRecord());
    EXPECT_EQ(FileText(kDrxCalFileName), old);
    EXPECT_EQ(DRX_CalDownloadState, 0); // and it tries again
    ASSERT_EQ(MessagesWith("Error #0073|"), 1);
    if (!lasting) {
      plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    }
    // What Error #0073 says is in force is in force from then on: the
    // instrument's calibration, through the whole second try (the file's
    // is never loaded over it), and nothing said uncalibrated.
    int onOtherPairs = 0;
    for (int n = 0; n < 10000 && DRX_CalDownloadState != 14; ++n) {
      onOtherPairs += DRX_CalCoefficients.VbActiveDac.Gain != instrumentGain ? 1 : 0;
      Take(NextRecord());
    }
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(onOtherPairs, 0) << "records taken on another calibration than the one said to be in force";
    for (const std::string& t : texts) {
      EXPECT_EQ(t.find("NotCalibrated"), std::string::npos) << t;
    }
    EXPECT_EQ(MessagesWith("Error #0073|"), 1) << "said once, though tried twice";
    EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, instrumentGain);
    if (lasting) {
      EXPECT_EQ(FileText(kDrxCalFileName), old);
      EXPECT_EQ(FileText(kDrxCalBackupName), "<none>");
      EXPECT_EQ(texts.back(), " OK, CAL#10(NotSaved)");
      EXPECT_GE(MessagesWith("is used without being saved."), 1);
    } else {
      EXPECT_EQ(FileText(kDrxCalFileName), memory);
      EXPECT_EQ(FileText(kDrxCalBackupName), old);
      EXPECT_EQ(texts.back(), " OK");
    }
  }
}

TEST_F(DrxDownload, PassesThatDifferAreRepeated) {
  WriteFile(kDrxCalFileName, memory);
  ASSERT_TRUE(TakeUntil([] { return DRX_CalDownloadState == 6; })) << DRX_StatusText;
  memory[600] = static_cast<char>(memory[600] ^ 0x10); // a byte garbled during the second pass
  ASSERT_TRUE(TakeUntil([] { return DRX_CalDownloadState == 8; })) << DRX_StatusText;
  memory[600] = static_cast<char>(memory[600] ^ 0x10);
  Take(NextRecord());
  EXPECT_EQ(DRX_StatusText, " OK, CAL#8.0(Comp1-2)");
  EXPECT_EQ(DRX_CalDownloadState, 2);
  RunToEnd();
  EXPECT_EQ(texts.back(), " OK");
  EXPECT_EQ(FileText(kDrxCalFileName), memory);
}

// Records repeated or lost on the line shift the block: the sync mark does
// not come back right after a pass's 512th pair, so the pass starts over and
// nothing garbled reaches the file.  Clean records then finish the download.
TEST_F(DrxDownload, RepeatedOrLostRecordsNeverReachTheFile) {
  struct Case {
    const char* name;
    int repeat;    // each record taken this many times
    int dropEvery; // every n-th record lost (0: none)
  };
  const Case cases[] = {{"every record ten times", 10, 0},
                        {"every record twice", 2, 0},
                        {"every 100th record lost", 1, 100},
                        {"every 512th record lost", 1, 512},
                        {"every 7th record lost", 1, 7}};
  std::string old = memory;
  old[7] = static_cast<char>(old[7] ^ 1); // the file differs, so a download would rewrite it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kDrxCalFileName, old);
    std::remove(kDrxCalBackupName);
    DRX_CalDownloadState = 0;
    texts.clear();
    for (int n = 1; n <= 20000; ++n) {
      const DRX_Record r = NextRecord();
      if (c.dropEvery > 0 && n % c.dropEvery == 0) {
        continue;
      }
      for (int k = 0; k < c.repeat; ++k) {
        Take(r);
      }
    }
    EXPECT_EQ(FileText(kDrxCalFileName), old);
    EXPECT_EQ(FileText(kDrxCalBackupName), "<none>");
    EXPECT_EQ(std::find(texts.begin(), texts.end(), " OK, CAL#8.0(Comp1-2)"), texts.end());
    EXPECT_LT(DRX_CalDownloadState, 8);
  }
  RunToEnd();
  EXPECT_EQ(FileText(kDrxCalFileName), memory);
  EXPECT_EQ(FileText(kDrxCalBackupName), old);
  EXPECT_EQ(texts.back(), " OK");
}

// A block whose pairs cannot be used (garbage both passes agree on, or an
// erased memory) never replaces the file: the status says the file is in
// use (or, without one, that the download failed), the file stays loaded,
// and a numbered message says why.  The block counts as not put to use.
TEST_F(DrxDownload, AnUnusableBlockIsNotWritten) {
  struct Case {
    const char* name;
    std::string block;
    const char* said;
    bool noFile = false; // then nothing is in force: the pairs of program start
  };
  std::string periodic(kDrxCalFileBytes, '1');
  for (std::size_t i = 1; i < periodic.size(); i += 2) {
    periodic[i] = '0';
  }
  const Case cases[] = {{"1010...", periodic, "not valid"},
                        {"erased", std::string(kDrxCalFileBytes, '\xFF'), "holds no calibration"},
                        {"zeros", std::string(kDrxCalFileBytes, '\0'), "holds no calibration"},
                        {"erased, no file", std::string(kDrxCalFileBytes, '\xFF'),
                         "holds no calibration and DRX_cal.txt holds none: readings are not calibrated.", true}};
  const std::string good = memory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kDrxCalFileName, good);
    DRX_LoadCalCoefficients();
    if (c.noFile) std::remove(kDrxCalFileName);
    std::remove(kDrxCalBackupName);
    {
      std::lock_guard<std::mutex> lock(dialogMutex);
      dialogs.clear();
    }
    memory = c.block;
    DRX_CalDownloadState = 0;
    texts.clear();
    RunToEnd();
    EXPECT_EQ(FileText(kDrxCalFileName), c.noFile ? std::string(kDrxCalPlaceholder) : good);
    EXPECT_EQ(FileText(kDrxCalBackupName), "<none>");
    EXPECT_EQ(texts.back(), c.noFile ? " OK, CAL#10(DownloadFailed)" : " OK, CAL#10(FileInUse)");
    EXPECT_EQ(DRX_CalFileState, DRX_CalFileUse::NotUnits);
    // The file's pairs stay in use; with no file, those of program start.
    DRX_CalCoefficientsType expected = c.noFile ? DRX_CalCoefficientsType{} : DRX_CoefficientsFromBytes(good);
    const auto want = DRX_PairList(expected);
    const auto have = DRX_PairList(DRX_CalCoefficients);
    for (std::size_t i = 0; i < have.size(); ++i) {
      EXPECT_EQ(have[i].Pair->Gain, want[i].Pair->Gain) << have[i].Name;
      EXPECT_EQ(have[i].Pair->Offset, want[i].Pair->Offset) << have[i].Name;
    }
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("#"), std::string::npos);
    EXPECT_NE(Messages()[0].find(c.said), std::string::npos) << Messages()[0];
    for (int i = 0; i < 3000; ++i) {
      Take(NextRecord());
    }
    EXPECT_EQ(Messages().size(), 1u); // told once, no download loop
  }
}

// An existing DRX_cal.txt that cannot be read is not missing: it is never
// replaced, and nothing is said until the block has been read twice.  Then
// Error #0068 says what is used: the instrument's calibration, without
// being saved, unless a store cut short may have mixed it (an entry that
// the block does not complete); a store the block completes is settled.
// Not asked about either way, and no rewrite loop.  (As root every file can
// be read: a folder of that name stands in for it.)
TEST_F(DrxDownload, AnUnreadableFileIsLeftAloneAndTheRuleSaysWhatIsUsed) {
  struct Case {
    const char* name;
    const char* entry; // "" none, "block": the bytes the instrument holds, "other": other bytes
    bool used;
  };
  const Case cases[] = {{"no store", "", true},
                        {"a store the block completes", "block", true},
                        {"a store cut short", "other", false}};
  std::string other = memory;
  other[2] = '1';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalMirror_ForgetRun(); // each case a run of its own: a message is said once a run
    std::filesystem::remove_all(kDrxCalFileName);
    std::filesystem::remove(CalMirror_MarkerName(kDrxCalFileName));
    ASSERT_TRUE(std::filesystem::create_directory(kDrxCalFileName));
    Connect();
    if (std::string(c.entry) == "block") {
      CalMirror_StoreStarting(kDrxCalFileName, memory);
    } else if (std::string(c.entry) == "other") {
      CalMirror_StoreStarting(kDrxCalFileName, other);
    }
    DRX_CalCoefficients = {};
    yesNoAnswer = plat::ResultYes; // were it asked, the block would count as the store's
    Take(NextRecord());
    EXPECT_EQ(texts.front(), " OK, CAL#0.2(NotCalibrated)");
    EXPECT_TRUE(Messages().empty()) << "nothing said before the block is read";
    const int records = RunToEnd();
    EXPECT_LT(records, 10000);
    EXPECT_TRUE(std::filesystem::is_directory(kDrxCalFileName));
    EXPECT_EQ(FileText(kDrxCalBackupName), "<none>");
    EXPECT_EQ(std::find(texts.begin(), texts.end(), " OK, CAL#10(SaveNewCalFile)"), texts.end());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("Error #0068|DRX_cal.txt cannot be read (", 0), 0u) << Messages()[0];
    EXPECT_NE(Messages()[0].find("): it is left as it is, and the calibration in DRX725 "), std::string::npos)
        << Messages()[0];
    if (c.used) {
      EXPECT_NE(Messages()[0].find("is used without being saved."), std::string::npos) << Messages()[0];
      EXPECT_EQ(texts.back(), " OK, CAL#10(NotSaved)");
      EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15); // the instrument's pairs, in memory
      EXPECT_TRUE(CalMirror_Stores(kDrxCalFileName).empty());
    } else {
      EXPECT_NE(Messages()[0].find("is not copied into it: readings are not calibrated."), std::string::npos)
          << Messages()[0];
      EXPECT_EQ(texts.back(), " OK, CAL#10(DownloadFailed)");
      EXPECT_EQ(DRX_CalCoefficients.Vc.Gain, 1.0) << "the instrument's pairs are not used";
      EXPECT_EQ(CalMirror_Stores(kDrxCalFileName).size(), 1u);
    }
    for (int i = 0; i < 3000; ++i) {
      Take(NextRecord());
    }
    EXPECT_EQ(DRX_CalDownloadState, 14);
    EXPECT_EQ(Messages().size(), 1u);
  }
}

// An UPLOAD into this instrument that stands unverified: the file holds
// what was being uploaded, and the instrument holds a block that is neither
// that nor what was uploaded.  The block is never taken as this store's
// instrument's calibration.  The port cannot tell this curve tracer from
// another: asked, Yes keeps the file in force with Warning #0070 (nothing
// to write, no backup); No says the block is another instrument's, which
// the ordinary rule takes (the file kept as DRX_cal.txt.bak, the entry kept
// for the instrument it names).  (The file that cannot be read is above.)
TEST_F(DrxDownload, AnUnverifiedStoreIsNeverTaken) {
  std::string local = SimBytes();
  local[2] = '1'; // "10.000" -> "101000": the file differs from the instrument
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    CalMirror_ForgetRun(); // each case a run of its own: the answer is not remembered
    std::remove(kDrxCalBackupName);
    std::filesystem::remove(CalMirror_MarkerName(kDrxCalFileName));
    WriteFile(kDrxCalFileName, local);
    Connect();
    CalMirror_StoreStarting(kDrxCalFileName, local);
    yesNoAnswer = yes ? plat::ResultYes : plat::ResultNo;
    RunToEnd();
    EXPECT_EQ(DRX_CalDownloadState, 14);
    EXPECT_EQ(MessagesWith("Warning #0097|"), 1);
    EXPECT_EQ(CalMirror_Stores(kDrxCalFileName).size(), 1u) << "the store stays unverified";
    EXPECT_EQ(DRX_CalFileState, DRX_CalFileUse::UnitsOwn) << "the file is what is in force: this instrument's";
    if (yes) {
      EXPECT_EQ(texts.back(), " OK, CAL#10(FileInUse)") << "the calibration put back is in force: no failure";
      EXPECT_EQ(FileText(kDrxCalFileName), local);
      EXPECT_EQ(FileText(kDrxCalBackupName), "<none>");
      EXPECT_NEAR(DRX_CalCoefficients.VbActiveDac.Gain, DRX_CoefficientsFromBytes(local).VbActiveDac.Gain, 1e-12);
      EXPECT_EQ(MessagesWith("Warning #0070|DRX725: the calibration store begun "), 1);
      EXPECT_EQ(MessagesWith(" did not complete: DRX_cal.txt holds the calibration being stored and is loaded. Store the "
                             "calibration again from the calibration window."),
                1);
      EXPECT_EQ(Messages().size(), 2u);
    } else {
      EXPECT_EQ(texts.back(), " OK");
      EXPECT_EQ(FileText(kDrxCalFileName), memory);
      EXPECT_EQ(FileText(kDrxCalBackupName), local);
      EXPECT_EQ(MessagesWith("Info #0075|"), 1);
      EXPECT_EQ(MessagesWith("#0070"), 0);
    }
  }
}

// A block equal to the file settles only a store whose bytes it holds: a
// file and block both old beside an entry of new bytes (an UPLOAD that
// never began to land) settle nothing.  A block holding the entry's bytes
// completes its store whether it equals the file (compared in state 9) or
// not (state 10: the file is replaced as the ordinary rule says, logged,
// not told).
TEST_F(DrxDownload, ABlockSettlesOnlyTheStoreWhoseBytesItHolds) {
  const std::string oldBytes = memory;
  std::string newBytes = memory;
  newBytes[2] = '1';
  struct Case {
    const char* name;
    std::string file, entry, block;
    bool settled;
    std::string bak;
  };
  const Case cases[] = {
      {"file old, entry new, block old", oldBytes, newBytes, oldBytes, false, "<none>"},
      {"file new, entry new, block new", newBytes, newBytes, newBytes, true, "<none>"},
      {"file old, entry new, block new", oldBytes, newBytes, newBytes, true, oldBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(kDrxCalBackupName);
    std::remove("log.txt");
    WriteFile(kDrxCalFileName, c.file);
    Connect();
    CalMirror_StoreStarting(kDrxCalFileName, c.entry);
    memory = c.block;
    yesNoAnswer = plat::ResultNo;
    RunToEnd();
    EXPECT_EQ(texts.back(), " OK");
    EXPECT_EQ(FileText(kDrxCalFileName), c.block);
    EXPECT_EQ(FileText(kDrxCalBackupName), c.bak);
    EXPECT_EQ(CalMirror_Stores(kDrxCalFileName).empty(), c.settled);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(drx_test::LogLinesWith("Info #0075"), c.bak == "<none>" ? 0 : 1);
    EXPECT_EQ(drx_test::LogLinesWith("the store is complete"), c.settled ? 1 : 0);
    std::filesystem::remove(CalMirror_MarkerName(kDrxCalFileName));
  }
}

// Instrument A's UPLOAD is cut short on COM5; B is uploaded and verified on
// the same port the next day.  B's entry goes, A's stays (B's bytes are not
// A's, and nobody said B was A).  A comes back holding half of its upload:
// asked, naming when A's upload began; Yes puts what A was given on file
// (B's file kept as DRX_cal.txt.bak) and in force, with Warning #0070.
// Connecting A again in the same run asks nothing and shows nothing more:
// the answer and the warning stand (logged).
TEST_F(DrxDownload, ACutUploadOnAPortSurvivesAnotherInstrumentsUploadThere) {
  const std::string aFile = WithLines({{0, "10.001"}, {68, "2000001"}});
  const std::string bFile = WithLines({{0, "10.002"}});
  std::string aPartial = aFile.substr(0, 80) + SimBytes().substr(80); // line 1 new, line 69 old
  ASSERT_EQ(DRX_JudgeCalBytes(aPartial), CalCopyKind::Valid);
  ASSERT_NE(aPartial, aFile);
  const DRX_CalCoefficientsType fromA = DRX_CoefficientsFromBytes(aFile);
  ASSERT_NE(fromA.Ic[3].Gain, DRX_CoefficientsFromBytes(aPartial).Ic[3].Gain);
  ASSERT_NE(fromA.VbActiveDac.Gain, DRX_CoefficientsFromBytes(bFile).VbActiveDac.Gain);

  // A: the file holds what is uploaded, and the upload is cut.
  SetLocalTime({2026, 3, 14, 9, 26, 53});
  WriteFile(kDrxCalFileName, aFile);
  Connect();
  CalMirror_StoreStarting(kDrxCalFileName, aFile);
  // B, on the same port: uploaded and read back verified.
  SetLocalTime({2026, 3, 15, 10, 0, 0});
  WriteFile(kDrxCalFileName, bFile);
  Connect();
  const CalStoreEntry b = CalMirror_StoreStarting(kDrxCalFileName, bFile).value();
  CalMirror_StoreFinished(kDrxCalFileName, b);
  std::vector<CalStoreEntry> stores = CalMirror_Stores(kDrxCalFileName);
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].stored, aFile);

  // A again.
  Connect();
  memory = aPartial;
  yesNoAnswer = plat::ResultYes;
  RunToEnd();
  ASSERT_EQ(MessagesWith("Warning #0097|"), 1);
  EXPECT_EQ(MessagesWith("nor the calibration store begun 14-Mar-2026 09:26:53, which did not complete."), 1)
      << Messages()[0];
  EXPECT_EQ(FileText(kDrxCalFileName), aFile);
  EXPECT_EQ(FileText(kDrxCalBackupName), bFile);
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, fromA.VbActiveDac.Gain);
  EXPECT_EQ(DRX_CalCoefficients.Ic[3].Gain, fromA.Ic[3].Gain) << "what A was given, not what it holds";
  EXPECT_EQ(MessagesWith("Warning #0070|DRX725: the calibration store begun 14-Mar-2026 "
                         "09:26:53 did not complete: DRX_cal.txt holds the calibration being stored and is loaded, and the file it "
                         "replaced is kept as DRX_cal.txt.bak."),
            1);
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_EQ(CalMirror_Stores(kDrxCalFileName).size(), 1u) << "stored again from the wizard, it is settled";

  // A connected again, as it is.
  Connect();
  DRX_CalCoefficients = {};
  RunToEnd();
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(FileText(kDrxCalFileName), aFile);
  EXPECT_EQ(FileText(kDrxCalBackupName), bFile);
  EXPECT_EQ(DRX_CalCoefficients.Ic[3].Gain, fromA.Ic[3].Gain);
  EXPECT_EQ(drx_test::LogLinesWith("Warning #0070"), 2);
  EXPECT_EQ(drx_test::LogLinesWith("Warning #0097"), 1);
}

// With no calibration in force (no file, the placeholder, a file holding
// none, one that cannot be read) the status never reads as calibrated: from
// the first record until the block has been judged every progress text,
// as the download's table gives it, is followed by "(NotCalibrated)"; then
// the status says what the block left in force.
TEST_F(DrxDownload, TheStatusSaysNotCalibratedWhileNothingIsInForce) {
  struct Case {
    const char* name;
    std::function<void()> file;
    std::string block;
    std::vector<std::string> uncalibrated; // every status shown while nothing is in force
    const char* last;
  };
  const std::string erased(kDrxCalFileBytes, '\xFF');
  const std::vector<std::string> passes = PassTexts("(NotCalibrated)");
  const std::vector<std::string> replaced = {" OK, CAL#9.1(CompFail)(NotCalibrated)",
                                             " OK, CAL#10(SaveNewCalFile)(NotCalibrated)"};
  const Case cases[] = {
      {"no file", [] {}, memory, Then(Then({" OK, CAL#0.1(NotCalibrated)"}, passes), replaced), " OK"},
      {"the placeholder", [] { WriteFile(kDrxCalFileName, kDrxCalPlaceholder); }, memory,
       Then(Then({" OK, CAL#0.1(NotCalibrated)"}, passes), replaced), " OK"},
      {"a file holding none beside an erased unit",
       [] { WriteFile(kDrxCalFileName, std::string(kDrxCalFileBytes, '\0')); }, erased,
       Then(Then({" OK, CAL#0.1(NotCalibrated)"}, passes),
            {" OK, CAL#9.1(CompFail)(NotCalibrated)", " OK, CAL#10(DownloadFailed)"}),
       " OK, CAL#10(DownloadFailed)"},
      {"a file that cannot be read", [] { std::filesystem::create_directory(kDrxCalFileName); }, memory,
       Then(Then({" OK, CAL#0.2(NotCalibrated)"}, passes), {" OK, CAL#9.0(Comp1-File)(NotCalibrated)"}),
       " OK, CAL#10(NotSaved)"},
  };
  const auto nothingInForce = [] {
    const DRX_CalCoefficientsType none{};
    return DRX_CalCoefficients.Vc.Gain == none.Vc.Gain && DRX_CalCoefficients.Vc.Offset == none.Vc.Offset;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalMirror_ForgetRun();
    std::filesystem::remove_all(kDrxCalFileName);
    c.file();
    memory = c.block;
    Connect();
    DRX_CalCoefficients = {};
    std::vector<std::string> shown;
    for (int n = 0; n < 5000 && DRX_CalDownloadState != 14 && nothingInForce(); ++n) {
      Take(NextRecord());
      if (nothingInForce() && (shown.empty() || shown.back() != DRX_StatusText)) {
        shown.push_back(DRX_StatusText);
      }
    }
    EXPECT_EQ(shown, c.uncalibrated);
    RunToEnd();
    EXPECT_EQ(DRX_StatusText, c.last);
  }
}

TEST_F(DrxDownload, NoSyncBitWaitsAndAResetStartsOver) {
  WriteFile(kDrxCalFileName, memory);
  for (int i = 0; i < 2000; ++i) {
    DRX_Record r = NextRecord();
    r.Status &= 0x7FFF;
    Take(r);
  }
  EXPECT_EQ(DRX_CalDownloadState, 2);
  EXPECT_EQ(DRX_StatusText, " OK, CAL#2.1(WaitSync1)");

  RunToEnd();
  DRX_CalDownloadState = 0; // the calibration wizard has been open
  Take(NextRecord());
  EXPECT_EQ(DRX_StatusText, " OK, CAL#0.0");
  RunToEnd();
  EXPECT_EQ(DRX_StatusText, " OK");
}

} // namespace
