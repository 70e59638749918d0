// The calibration download: records carrying the instrument's calibration
// block two bytes at a time, the status texts, and what becomes of
// DRX_cal.txt (and its backup).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/resources/text.h"
#include "curve_tracer/drx_fixture.h"
#include "link/cal_mirror.h"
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
  int RunToEnd(int limit = 10000) {
    int n = 0;
    while (DRX_CalDownloadState != 14 && n < limit) {
      Take(NextRecord());
      ++n;
    }
    return n;
  }

  std::string memory = SimBytes();
  std::size_t pos = 100; // the instrument is part-way through its block
  std::vector<std::string> texts;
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
  while (DRX_StatusText != " OK, CAL#11(AllGood)") {
    Take(NextRecord());
  }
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

TEST_F(DrxDownload, MissingFileIsBuiltFromTheInstrument) {
  Take(NextRecord());
  EXPECT_EQ(texts.front(), " OK, CAL#0.1");
  EXPECT_EQ(FileText(kDrxCalFileName),
            "new file - this will be populated when calibration data is downloaded from the device\r\n");
  RunToEnd();
  const std::vector<std::string> start(texts.begin(), texts.begin() + 11);
  EXPECT_EQ(start, (std::vector<std::string>{" OK, CAL#0.1", " OK, CAL#2.1(WaitSync1)", " OK, CAL#2.0(GotSync1)",
                                             " OK, CAL#3.0(PassDone1)", " OK, CAL#5.0(GotSync2)",
                                             " OK, CAL#6.0(PassDone2)", " OK, CAL#8.0(Comp1-2)",
                                             " OK, CAL#9.1(CompFail)", " OK, CAL#10(SaveNewCalFile)",
                                             " OK, CAL#0.0", " OK, CAL#2.1(WaitSync1)"}));
  EXPECT_EQ(texts.back(), " OK");
  EXPECT_EQ(FileText(kDrxCalFileName), memory);
  EXPECT_EQ(FileText(kDrxCalBackupName), "<none>"); // the placeholder is not worth keeping
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DrxDownload, ADifferentOrShortFileIsReplacedAndKept) {
  std::string lastByte = memory;
  lastByte[1023] = 'x';
  const std::string shortFile = memory.substr(0, memory.find('\0'));
  for (const std::string& old : {lastByte, shortFile}) {
    SCOPED_TRACE(old.size());
    DRX_CalDownloadState = 0;
    texts.clear();
    WriteFile(kDrxCalFileName, old);
    std::remove(kDrxCalBackupName);
    RunToEnd();
    EXPECT_EQ(FileText(kDrxCalFileName), memory);
    EXPECT_EQ(FileText(kDrxCalBackupName), old);
    EXPECT_NE(std::find(texts.begin(), texts.end(), " OK, CAL#10(SaveNewCalFile)"), texts.end());
    EXPECT_EQ(texts.back(), " OK");
  }
}

TEST_F(DrxDownload, ABackupThatCannotBeWrittenKeepsTheFile) {
  std::string old = memory;
  old[5] = '9';
  WriteFile(kDrxCalFileName, old);
  while (DRX_CalDownloadState != 10) {
    Take(NextRecord());
  }
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
  Take(NextRecord());
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(FileText(kDrxCalFileName), old);
  EXPECT_EQ(DRX_CalDownloadState, 0); // and it tries again
  RunToEnd();
  EXPECT_EQ(FileText(kDrxCalFileName), memory);
  EXPECT_EQ(FileText(kDrxCalBackupName), old);
}

TEST_F(DrxDownload, PassesThatDifferAreRepeated) {
  WriteFile(kDrxCalFileName, memory);
  while (DRX_CalDownloadState != 6) {
    Take(NextRecord());
  }
  memory[600] = static_cast<char>(memory[600] ^ 0x10); // a byte garbled during the second pass
  while (DRX_CalDownloadState != 8) {
    Take(NextRecord());
  }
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
// erased memory) never replaces the file: the status says the download
// failed, the file stays loaded, and a numbered message says why.
TEST_F(DrxDownload, AnUnusableBlockIsNotWritten) {
  struct Case {
    const char* name;
    std::string block;
    const char* said;
  };
  std::string periodic(kDrxCalFileBytes, '1');
  for (std::size_t i = 1; i < periodic.size(); i += 2) {
    periodic[i] = '0';
  }
  const Case cases[] = {{"1010...", periodic, "not valid"},
                        {"erased", std::string(kDrxCalFileBytes, '\xFF'), "holds no calibration"},
                        {"zeros", std::string(kDrxCalFileBytes, '\0'), "holds no calibration"}};
  const std::string good = memory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kDrxCalFileName, good);
    std::remove(kDrxCalBackupName);
    {
      std::lock_guard<std::mutex> lock(dialogMutex);
      dialogs.clear();
    }
    memory = c.block;
    DRX_CalDownloadState = 0;
    texts.clear();
    RunToEnd();
    EXPECT_EQ(FileText(kDrxCalFileName), good);
    EXPECT_EQ(FileText(kDrxCalBackupName), "<none>");
    EXPECT_EQ(texts.back(), " OK, CAL#10(DownloadFailed)");
    EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15); // the file's pairs stay in use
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
// replaced, the user is told once, and the instrument's calibration is used
// without a rewrite loop.  (As root every file can be read: a folder of that
// name stands in for it.)
TEST_F(DrxDownload, AnUnreadableFileIsLeftAloneAndTold) {
  ASSERT_TRUE(std::filesystem::create_directory(kDrxCalFileName));
  const int records = RunToEnd();
  EXPECT_LT(records, 10000);
  EXPECT_TRUE(std::filesystem::is_directory(kDrxCalFileName));
  EXPECT_EQ(FileText(kDrxCalBackupName), "<none>");
  EXPECT_NE(std::find(texts.begin(), texts.end(), " OK, CAL#10(NotSaved)"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), " OK, CAL#10(SaveNewCalFile)"), texts.end());
  EXPECT_EQ(texts.back(), " OK");
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, 1e-5, 1e-15); // the instrument's pairs, in memory
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("DRX_cal.txt cannot be read"), std::string::npos) << Messages()[0];
  for (int i = 0; i < 3000; ++i) {
    Take(NextRecord());
  }
  EXPECT_EQ(DRX_CalDownloadState, 14);
  EXPECT_EQ(Messages().size(), 1u);
}

// A store into this instrument that stands unverified (its marker): the
// block read twice is never taken, neither over a file (which stays and is
// loaded, Warning #0070) nor, when the file cannot be read, in memory.
TEST_F(DrxDownload, AnUnverifiedStoreIsNeverTaken) {
  std::string local = SimBytes();
  local[2] = '1'; // "10.000" -> "10.100": the file differs from the instrument
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable);
    drx_test::ResetEngine();
    texts.clear();
    {
      std::lock_guard<std::mutex> lock(dialogMutex);
      dialogs.clear();
    }
    if (unreadable) {
      std::filesystem::remove(kDrxCalFileName);
      ASSERT_TRUE(std::filesystem::create_directory(kDrxCalFileName));
    } else {
      WriteFile(kDrxCalFileName, local);
    }
    ASSERT_TRUE(CalMirror_StoreStarting(kDrxCalFileName));
    RunToEnd();
    EXPECT_EQ(DRX_CalDownloadState, 14);
    EXPECT_EQ(texts.back(), " OK, CAL#10(DownloadFailed)");
    EXPECT_EQ(FileText(kDrxCalBackupName), "<none>");
    if (unreadable) {
      EXPECT_TRUE(std::filesystem::is_directory(kDrxCalFileName));
      EXPECT_EQ(DRX_CalCoefficients.Vc.Gain, 1.0) << "the instrument's pairs are not used";
      // and the box says so, rather than promising them.
      EXPECT_EQ(MessagesWith("Error #0084|"), 1);
      EXPECT_EQ(MessagesWith("is not used: it may hold a partial store"), 1);
      EXPECT_EQ(MessagesWith("used without being saved"), 0);
    } else {
      EXPECT_EQ(FileText(kDrxCalFileName), local);
      EXPECT_EQ(MessagesWith("Warning #0070|"), 1);
    }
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
