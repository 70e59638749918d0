// What a connection to the signature analyser loads and says, for every way
// the calibration mirror rule can end: the coefficients in force afterwards
// come from what the message names (the file kept, the instrument's copy, or
// nothing), also when the disk refuses a write or ORM_cal.txt cannot be read.
#include "signature_analyser/orm_fixture.h"

#include <filesystem>

#include "link/cal_mirror.h"
#include "platform/files.h"
#include "platform/gui_testing.h"
#include "signature_analyser/station/cal_wizard.h"
#include "support/files.h"

namespace {

using orm_test::OrmTest;
namespace fs = std::filesystem;
namespace sim = velk_sim::ftdisim;
namespace orm = velk_sim::ormsim;

// DAC@10V - DAC@-10V is the span of the 10000 mV step.
const char* const kPoints =
    "DAC@1V=29550\r\nDAC@0V=1110\r\nDAC@-1V=-27575\r\nDAC@-10V=-27015\r\n"
    "ADC0@10V=10240\r\nADC0@-10V=-10240\r\nADC1@10V=10240\r\nADC1@-10V=-10240\r\n";

class OrmCalLoad : public OrmTest {
protected:
  void SetUp() override {
    OrmTest::SetUp();
    ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 600, 400, "VELK", plat::WinNormal), 0);
    orm::Options o;
    o.Mode = orm::Pacing::Step;
    orm::start(o);
  }
  void TearDown() override {
    ORM_WizardPassHook = nullptr;
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    sim::failEepromReadAt(-1);
    plat::testing::closeAllWindows();
    OrmTest::TearDown();
  }
  // A store into this instrument that never verified.
  void leaveMarker() {
    ASSERT_TRUE(Link_OpenUsb(kOrmBaud));
    ASSERT_TRUE(CalMirror_StoreStarting(kOrmCalFile));
    Link_CloseUsb();
  }
  static std::string fileState(const std::string& name) {
    if (fs::is_directory(name)) return "<folder>";
    return fs::exists(name) ? velk_test::readFile(name) : "";
  }
};

TEST_F(OrmCalLoad, EachOutcomeLoadsWhatItsMessageSays) {
  const std::string L = std::string("DAC@10V=28945\r\n") + kPoints; // span 55960
  const std::string I = std::string("DAC@10V=30945\r\n") + kPoints; // span 57960
  const std::string kNone, kFolder = "<folder>", kBlank = "<erased>";
  enum Condition { Plain, Marker, BackupFails, FileFails, EveryWriteFails, ReadFails };
  struct Case {
    const char* what;
    std::string local;      // kNone: no file; kFolder: a folder, which cannot be read as a file
    std::string instrument; // kBlank: every word 0xFFFF
    Condition condition;
    std::string said;       // the one message: its start, or all of it ("" none)
    std::string saidEnd;    // and how it ends, where its middle varies
    int64_t span10V;        // ORM_GenDacSpan of the 10000 mV step after (7 before: nothing loaded)
    std::string fileAfter, bakAfter;
  };
  const std::string kNoCal = "readings are not calibrated.";
  const Case cases[] = {
      {"Same", L, L, Plain, "", "", 55960, L, ""},
      {"Created", kNone, I, Plain, "", "", 57960, I, ""},
      {"Replaced", L, I, Plain,
       "Info #0075 ORM310's calibration differs from ORM_cal.txt: ORM_cal.txt now holds the instrument's "
       "calibration, and the previous file is kept as ORM_cal.txt.bak.",
       "", 57960, I, L},
      {"KeptLocal", L, kBlank, Plain, "Warning #0071 ORM310 holds no calibration: ORM_cal.txt was kept and is used.",
       "", 55960, L, ""},
      {"NoCalibration", kNone, kBlank, Plain,
       "Warning #0071 ORM310 holds no calibration and there is no ORM_cal.txt: " + kNoCal, "", 7, "", ""},
      {"PartialStore", L, I, Marker,
       "Warning #0070 ORM310 holds a partial calibration store: ORM_cal.txt was kept and loaded. Store the "
       "calibration again from the calibration window.",
       "", 55960, L, ""},
      {"NoCalibration after a partial store", kNone, I, Marker,
       "Warning #0069 ORM310 holds a partial calibration store and there is no ORM_cal.txt: " + kNoCal +
           " Store the calibration again from the calibration window.",
       "", 7, "", ""},
      {"LocalUnreadable, the copy used unsaved", kFolder, I, Plain, "Error #0068 ORM_cal.txt cannot be read (",
       "): it is left as it is, and the calibration in ORM310 is used without being saved.", 57960, kFolder, ""},
      {"LocalUnreadable, a blank copy", kFolder, kBlank, Plain, "Error #0068 ORM_cal.txt cannot be read (",
       "): it is left as it is, and the calibration in ORM310 is not copied into it.", 7, kFolder, ""},
      {"LocalUnreadable, a copy a partial store may have mixed", kFolder, I, Marker,
       "Error #0068 ORM_cal.txt cannot be read (", "the calibration in ORM310 is not copied into it.", 7, kFolder, ""},
      {"WriteFailed: the backup", L, I, BackupFails,
       "Error #0073 ORM310's calibration differs from ORM_cal.txt, but ORM_cal.txt.bak could not be written: "
       "ORM_cal.txt was kept and is used.",
       "", 55960, L, ""},
      {"WriteFailed: the file, kept", L, I, FileFails,
       "Error #0074 ORM_cal.txt could not be written with the calibration from ORM310: the file was kept and is used.",
       "", 55960, L, L},
      {"WriteFailed: no file, the copy used unsaved", kNone, I, EveryWriteFails,
       "Error #0074 ORM_cal.txt could not be written with the calibration from ORM310: the calibration is used "
       "without being saved.",
       "", 57960, "", ""},
      {"CopyFailed", L, I, ReadFails, "Error #0076 EEPROM read failed at word 500, 'ORM_cal.txt' left unchanged.", "",
       7, L, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"ORM_cal.txt", "ORM_cal.txt.bak", "ORM_cal.txt.partial"}) fs::remove_all(name);
    if (c.local == kFolder) {
      fs::create_directory(kOrmCalFile);
    } else if (!c.local.empty()) {
      velk_test::writeFile(kOrmCalFile, c.local);
    }
    if (c.instrument == kBlank) {
      for (int w = 128; w <= 1023; ++w) sim::setEepromWord(w, 0xFFFF);
    } else {
      sim::setUserArea(c.instrument);
    }
    if (c.condition == Marker) leaveMarker();
    if (c.condition == BackupFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "ORM_cal.txt.bak");
    if (c.condition == FileFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "ORM_cal.txt");
    if (c.condition == EveryWriteFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Write);
    if (c.condition == ReadFails) sim::failEepromReadAt(500);
    ORM_GenDacSpan[10] = 7;
    clearMessages();
    ORM_StartConnection();
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    sim::failEepromReadAt(-1);
    ASSERT_EQ(LinkRunning.load(), 1);

    const std::vector<std::string> said = messages();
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
    EXPECT_EQ(ORM_GenDacSpan[10], c.span10V);
    EXPECT_EQ(fileState(kOrmCalFile), c.fileAfter);
    EXPECT_EQ(fileState("ORM_cal.txt.bak"), c.bakAfter);
    Link_CloseUsb();
  }
}

// The wizard opens on the calibration a connection would use: with
// ORM_cal.txt unreadable, the instrument's copy (said once at each copy).
TEST_F(OrmCalLoad, TheWizardStartsFromTheCopyUsedUnsaved) {
  fs::create_directory(kOrmCalFile);
  sim::setUserArea(std::string("DAC@10V=30945\r\n") + kPoints);
  ORM_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(ORM_GenDacSpan[10], 57960);
  clearMessages();
  ORM_WizardPassHook = [] { plat::testing::requestClose(kOrmCalWindow); };
  ORM_CalibrationWindow();
  EXPECT_EQ(ORM_Wizard.Working[0], 30945) << "DAC@10V";
  EXPECT_EQ(ORM_Wizard.Working[4], -27015) << "DAC@-10V";
  const std::vector<std::string> said = messages();
  ASSERT_EQ(said.size(), 2u) << "the opening and the closing copy";
  EXPECT_NE(said[0].find("is used without being saved."), std::string::npos) << said[0];
  EXPECT_TRUE(fs::is_directory(kOrmCalFile));
}

} // namespace
