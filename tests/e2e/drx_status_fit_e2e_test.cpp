// The curve tracer's status field (text 1586, one row high, with the
// "Measurement" header right below it) holds on one line every status the
// calibration download shows: the download runs through the cases that give
// its texts, with and without a calibration in force, and after each record
// the panel shows the status in the real window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "curve_tracer/drx_fixture.h"
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/window.h"
#include "link/cal_mirror.h"
#include "platform/gui_testing.h"
#include "sim/drx_sim_calibration.h"

namespace {

using drx_test::Rec;

std::string SimBlock() {
  const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
  return std::string(b.begin(), b.end());
}

void WriteFile(const std::string& bytes) {
  std::filesystem::remove_all(kDrxCalFileName);
  std::FILE* f = std::fopen(kDrxCalFileName, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class DrxStatusFit : public drx_test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::initGui();
    plat::testing::closeAllWindows();
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
    DRX_InitWindow();
    DRX_HandleEvent(); // the first refresh
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    EngineTest::TearDown();
  }

  // A connect's download of `block` (the instrument part-way through it)
  // until it has finished; every status shown is checked in the field.
  void Download(const std::string& block) {
    CalMirror_ForgetRun();
    DRX_StartCalDownload();
    std::size_t pos = 100;
    for (int n = 0; n < 10000 && DRX_CalDownloadState != 14; ++n) {
      const std::size_t p = pos++ % 512;
      DRX_CurrentRecord = Rec(p == 0 ? 0x8004 : 0x0004, (static_cast<uint8_t>(block[2 * p + 1]) << 8) |
                                                            static_cast<uint8_t>(block[2 * p]));
      DRX_ConvertReadings();
      DRX_CalDownloadStep();
      Check();
    }
    EXPECT_EQ(DRX_CalDownloadState, 14) << DRX_StatusText;
  }

  // The status as the panel shows it, held or not by its field.
  void Check() {
    DRX_ShowStatusTexts();
    if (!shown.insert(DRX_StatusText).second) {
      return;
    }
    plat::testing::settle();
    plat::testing::TextRoom room;
    ASSERT_TRUE(plat::testing::textRoom(kDrxStatusText, room));
    if (!room.fits) {
      tooLong.push_back("'" + plat::getText(kDrxStatusText) + "' needs " + std::to_string(room.needed) +
                        " px of " + std::to_string(room.room) + " (" + std::to_string(room.lines) +
                        " lines of " + std::to_string(room.fitLines) + ")");
    }
  }

  std::set<std::string> shown;
  std::vector<std::string> tooLong;
};

TEST_F(DrxStatusFit, EveryDownloadStatusFitsTheStatusFieldOnOneLine) {
  const std::string block = SimBlock();
  const std::string erased(kDrxCalFileBytes, '\xFF');
  std::string other = block;
  other[5] = '9'; // another calibration: "10.000" -> "10.009"
  const struct {
    const char* what;
    std::function<void()> file;
    const std::string& unit;
  } cases[] = {
      // Nothing in force: no file, then the block equal to the file.
      {"no file", [] { std::filesystem::remove_all(kDrxCalFileName); }, block},
      // Nothing in force: the file cannot be read, the block is used unsaved.
      {"a file that cannot be read",
       [] {
         std::filesystem::remove_all(kDrxCalFileName);
         std::filesystem::create_directory(kDrxCalFileName);
       },
       block},
      {"a file holding another calibration", [&] { WriteFile(other); }, block},
      {"a file holding none beside an erased unit", [] { WriteFile(std::string(kDrxCalFileBytes, '\0')); }, erased},
      {"a calibration kept beside an erased unit", [&] { WriteFile(block); }, erased},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.file();
    Download(c.unit);
  }
  std::filesystem::remove_all(kDrxCalFileName);
  // The texts of the connection itself.
  for (const char* text : {" OK", "Disconnected"}) {
    DRX_StatusText = text;
    Check();
  }
  // Every kind of status was shown: the progress texts with and without a
  // calibration in force, and each way a download ends.
  for (const char* text : {" OK, CAL#0.0", " OK, CAL#9.0(Comp1-File)", " OK, CAL#9.1(CompFail)",
                           " OK, CAL#10(SaveNewCalFile)", " OK, CAL#11(AllGood)", " OK, CAL#10(DownloadFailed)",
                           " OK, CAL#10(NotSaved)", " OK, CAL#10(FileInUse)"}) {
    EXPECT_EQ(shown.count(text), 1u) << text;
  }
  // ... the longest of them with a calibration in force and without one
  // (then followed by the download's tag).
  for (const std::string start : {" OK, CAL#10(SaveNewCalFile)", " OK, CAL#9.1(CompFail)"}) {
    const auto n =
        std::count_if(shown.begin(), shown.end(), [&](const std::string& s) { return s.rfind(start, 0) == 0; });
    EXPECT_EQ(n, 2) << start;
  }
  std::string list;
  for (const std::string& line : tooLong) {
    list += line + "\n";
  }
  EXPECT_EQ(list, "");
}

} // namespace
