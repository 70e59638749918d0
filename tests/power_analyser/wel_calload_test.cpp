// What a connection to the WEL310 loads and says, for every way the
// calibration mirror rule can end: the coefficients in force afterwards come
// from what the message names (the file kept, the instrument's copy, or
// nothing), also when the disk refuses a write or WEL_cal.txt cannot be read.
#include "power_analyser/wel_window_fixture.h"

#include <filesystem>

#include "link/cal_mirror.h"
#include "platform/files.h"
// The outcome table names a store's bytes only in its rows that have one.
#include "support/cal_outcomes.h"
#include "power_analyser/calibration/calibration.h"

namespace {

namespace fs = std::filesystem;
namespace ftdisim = velk_sim::ftdisim;

class WelCalLoad : public wel_test::SimWindowTest {
protected:
  void SetUp() override {
    SimWindowTest::SetUp();
    activeinstrument = "WEL310";
  }
  void TearDown() override {
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    ftdisim::failEepromReadAt(-1);
    SimWindowTest::TearDown();
  }
};

TEST_F(WelCalLoad, EachOutcomeLoadsWhatItsMessageSays) {
  velk_sim::WelSimCalibration localCal, instrumentCal;
  localCal.vrmsGain = 0.0002;
  instrumentCal.vrmsGain = 0.0003;
  cal_outcomes::Family f;
  f.setInstrument = [this](const std::string& userArea) {
    if (userArea == cal_outcomes::kBlank) {
      sim->setUserAreaBlank();
    } else {
      sim->setUserAreaText(userArea);
    }
  };
  f.leaveMarker = [](const std::string& stored) {
    ASSERT_TRUE(Link_OpenUsb(kWelBaudRate));
    CalMirror_StoreStarting(kWelCalFile, stored);
    Link_CloseUsb();
  };
  // Coefficients no calibration here gives.
  f.setBefore = [] {
    WEL_VoltageScale = 0.5f;
    IRMS04Again = IRMS20Again = 0.25f;
    IDC04Aoffset = IDC20Aoffset = 0.125f;
  };
  f.connect = [this] {
    dialogs.clear();
    WEL_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
  };
  f.messages = [this] { return Messages(); };
  // Uncalibrated: every coefficient 0.
  f.expectInForce = [](cal_outcomes::InForce which) {
    const bool calibrated = which != cal_outcomes::InForce::Uncalibrated;
    const float scale[] = {0.0f, 0.0002f, 0.0003f}; // uncalibrated, local, instrument
    EXPECT_EQ(WEL_VoltageScale.load(), scale[static_cast<int>(which)]);
    EXPECT_EQ(IRMS04Again, calibrated ? 0.000001f : 0.0f);
    EXPECT_EQ(IRMS20Again, calibrated ? 0.000005f : 0.0f);
    EXPECT_EQ(IDC04Aoffset, 0.0f);
    EXPECT_EQ(IDC20Aoffset, 0.0f);
  };
  f.disconnect = [] { Link_CloseUsb(); };
  cal_outcomes::Run(kWelCalFile,
                    cal_outcomes::Cases(kWelCalFile, "WEL310", velk_sim::WelSimCalText(localCal),
                                        velk_sim::WelSimCalText(instrumentCal)),
                    f);
}

// The full disk of a first connect: no WEL_cal.txt can be made, yet the
// readings follow the instrument's calibration instead of reading 0.
TEST_F(WelCalLoad, AFullDiskStillReadsWithTheInstrumentsCalibration) {
  velk_sim::WelSimCalibration cal;
  cal.vrmsGain = 0.0003;
  sim->setCalibration(cal);
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Write);
  WEL_StartConnection();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  ASSERT_EQ(LinkRunning.load(), 1);
  EXPECT_FALSE(fs::exists(kWelCalFile));
  WEL_TableCopy t;
  const bool reads = PassUntil([&] {
    return WEL_CopyMeasurementTable(t) && t.Text[1][kWelTextValue] != "" && t.Text[1][kWelTextValue] != "-" &&
           t.Text[1][kWelTextValue] != "0.000";
  });
  EXPECT_TRUE(reads) << "Urms " << t.Text[1][kWelTextValue];
  EXPECT_EQ(t.Text[1][kWelTextValue], "230.0");
}

// Load in the calibration window takes the copy as a connection does: with
// WEL_cal.txt unreadable, the instrument's copy is shown and used, unsaved.
// The connect said so; Load, with the same copy, does not say it again.
TEST_F(WelCalLoad, LoadFromTheWindowUsesTheCopyUnsaved) {
  fs::create_directory(kWelCalFile);
  velk_sim::WelSimCalibration cal;
  cal.vrmsGain = 0.0003;
  sim->setCalibration(cal);
  ASSERT_TRUE(WEL_OpenCalibrationWindow());
  plat::testing::settle();
  dialogs.clear();
  WEL_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  plat::setText(kWelCalFieldVrmsGain, "x");
  WEL_VoltageScale = 0.5f;
  WEL_CalibrationControl(kWelCalLoadButton);
  EXPECT_EQ(plat::getText(kWelCalFieldVrmsGain), "0.0003");
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0003f);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("is used without being saved."), std::string::npos) << Messages()[0];
  EXPECT_TRUE(fs::is_directory(kWelCalFile));
  WEL_CloseCalibrationWindow();
}

} // namespace
