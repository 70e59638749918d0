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
// The outcome table names a store's bytes only in its rows that have one.
#include "support/cal_outcomes.h"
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
};

TEST_F(OrmCalLoad, EachOutcomeLoadsWhatItsMessageSays) {
  cal_outcomes::Family f;
  f.setInstrument = [](const std::string& userArea) {
    if (userArea == cal_outcomes::kBlank) {
      for (int w = 128; w <= 1023; ++w) sim::setEepromWord(w, 0xFFFF);
    } else {
      sim::setUserArea(userArea);
    }
  };
  f.leaveMarker = [](const std::string& stored) {
    ASSERT_TRUE(Link_OpenUsb(kOrmBaud));
    CalMirror_StoreStarting(kOrmCalFile, stored);
    Link_CloseUsb();
  };
  // Values no calibration gives, in the generator and in both channels.
  f.setBefore = [] {
    ORM_GenDacSpan[10] = 7;
    ORM_GenDacOffset[3] = 7;
    ORM_Adc0Gain = ORM_Adc1Gain = 3.0f;
    ORM_Adc0Offset = ORM_Adc1Offset = 5.0f;
  };
  f.connect = [this] {
    clearMessages();
    ORM_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
  };
  f.messages = [this] { return messages(); };
  // Uncalibrated is the reset state: every span, offset and channel pair 0.
  f.expectInForce = [](cal_outcomes::InForce which) {
    const bool calibrated = which != cal_outcomes::InForce::Uncalibrated;
    const int64_t span10V[] = {0, 55960, 57960}; // uncalibrated, local, instrument: DAC@10V - DAC@-10V
    EXPECT_EQ(ORM_GenDacSpan[10], span10V[static_cast<int>(which)]);
    EXPECT_EQ(ORM_GenDacOffset[3], calibrated ? 1110 : 0) << "DAC@0V";
    const float gain = calibrated ? 20.0f / 20480.0f : 0.0f; // ADCn@10V - ADCn@-10V = 20480 counts
    EXPECT_EQ(ORM_Adc0Gain, gain);
    EXPECT_EQ(ORM_Adc1Gain, gain);
    EXPECT_EQ(ORM_Adc0Offset, 0.0f);
    EXPECT_EQ(ORM_Adc1Offset, 0.0f);
  };
  f.disconnect = [] { Link_CloseUsb(); };
  cal_outcomes::Run(kOrmCalFile,
                    cal_outcomes::Cases(kOrmCalFile, "ORM310", std::string("DAC@10V=28945\r\n") + kPoints,
                                        std::string("DAC@10V=30945\r\n") + kPoints),
                    f);
}

// The wizard opens on the calibration a connection would use: with
// ORM_cal.txt unreadable, the instrument's copy.  The connect said so; the
// wizard's copies, the same, are not said again.
TEST_F(OrmCalLoad, TheWizardStartsFromTheCopyUsedUnsaved) {
  fs::create_directory(kOrmCalFile);
  sim::setUserArea(std::string("DAC@10V=30945\r\n") + kPoints);
  clearMessages();
  ORM_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(ORM_GenDacSpan[10], 57960);
  ORM_WizardPassHook = [] { plat::testing::requestClose(kOrmCalWindow); };
  ORM_CalibrationWindow();
  EXPECT_EQ(ORM_Wizard.Working[0], 30945) << "DAC@10V";
  EXPECT_EQ(ORM_Wizard.Working[4], -27015) << "DAC@-10V";
  const std::vector<std::string> said = messages();
  ASSERT_EQ(said.size(), 1u) << "said at the connect only";
  EXPECT_NE(said[0].find("is used without being saved."), std::string::npos) << said[0];
  EXPECT_TRUE(fs::is_directory(kOrmCalFile));
}

} // namespace
