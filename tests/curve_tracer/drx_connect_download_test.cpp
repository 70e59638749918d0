// A Connect starts the calibration download over.  DRX_StartConnection runs
// against the simulated curve tracer on a pseudo-terminal (its stream held
// still); the records of the instrument's block are then handed to the
// download by the test, one a step, as the handler hands them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "curve_tracer/drx_fixture.h"
#include "platform/files.h"
#include "sim/drx_sim_calibration.h"

namespace {

constexpr int kCom = 67;

// The simulator's calibration with some of its lines changed.
std::string CalBytes(const std::vector<std::pair<int, std::string>>& changes = {}) {
  velk_sim::DrxCalLineTexts lines = velk_sim::DrxSimCalibration().lines;
  for (const auto& [i, text] : changes) {
    lines[static_cast<std::size_t>(i)] = text;
  }
  const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(lines);
  return std::string(b.begin(), b.end());
}

void WriteFile(const char* path, const std::string& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string FileText(const char* path) {
  std::string bytes;
  return ReadFileBytes(path, bytes) ? bytes : std::string("<none>");
}

class DrxConnectDownload : public drx_test::SimulatorTest {
protected:
  DrxConnectDownload() : SimulatorTest(kCom) {}
  void TearDown() override {
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    if (CommThreadHandle.load() != 0 || LinkRunning.load() == 1) {
      DRX_StopConnection();
    }
    SimulatorTest::TearDown();
  }
  void Connect() {
    DRX_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    texts.clear();
  }
  // The next record as the instrument sends it: pair `pos` of its block in
  // the data word, the sync bit on pair 0.
  DRX_Record NextRecord() {
    const std::size_t p = pos++ % 512;
    const int64_t word = (static_cast<uint8_t>(memory[2 * p + 1]) << 8) | static_cast<uint8_t>(memory[2 * p]);
    return drx_test::Rec(p == 0 ? 0x8004 : 0x0004, word);
  }
  // Takes records until done() holds (false after 10,000), noting each new
  // status text.
  bool TakeUntil(const std::function<bool()>& done) {
    for (int n = 0; !done(); ++n) {
      if (n >= 10000) {
        return false;
      }
      DRX_CurrentRecord = NextRecord();
      DRX_ConvertReadings();
      DRX_CalDownloadStep();
      if (texts.empty() || texts.back() != DRX_StatusText) {
        texts.push_back(DRX_StatusText);
      }
    }
    return true;
  }
  static void ExpectPairs(const DRX_CalCoefficientsType& want) {
    DRX_CalCoefficientsType expected = want;
    const auto w = DRX_PairList(expected);
    const auto have = DRX_PairList(DRX_CalCoefficients);
    for (std::size_t i = 0; i < have.size(); ++i) {
      EXPECT_EQ(have[i].Pair->Gain, w[i].Pair->Gain) << have[i].Name;
      EXPECT_EQ(have[i].Pair->Offset, w[i].Pair->Offset) << have[i].Name;
    }
  }

  std::string memory = CalBytes();
  std::size_t pos = 100; // the instrument is part-way through its block
  std::vector<std::string> texts;
};

// The instrument on the port may be another curve tracer than the one whose
// block was read: right after the Connect the download starts over, the
// file is not known to be the unit's, and the file's calibration is in
// force (the uncalibrated state where it cannot be read or is the
// placeholder), never the connection before's.
TEST_F(DrxConnectDownload, AConnectStartsTheDownloadOverWithTheFileOrNothingInForce) {
  const std::string file = CalBytes();
  const std::string before = CalBytes({{0, "10.005"}, {46, "9.95"}});
  struct Case {
    const char* name;
    std::function<void()> make;
    bool calibrated;
  };
  const Case cases[] = {
      {"the file", [&] { WriteFile(kDrxCalFileName, file); }, true},
      {"the placeholder", [] { WriteFile(kDrxCalFileName, kDrxCalPlaceholder); }, false},
      {"a file that cannot be read", [] { std::filesystem::create_directory(kDrxCalFileName); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The connection before: its download finished, its unit's calibration
    // in force and the file its own.
    DRX_CalDownloadState = 14;
    DRX_CalCoefficients = DRX_CoefficientsFromBytes(before);
    DRX_CalFileState = DRX_CalFileUse::UnitsOwn;
    std::filesystem::remove_all(kDrxCalFileName);
    c.make();
    Connect();
    EXPECT_EQ(DRX_CalDownloadState, 0) << "the download starts over";
    EXPECT_EQ(DRX_CalFileState, DRX_CalFileUse::Unread);
    ExpectPairs(c.calibrated ? DRX_CoefficientsFromBytes(file) : DRX_CalCoefficientsType{});
    DRX_StopConnection();
  }
}

// Each Connect gives the download tries of its own.  DRX_cal.txt.bak cannot
// be written, so the first write of the unit's block fails and is tried
// again; the link goes before the second try.  On the next connection the
// fault passes after its first write: that connection's second try puts the
// block on file.
TEST_F(DrxConnectDownload, EachConnectGivesTheDownloadTriesOfItsOwn) {
  const std::string old = CalBytes({{0, "10.009"}});
  WriteFile(kDrxCalFileName, old);
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create, kDrxCalBackupName);
  Connect();
  ASSERT_TRUE(TakeUntil([] { return DRX_CalDownloadState == 10; })) << DRX_StatusText;
  ASSERT_TRUE(TakeUntil([] { return DRX_CalDownloadState != 10; }));
  ASSERT_EQ(DRX_CalDownloadState, 0) << "the write is tried again";
  DRX_StopConnection();

  Connect();
  ASSERT_TRUE(TakeUntil([] { return DRX_CalDownloadState == 10; })) << DRX_StatusText;
  ASSERT_TRUE(TakeUntil([] { return DRX_CalDownloadState != 10; }));
  EXPECT_EQ(DRX_CalDownloadState, 0) << "this connection's first failure is tried again too";
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  ASSERT_TRUE(TakeUntil([] { return DRX_CalDownloadState == 14; })) << DRX_StatusText;
  EXPECT_EQ(DRX_StatusText, " OK");
  EXPECT_EQ(FileText(kDrxCalFileName), memory);
  EXPECT_EQ(FileText(kDrxCalBackupName), old);
  EXPECT_EQ(MessagesWith("Error #0073|"), 1) << "said once a run";
}

} // namespace
