// The power analyser's calibration window: the number text and the
// transfers, the text of WEL_cal.txt and its check, then the real window
// against the simulated WEL310: the single-register steps, the warnings
// while disconnected, Save and Load with the file and the EEPROM, and the
// rule that only the user going elsewhere closes it.
#include <cmath>
#include <limits>
#include <regex>
#include <thread>

#include "app/resources/numbers.h"
#include "platform/files.h"
#include "power_analyser/calibration/calibration.h"
#include "power_analyser/wel_window_fixture.h"

namespace {

using velk_sim::WelSim;
using velk_sim::WelSimPacket;

TEST(WelCalibrationMaths, NumberText) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0"},           {-0.0f, "0"},          {1.0f / 8388608.0f, "0.0000001192"},
      {inf, "+Infinity"},    {-inf, "-Infinity"},   {std::nanf(""), "NaN"},
      {1e-12f, "0"},         {-1e-12f, "0"},        {2.5f, "2.5"},
      {-0.5f, "-0.5"},       {240.0f, "240"},       {0.1f, "0.1000000015"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WEL_NumberText(c.value), c.text) << c.value;
  }
}

TEST(WelCalibrationMaths, Transfers) {
  const struct {
    const char* live;
    const char* text;
  } dc[] = {
      {"8388607", "0.9999998808"},  {"8388608", "1"}, {"8388609", "-0.9999998808"},
      {"16777215", "-0.0000001192"}, {"0", "0"},       {"**live V/DC offset**", "0"},
      {"1234", "0.0001471043"},
  };
  for (const auto& c : dc) {
    EXPECT_EQ(WEL_NumberText(WEL_DcTransfer(c.live)), c.text) << c.live;
  }
  EXPECT_EQ(WEL_NumberText(WEL_AcTransfer("240.000", 0.0f)), "+Infinity") << "no Urms record yet";
  EXPECT_EQ(WEL_NumberText(WEL_AcTransfer("0", 0.0f)), "NaN");
  EXPECT_EQ(WEL_NumberText(WEL_AcTransfer("240.000", 2400000.0f)), "0.0001");
  EXPECT_EQ(WEL_AcTransfer("volts", 1000.0f), 0.0f) << "no number reads as 0";
}

TEST(WelCalibrationMaths, FileTextAndItsCheck) {
  plat::LocalTime t;
  t.year = 2026, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 4;
  WEL_CalFields f{"0.0001471043", "0.0001", "-0.0000382662", "0.0002795458", "0.000001", "0.000005"};
  const std::string text = WEL_CalFileText(t, f);
  EXPECT_EQ(text,
            "CALdate=07/Mar/2026@09:05:04\r\nVDCoffset=0.0001471043\r\nVRMSgain=0.0001\r\n"
            "IDC04Aoffset=-0.0000382662\r\nIDC20Aoffset=0.0002795458\r\nIRMS04Again=0.000001\r\n"
            "IRMS20Again=0.000005\r\n");
  EXPECT_TRUE(WEL_CalFileValid(f, text));
  for (const char* bad : {"+Infinity", "NaN", "", "abc", "0.5V", "1,5", "1e999"}) {
    WEL_CalFields g = f;
    g.VrmsGain = bad;
    EXPECT_FALSE(WEL_CalFileValid(g, WEL_CalFileText(t, g))) << bad;
  }
  WEL_CalFields longer = f;
  longer.Irms20Gain = "0." + std::string(1800, '1'); // a number, but past the EEPROM's user area
  EXPECT_FALSE(WEL_CalFileValid(longer, WEL_CalFileText(t, longer)));
}

class WelCalWindow : public wel_test::SimWindowTest {
protected:
  void SetUp() override {
    SimWindowTest::SetUp();
    plat::setLocalTimeForTest([] {
      plat::LocalTime t;
      t.year = 2026, t.month = 12, t.day = 9, t.hour = 14, t.minute = 3, t.second = 22;
      return t;
    });
    ASSERT_TRUE(WEL_OpenCalibrationWindow());
    plat::testing::settle();
    eepromBefore = WelSim::userAreaText();
  }
  void TearDown() override {
    plat::setLocalTimeForTest(nullptr);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    SimWindowTest::TearDown();
  }
  void Connect() {
    WEL_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    dialogs.clear();
  }
  // Clicks a control of the window and hands what it raised to the window.
  bool Click(int control) {
    EXPECT_TRUE(plat::testing::clickControl(control)) << control;
    bool close = false;
    for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
      close = WEL_CalibrationWindowEvent(ev) || close;
    }
    return close;
  }
  std::string eepromBefore;
};

TEST_F(WelCalWindow, OpensWithItsControlsAtTheirTexts) {
  EXPECT_EQ(plat::windowTitle(kWelCalWindow), "WEL calibration");
  EXPECT_EQ(plat::windowWidth(kWelCalWindow), 1100);
  EXPECT_EQ(plat::windowX(kWelCalWindow), plat::windowX(kMainWindow) + 50);
  EXPECT_EQ(plat::testing::windowControls(kWelCalWindow).size(), 55u);
  EXPECT_EQ(plat::controlWidth(631), 155);
  EXPECT_EQ(plat::controlWidth(673), 150);
  EXPECT_EQ(plat::getText(673), "12A. Transfer I/DC offset [20A]");
  EXPECT_EQ(plat::controlY(673), 560);
  EXPECT_EQ(plat::testing::textAlignment(260), 'R');
  EXPECT_EQ(plat::testing::textAlignment(652), 'C');
  EXPECT_EQ(plat::getText(652), "**live V/DC offset**");
  EXPECT_EQ(plat::getText(660), "240.000");
  EXPECT_EQ(plat::getText(663), "16.000");
  EXPECT_EQ(plat::getText(647), "0.000");
}

TEST_F(WelCalWindow, DisconnectedStepsWarnAndChangeNothing) {
  const struct {
    int control;
    const char* title;
    const char* body;
  } cases[] = {
      {631, "Warning #0040", "No instrument detected, connect to WEL before attempting calibration"},
      {648, "Warning #0041", "No instrument detected, connect to WEL before attempting calibration"},
      {649, "Warning #0042", "No instrument detected - connect to WEL before attempting calibration"},
      {666, "Warning #xxxx", "No instrument detected - connect to WEL before attempting calibration"},
      {656, "Warning #0048", "(4A) No instrument detected - connect to WEL before attempting calibration"},
      {657, "Warning #0048", "(20A) No instrument detected - connect to WEL before attempting calibration"},
      {673, "Warning #0050", "No instrument detected - connect to WEL before attempting calibration"},
      {665, "Warning #0052", "(20A) No instrument detected - connect to WEL before attempting calibration"},
  };
  plat::setText(652, "8388607");
  for (const auto& c : cases) {
    dialogs.clear();
    EXPECT_FALSE(Click(c.control));
    ASSERT_EQ(dialogs.size(), 1u) << c.control;
    EXPECT_EQ(dialogs[0].title, c.title);
    EXPECT_EQ(dialogs[0].text, c.body);
  }
  EXPECT_TRUE(sim->packets().empty());
  EXPECT_EQ(plat::getText(636), "0.000");
  EXPECT_EQ(plat::getText(640), "0.000");
  EXPECT_FALSE(std::filesystem::exists("WEL_cal.txt")) << "Load while disconnected copies nothing";
  for (int r = 0; r < kWelRegisterCount; ++r) {
    EXPECT_EQ(RegisterImage[r], 0) << r;
  }
}

TEST_F(WelCalWindow, EachStepSendsItsSingleRegistersInOrder) {
  Connect();
  using Expect = std::vector<std::pair<int, std::function<int64_t(int64_t)>>>;
  auto is = [](int64_t v) { return [v](int64_t) { return v; }; };
  const struct {
    int control;
    Expect writes; // register, its value from register 12 before the click
  } cases[] = {
      {648, {{12, [](int64_t r) { return r & ~0x100; }}}},
      {649, {{8, is(0x400000)}, {10, is(0)}}},
      {650, {{14, is(0x11)}}},
      {651, {{14, is(1)}}},
      {654, {{12, [](int64_t r) { return r & ~0x200; }}}},
      {655, {{6, is(0x400000)}, {9, is(0)}}},
      {668, {{12, [](int64_t r) { return r | 1; }}}},
      {669, {{12, [](int64_t r) { return r & ~1; }}}},
      {666, {{12, [](int64_t r) { return r | 1; }}}},
      {667, {{12, [](int64_t r) { return r & ~1; }}}},
      {656, {{14, is(9)}}},
      {657, {{14, is(9)}}},
      {670, {{14, is(1)}}},
      {671, {{14, is(1)}}},
  };
  RegisterImage[12] = 0x331; // filters, 4 A and the IIR bit as a full write left them
  for (const auto& c : cases) {
    const size_t before = Writes().size();
    const int64_t reg12 = RegisterImage[12];
    Click(c.control);
    const auto writes = Writes();
    ASSERT_EQ(writes.size() - before, c.writes.size()) << c.control;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const std::vector<WelSimPacket>& w = writes[before + i];
      ASSERT_EQ(w.size(), 1u) << c.control << ": one register a write";
      EXPECT_EQ(w[0].address, c.writes[i].first) << c.control;
      EXPECT_EQ(w[0].value, static_cast<uint32_t>(c.writes[i].second(reg12))) << c.control;
    }
  }
  EXPECT_EQ(WEL_Scope1CurrentRange, "20Arms") << "the range steps leave the setting";
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(WelCalWindow, TransfersFillTheirFieldsAndSaveRefusesWhatIsNoNumber) {
  sim->setSilent(true); // no rms record reaches the program
  Connect();
  plat::setText(652, "16777215");
  Click(653);
  EXPECT_EQ(plat::getText(633), "-0.0000001192");
  plat::setText(659, "8388608");
  Click(673);
  EXPECT_EQ(plat::getText(636), "1");
  Click(661);
  EXPECT_EQ(plat::getText(637), "+Infinity");
  const std::string fileBefore = velk_test::readFile("WEL_cal.txt");
  Click(632);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Warning #xxxx Calibration values not valid - WEL_cal.txt not saved"});
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), fileBefore);
  EXPECT_EQ(WelSim::userAreaText(), eepromBefore);

  WEL_RawIrms = 2000000.0f;
  Click(664);
  EXPECT_EQ(plat::getText(639), "0.000002");
}

TEST_F(WelCalWindow, SaveWritesSevenLinesAndTheEepromLoadReadsThemBack) {
  Connect();
  const struct {
    int field;
    const char* text;
  } fields[] = {{633, "0.0001471043"}, {637, "0.0000712"},     {635, "-0.0000382662"},
                {636, "0.0002795458"}, {639, "0.0000019"},     {640, "0.0000061"}};
  for (const auto& f : fields) {
    plat::setText(f.field, f.text);
  }
  Click(632);
  EXPECT_TRUE(dialogs.empty()) << "a save to the instrument says nothing";
  const std::string saved = velk_test::readFile("WEL_cal.txt");
  EXPECT_EQ(saved,
            "CALdate=09/Dec/2026@14:03:22\r\nVDCoffset=0.0001471043\r\nVRMSgain=0.0000712\r\n"
            "IDC04Aoffset=-0.0000382662\r\nIDC20Aoffset=0.0002795458\r\nIRMS04Again=0.0000019\r\n"
            "IRMS20Again=0.0000061\r\n");
  EXPECT_EQ(WelSim::userAreaText(), saved);

  // Load: the instrument's text back into the file, the fields and the
  // coefficients; the fields of no key keep their opening text.
  for (const auto& f : fields) {
    plat::setText(f.field, "x");
  }
  velk_sim::WelSimCalibration cal;
  cal.vdcOffset = -0.25;
  cal.vrmsGain = 1.5;
  sim->setCalibration(cal);
  Click(631);
  EXPECT_EQ(plat::getText(633), "-0.25");
  EXPECT_EQ(plat::getText(637), "1.5") << "shown as found, used clamped";
  EXPECT_EQ(WEL_VoltageScale.load(), 1.0f);
  EXPECT_EQ(plat::getText(640), "0.000005");
  for (int untouched : {634, 638, 645, 646, 647}) {
    EXPECT_EQ(plat::getText(untouched), "0.000") << untouched;
  }
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), velk_sim::WelSimCalText(cal));
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(WelCalWindow, SaveWhileDisconnectedWritesTheFileAndSaysTheInstrumentWasNotUpdated) {
  plat::setText(637, "0.0001");
  Click(632);
  const std::string saved = velk_test::readFile("WEL_cal.txt");
  EXPECT_TRUE(std::regex_match(saved, std::regex("CALdate=\\d\\d/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/"
                                                 "\\d{4}@\\d\\d:\\d\\d:\\d\\d\r\n(\\w+=[-0-9.]+\r\n){6}")))
      << saved;
  EXPECT_NE(saved.find("\r\nVRMSgain=0.0001\r\n"), std::string::npos);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Warning #xxxx Instrument not connected - WEL_cal.txt saved, instrument not updated"});
  EXPECT_EQ(WelSim::userAreaText(), eepromBefore);
}

TEST_F(WelCalWindow, AFileThatCannotBeWrittenIsNeverCopiedToTheInstrument) {
  Connect();
  const std::string before = velk_test::readFile("WEL_cal.txt");
  plat::setText(637, "0.5");
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename);
  Click(632);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Warning #xxxx Cannot write WEL_cal.txt - calibration not saved"});
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), before);
  EXPECT_EQ(WelSim::userAreaText(), eepromBefore);
}

TEST_F(WelCalWindow, LiveReadingsShowOnlyWhileTheWindowExists) {
  const int offThread = plat::testing::offGuiThreadCalls();
  Connect();
  // The first update of the stream brings both live words (here the offset
  // words of the calibration text: 0).
  const int64_t end = velk_sim::SteadyMs() + 3000;
  while (plat::getText(658) != "0" && velk_sim::SteadyMs() < end) {
    plat::waitEvent(20);
  }
  EXPECT_EQ(plat::getText(658), "0");
  EXPECT_EQ(plat::getText(659), "0");
  EXPECT_EQ(plat::getText(652), "0");
  WEL_CloseCalibrationWindow();
  const uint64_t updates = sim->updatesSent();
  while (sim->updatesSent() < updates + 1 && velk_sim::SteadyMs() < end + 3000) {
    plat::waitEvent(20);
  }
  plat::testing::settle();
  EXPECT_FALSE(plat::isControl(652));
  EXPECT_EQ(plat::testing::offGuiThreadCalls(), offThread);
}

TEST_F(WelCalWindow, OnlyGoingElsewhereClosesIt) {
  // The program's own warning box takes activation for a while: the window
  // stays.  A box shown for real, answered from inside its own loop.
  plat::setDialogHook({});
  plat::testing::activate(kWelCalWindow);
  plat::testing::clearEvents();
  std::string shown;
  std::thread([&] {
    plat::runOnGuiThread(
        [&] {
          shown = plat::testing::openMessageBoxText();
          plat::testing::answerMessageBox(plat::ResultOk);
        },
        false);
  }).join();
  WEL_CalibrationControl(648);
  EXPECT_EQ(shown, "No instrument detected, connect to WEL before attempting calibration");
  plat::testing::settle();
  for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
    EXPECT_FALSE(WEL_CalibrationWindowEvent(ev)) << ev.kind;
  }
  EXPECT_EQ(plat::activeWindow(), kWelCalWindow);

  // A close request from any window closes it.
  plat::Event close;
  close.kind = plat::EventClose;
  close.window = kMainWindow;
  EXPECT_TRUE(WEL_CalibrationWindowEvent(close));
  WEL_CloseCalibrationWindow();

  // The user clicks window 1 while the window's loop runs.
  std::thread([] { plat::runOnGuiThread([] { plat::testing::activate(kMainWindow); }, false); }).join();
  WEL_CalibrationWindow();
  EXPECT_FALSE(plat::isWindow(kWelCalWindow));
}

} // namespace
