// The calibration wizard run through its real widgets offscreen, its loop
// driven by a script in its pass hook, against the simulated analyser (a
// DVM reads the simulated outputs; frames come in step mode).
#include <filesystem>
#include "signature_analyser/orm_fixture.h"

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/resources/files.h"
#include "platform/files.h"
#include "platform/gui_testing.h"
#include "signature_analyser/station/cal_wizard.h"

namespace {

using orm_test::OrmTest;
namespace sim = velk_sim::ftdisim;
namespace orm = velk_sim::ormsim;

const char* const kMsg56 = "Info #0056 No USB detected - Please connect to device and retry";
const char* const kDefaultsFile =
    "DAC@10V=28945\r\nDAC@1V=29550\r\nDAC@0V=1110\r\nDAC@-1V=-27575\r\nDAC@-10V=-27015\r\n"
    "ADC0@10V=10240\r\nADC0@-10V=-10240\r\nADC1@10V=10240\r\nADC1@-10V=-10240\r\n"
    "DCBIAS@10V=29198\r\nDCBIAS@-10V=3367\r\n";

std::string fileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The instrument's own laws, away from what the default file says.
orm::Laws truth() {
  orm::Laws l;
  l.HighRange = {1020, 2790};
  l.LowRange = {1180, 28400};
  l.DcBias = {16300, 1290};
  return l;
}

class OrmWizard : public OrmTest {
protected:
  virtual std::string model() const { return "ORM310"; }
  void SetUp() override {
    OrmTest::SetUp();
    activeinstrument = model();
    ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 600, 400, "VELK", plat::WinNormal), 0);
    plat::setLocalTimeForTest([] { return plat::LocalTime{2024, 3, 5, 14, 7, 9}; });
    orm::Options o;
    o.Truth = truth();
    o.UserArea = kDefaultsFile;
    o.Product = "Vantorix " + activeinstrument;
    startSim(o);
  }
  void TearDown() override {
    ORM_WizardPassHook = nullptr;
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    plat::testing::closeAllWindows();
    OrmTest::TearDown();
  }

  // Runs the wizard with the script: one step per pass of its loop, the
  // front step repeated until it returns true; then the window is closed.
  void run() {
    int passes = 0;
    ORM_WizardPassHook = [this, &passes] {
      if (++passes > 20000) {
        ADD_FAILURE() << "the script did not finish";
        script.clear();
      }
      if (!script.empty()) {
        if (script.front()()) script.pop_front();
      } else {
        plat::testing::requestClose(kOrmCalWindow);
      }
      plat::wake(); // no waiting between the script's passes
    };
    ORM_CalibrationWindow();
    ORM_WizardPassHook = nullptr;
    EXPECT_TRUE(script.empty());
    EXPECT_FALSE(plat::isWindow(kOrmCalWindow));
  }
  void then(std::function<void()> action) {
    script.push_back([action] {
      action();
      return true;
    });
  }
  // A click gives a control event and then a button-up; the loop takes one
  // event a pass, so the script waits for the button-up before going on.
  void click(int control) {
    then([control] { EXPECT_TRUE(plat::testing::clickControl(control)) << control; });
    script.push_back([] { return EventCode == plat::EventLeftUp; });
  }
  // Feeds one frame and waits for the loop to show it.
  void frame() {
    auto seen = std::make_shared<uint64_t>(0);
    then([seen] {
      *seen = ORM_FrameSequence();
      orm::step(1);
    });
    script.push_back([seen] { return ORM_FrameSequence() > *seen && FrameValid.load() == 0; });
  }
  // Presses the step's adjust buttons until the DVM reads the target.
  void adjustTo(const OrmWizardStep& s, double target, std::function<double()> dvm, double codesPerVolt) {
    auto clicked = std::make_shared<bool>(false);
    script.push_back([=] {
      if (*clicked) {
        *clicked = EventCode != plat::EventLeftUp; // wait for the click to be taken
        return false;
      }
      const double codes = (target - dvm()) * codesPerVolt;
      if (std::fabs(target - dvm()) < 0.004) return true;
      const double magnitude = std::fabs(codes);
      const int k = magnitude >= 500 ? 0 : magnitude >= 25 ? 1 : 2; // ++, +, + fine
      EXPECT_TRUE(plat::testing::clickControl(s.firstAdjust + (codes > 0 ? k : 5 - k)));
      *clicked = true;
      return false;
    });
  }
  std::vector<std::string> writesOf(int reg) {
    std::vector<std::string> out;
    for (const orm::Packet& p : orm::packets()) {
      if (p.Write && p.Address == reg) out.push_back(std::to_string(p.Value));
    }
    return out;
  }

  std::deque<std::function<bool()>> script;
};

TEST_F(OrmWizard, WithoutALinkItSaysSoAndCloses) {
  ORM_CalibrationWindow();
  EXPECT_EQ(messages(), std::vector<std::string>{kMsg56});
  EXPECT_FALSE(plat::isWindow(kOrmCalWindow));
  EXPECT_TRUE(orm::packets().empty());
}

TEST_F(OrmWizard, SetOutputAdjustAndLiveReadings) {
  openLink();
  RegisterImage[1] = 2;
  click(501); // Set output: +10V
  then([] {
    std::vector<orm::Packet> p;
    for (const orm::Packet& q : orm::packets()) {
      if (q.Write) p.push_back(q); // the wizard's own polls aside
    }
    orm::clearPackets();
    ASSERT_EQ(p.size(), 32u);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(p[k].Address, k);
    const uint32_t fixed[][2] = {{1, 0x30}, {3, 28945}, {6, 1000}, {8, 100}, {10, 64},
                                 {11, 10},  {12, 8},    {14, 100}, {16, 0},  {17, 0}};
    for (const auto& f : fixed) EXPECT_EQ(p[f[0]].Value, f[1]) << f[0];
    EXPECT_EQ(plat::getText(591), "28945");
    EXPECT_TRUE(orm::staticOutput());
  });
  click(kOrmDefaultsButton);
  then([] { EXPECT_EQ(plat::getText(591), "28945") << "Load Defaults changes no field"; });
  click(573); // +Course Adj. of the -1 V step
  then([this] {
    EXPECT_EQ(writesOf(3), (std::vector<std::string>{"38242", "38242"})) << "-27550: 00 00 95 62, twice";
    EXPECT_EQ(plat::getText(591), "-27550");
    EXPECT_EQ(ORM_Wizard.Working[3], -27550);
    orm::clearPackets();
  });
  click(556); // +Fine Adj. of the +10 V step: once
  then([this] { EXPECT_EQ(writesOf(3), std::vector<std::string>{"28946"}); });
  // The live averages: counts of 8000 show 100, counts of -79 show 0.
  then([] { sim::feed(orm_test::FrameOf(8000, -79)); });
  script.push_back([] { return plat::getText(kOrmLiveAdc0Field) == "100"; });
  then([] { EXPECT_EQ(plat::getText(kOrmLiveAdc1Field), "0"); });
  // The instrument's static output: 10 V through its ADC laws.
  frame();
  then([] {
    const double v = orm::outputVolts();
    EXPECT_EQ(plat::getText(kOrmLiveAdc0Field), std::to_string(std::lround(v * 1024.5 + 7)));
    EXPECT_EQ(plat::getText(kOrmLiveAdc1Field), std::to_string(std::lround(v * 1019.25 - 12)));
  });
  run();
  // Closing puts register 1 back and asks for the generator settings.
  EXPECT_EQ(RegisterImage[1], 2);
  EXPECT_EQ(SettingsSendPending, 1);
  EXPECT_EQ(RegisterImage[3], 28946) << "register 3 stays as the wizard left it";
}

// The file or the store's marker cannot be written: the message names it,
// and nothing is written or stored.
TEST_F(OrmWizard, StoreFailuresKeepTheInstrumentsCalibration) {
  openLink();
  for (const std::string name : {"ORM_cal.txt", "ORM_cal.txt.partial"}) {
    then([name] { plat::setFileWriteFaultForTest(plat::FileWriteFault::Create, name); });
    click(kOrmStoreButton);
    then([this, name] {
      EXPECT_EQ(messages(), std::vector<std::string>{"Error #0064 File cannot be created: '" + name +
                                                     "', nothing stored in the instrument"});
      EXPECT_TRUE(sim::eepromWriteOrder().empty());
      EXPECT_EQ(fileText(kOrmCalFile), kDefaultsFile);
      EXPECT_FALSE(std::filesystem::exists("ORM_cal.txt.partial"));
      plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
      clearMessages();
    });
  }
  then([] { Link_CloseUsb(); }); // the watchdog closed the link meanwhile
  click(kOrmStoreButton);
  then([this] {
    EXPECT_EQ(messages(), std::vector<std::string>{kMsg56});
    EXPECT_NE(fileText(kOrmCalFile).find("DAC@10V=--\r\n"), std::string::npos) << "the file is still written";
  });
  run();
}

TEST_F(OrmWizard, AnotherWindowInFrontClosesIt) {
  openLink();
  then([] { plat::testing::activate(kOrmCalWindow); });
  then([] { plat::testing::activate(kMainWindow); });
  int passes = 0;
  ORM_WizardPassHook = [&] {
    if (!script.empty()) {
      if (script.front()()) script.pop_front();
    }
    if (++passes == 200) {
      ADD_FAILURE() << "still open";
      plat::testing::requestClose(kOrmCalWindow);
    }
    plat::wake();
  };
  ORM_CalibrationWindow();
  EXPECT_FALSE(plat::isWindow(kOrmCalWindow));
}

class OrmWizardRun : public OrmWizard, public testing::WithParamInterface<const char*> {
protected:
  std::string model() const override { return GetParam(); }
};

TEST_P(OrmWizardRun, AFullCalibration) {
  const bool dc = ORM_HasDcBias(activeinstrument);
  ORM_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  const orm::Laws t = truth();
  struct Point {
    int step;
    double volts;
    double codesPerVolt;
  };
  const Point points[] = {{0, 10, t.HighRange.CodesPerVolt},
                          {1, 1, t.LowRange.CodesPerVolt},
                          {2, 0, t.LowRange.CodesPerVolt},
                          {3, -1, t.LowRange.CodesPerVolt},
                          {4, -10, t.HighRange.CodesPerVolt}};
  for (const Point& p : points) {
    const OrmWizardStep& s = kOrmWizardSteps[p.step];
    click(s.setButton);
    adjustTo(s, p.volts, orm::outputVolts, p.codesPerVolt);
    frame();
    click(s.calButton);
  }
  if (dc) {
    for (int k = 0; k < 2; ++k) {
      const OrmWizardStep& s = kOrmWizardSteps[kOrmOutputSteps + k];
      click(s.setButton);
      adjustTo(s, k == 0 ? 10 : -10, orm::dcBiasVolts, t.DcBias.CodesPerVolt);
      click(s.calButton);
    }
  }
  click(kOrmStoreButton);
  run();
  EXPECT_TRUE(messages().empty());

  // ORM_cal.txt: its lines in order, the date of the fixed clock.
  const std::string file = fileText(kOrmCalFile);
  std::vector<std::string> keys;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t end = file.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    keys.push_back(file.substr(at, file.find('=', at) - at));
    at = end + 2;
  }
  std::vector<std::string> want = {"Calibration date", "DAC@10V",   "DAC@1V",   "DAC@0V",   "DAC@-1V",
                                   "DAC@-10V",         "ADC0@10V",  "ADC0@0V",  "ADC0@-10V", "ADC1@10V",
                                   "ADC1@0V",          "ADC1@-10V", "50ohm",    "100ohm",   "200ohm",
                                   "500ohm",           "1Kohm",     "2Kohm",    "5Kohm",    "10Kohm"};
  if (dc) {
    want.push_back("DCBIAS@10V");
    want.push_back("DCBIAS@-10V");
  }
  EXPECT_EQ(keys, want);
  EXPECT_EQ(file.rfind("Calibration date=05/Mar/2024@14:07:09\r\n", 0), 0u);
  // The instrument holds the same bytes, two a word, low byte first.
  std::string stored;
  for (int w = 128; w < 1024; ++w) {
    const uint16_t v = sim::eepromWord(w);
    if ((v & 0xFF) != 0) stored += static_cast<char>(v & 0xFF);
    if ((v >> 8) != 0) stored += static_cast<char>(v >> 8);
  }
  EXPECT_EQ(stored, file);

  // Register 1 as the station had it; the next send leaves the static output.
  EXPECT_EQ(RegisterImage[1] & (2 | 16), 2);
  ASSERT_EQ(SettingsSendPending, 1);
  orm::clearPackets();
  ORM_GenVoltage = 1000;
  ORM_GenResistance = 1000;
  ORM_GenFrequency = 50;
  ORM_SendGeneratorSettings();
  EXPECT_EQ(orm::packets().size(), 24u);
  EXPECT_FALSE(orm::staticOutput());
  EXPECT_EQ(orm::registerValue(1) & (2 | 16), 2u);
  if (dc) {
    // +10 V of the DC generator gives the calibrated +10 V code.
    ORM_DcGenVoltage = 10;
    ORM_SendGeneratorSettings();
    EXPECT_NEAR(orm::dcBiasVolts(), 10.0, 0.004);
  }

  // The new coefficients turn the instrument's counts into its true volts:
  // an open pin reads the generator's sine, within a few millivolts.
  orm::step(1);
  ORM_ReceiveFrames();
  ASSERT_TRUE(ORM_TakeFrame());
  ORM_ScaleSamples();
  for (int i = 1; i <= 64; ++i) {
    const double volts = std::sin(2 * 3.14159265358979 * (i - 1) / 64);
    EXPECT_NEAR(ORM_LiveVoltage[i], volts, 0.005) << i;
    EXPECT_NEAR(ORM_LiveCurrent[i], 0.0, 0.005 / 1000) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, OrmWizardRun, testing::Values("ORM310", "ORM460"));

} // namespace
