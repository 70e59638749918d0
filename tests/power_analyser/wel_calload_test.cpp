// What a connection to the WEL310 loads and says, for every way the
// calibration mirror rule can end: the coefficients in force afterwards come
// from what the message names (the file kept, the instrument's copy, or
// nothing), also when the disk refuses a write or WEL_cal.txt cannot be read.
#include "power_analyser/wel_window_fixture.h"

#include <filesystem>

#include "link/cal_mirror.h"
#include "platform/files.h"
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
  // A store into this instrument that never verified.
  void LeaveMarker() {
    ASSERT_TRUE(Link_OpenUsb(kWelBaudRate));
    ASSERT_TRUE(CalMirror_StoreStarting(kWelCalFile));
    Link_CloseUsb();
  }
  static std::string FileState(const std::string& name) {
    if (fs::is_directory(name)) return "<folder>";
    return fs::exists(name) ? velk_test::readFile(name) : "";
  }
};

TEST_F(WelCalLoad, EachOutcomeLoadsWhatItsMessageSays) {
  velk_sim::WelSimCalibration localCal, instrumentCal;
  localCal.vrmsGain = 0.0002;
  instrumentCal.vrmsGain = 0.0003;
  const std::string L = velk_sim::WelSimCalText(localCal);
  const std::string I = velk_sim::WelSimCalText(instrumentCal);
  const std::string kNone, kFolder = "<folder>", kBlank = "<erased>";
  enum Condition { Plain, Marker, BackupFails, FileFails, EveryWriteFails, ReadFails };
  struct Case {
    const char* what;
    std::string local;      // kNone: no file; kFolder: a folder, which cannot be read as a file
    std::string instrument; // kBlank: every word 0xFFFF
    Condition condition;
    std::string said;       // the one message: its start, or all of it ("" none)
    std::string saidEnd;    // and how it ends, where its middle varies
    float voltageScale;     // in force after the connect (0.5 before: 0.5 = nothing loaded)
    std::string fileAfter, bakAfter;
  };
  const std::string kNoCal = "readings are not calibrated.";
  const Case cases[] = {
      {"Same", L, L, Plain, "", "", 0.0002f, L, ""},
      {"Created", kNone, I, Plain, "", "", 0.0003f, I, ""},
      {"Replaced", L, I, Plain,
       "Info #0075 WEL310's calibration differs from WEL_cal.txt: WEL_cal.txt now holds the instrument's "
       "calibration, and the previous file is kept as WEL_cal.txt.bak.",
       "", 0.0003f, I, L},
      {"KeptLocal", L, kBlank, Plain, "Warning #0071 WEL310 holds no calibration: WEL_cal.txt was kept and is used.",
       "", 0.0002f, L, ""},
      {"NoCalibration", kNone, kBlank, Plain,
       "Warning #0071 WEL310 holds no calibration and there is no WEL_cal.txt: " + kNoCal, "", 0.5f, "", ""},
      {"PartialStore", L, I, Marker,
       "Warning #0070 WEL310 holds a partial calibration store: WEL_cal.txt was kept and loaded. Store the "
       "calibration again from the calibration window.",
       "", 0.0002f, L, ""},
      {"NoCalibration after a partial store", kNone, I, Marker,
       "Warning #0069 WEL310 holds a partial calibration store and there is no WEL_cal.txt: " + kNoCal +
           " Store the calibration again from the calibration window.",
       "", 0.5f, "", ""},
      {"LocalUnreadable, the copy used unsaved", kFolder, I, Plain, "Error #0068 WEL_cal.txt cannot be read (",
       "): it is left as it is, and the calibration in WEL310 is used without being saved.", 0.0003f, kFolder, ""},
      {"LocalUnreadable, a blank copy", kFolder, kBlank, Plain, "Error #0068 WEL_cal.txt cannot be read (",
       "): it is left as it is, and the calibration in WEL310 is not copied into it.", 0.5f, kFolder, ""},
      {"LocalUnreadable, a copy a partial store may have mixed", kFolder, I, Marker,
       "Error #0068 WEL_cal.txt cannot be read (", "the calibration in WEL310 is not copied into it.", 0.5f, kFolder,
       ""},
      {"WriteFailed: the backup", L, I, BackupFails,
       "Error #0073 WEL310's calibration differs from WEL_cal.txt, but WEL_cal.txt.bak could not be written: "
       "WEL_cal.txt was kept and is used.",
       "", 0.0002f, L, ""},
      {"WriteFailed: the file, kept", L, I, FileFails,
       "Error #0074 WEL_cal.txt could not be written with the calibration from WEL310: the file was kept and is used.",
       "", 0.0002f, L, L},
      {"WriteFailed: no file, the copy used unsaved", kNone, I, EveryWriteFails,
       "Error #0074 WEL_cal.txt could not be written with the calibration from WEL310: the calibration is used "
       "without being saved.",
       "", 0.0003f, "", ""},
      {"CopyFailed", L, I, ReadFails, "Error #0076 EEPROM read failed at word 500, 'WEL_cal.txt' left unchanged.", "",
       0.5f, L, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"WEL_cal.txt", "WEL_cal.txt.bak", "WEL_cal.txt.partial"}) fs::remove_all(name);
    if (c.local == kFolder) {
      fs::create_directory(kWelCalFile);
    } else if (!c.local.empty()) {
      velk_test::writeFile(kWelCalFile, c.local);
    }
    if (c.instrument == kBlank) {
      sim->setUserAreaBlank();
    } else {
      sim->setUserAreaText(c.instrument);
    }
    if (c.condition == Marker) LeaveMarker();
    if (c.condition == BackupFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "WEL_cal.txt.bak");
    if (c.condition == FileFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "WEL_cal.txt");
    if (c.condition == EveryWriteFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Write);
    if (c.condition == ReadFails) ftdisim::failEepromReadAt(500);
    WEL_VoltageScale = 0.5f;
    dialogs.clear();
    WEL_StartConnection();
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    ftdisim::failEepromReadAt(-1);
    ASSERT_EQ(LinkRunning.load(), 1);

    const std::vector<std::string> said = Messages();
    if (c.said.empty()) {
      EXPECT_TRUE(said.empty()) << said[0];
    } else {
      ASSERT_EQ(said.size(), 1u);
      if (c.saidEnd.empty()) {
        EXPECT_EQ(said[0], c.said);
      } else {
        EXPECT_EQ(said[0].rfind(c.said, 0), 0u) << said[0];
        EXPECT_TRUE(said[0].size() >= c.saidEnd.size() &&
                    said[0].compare(said[0].size() - c.saidEnd.size(), c.saidEnd.size(), c.saidEnd) == 0)
            << said[0];
      }
    }
    EXPECT_EQ(WEL_VoltageScale.load(), c.voltageScale);
    EXPECT_EQ(FileState(kWelCalFile), c.fileAfter);
    EXPECT_EQ(FileState("WEL_cal.txt.bak"), c.bakAfter);
    Link_CloseUsb();
  }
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
TEST_F(WelCalLoad, LoadFromTheWindowUsesTheCopyUnsaved) {
  fs::create_directory(kWelCalFile);
  velk_sim::WelSimCalibration cal;
  cal.vrmsGain = 0.0003;
  sim->setCalibration(cal);
  ASSERT_TRUE(WEL_OpenCalibrationWindow());
  plat::testing::settle();
  WEL_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  plat::setText(kWelCalFieldVrmsGain, "x");
  WEL_VoltageScale = 0.5f;
  dialogs.clear();
  WEL_CalibrationControl(kWelCalLoadButton);
  EXPECT_EQ(plat::getText(kWelCalFieldVrmsGain), "0.0003");
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0003f);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("is used without being saved."), std::string::npos) << Messages()[0];
  EXPECT_TRUE(fs::is_directory(kWelCalFile));
  WEL_CloseCalibrationWindow();
}

} // namespace
