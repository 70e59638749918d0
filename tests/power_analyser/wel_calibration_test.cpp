// The power analyser's calibration window: the number text and the
// transfers, the text of WEL_cal.txt and its check, then the real window
// against the simulated WEL310: the single-register steps, the warnings
// while disconnected, Save and Load with the file and the EEPROM, and the
// rule that only the user going elsewhere closes it.
#include <algorithm>
#include <cmath>
#include <filesystem>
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

// The text has at most ten decimals with trailing zeros dropped, so 1/8388608 (1.1920929e-7) gives
// 0.0000001192 and 0.1f shows its single precision error. What rounds to zero at ten decimals
// loses its sign as well: -1e-12 gives "0", not "-0".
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

// The DC transfer reads the live text as a 24-bit word and divides by 8388608. Words above 8388608
// stand for negatives: 16777215 - 16777216 = -1 gives -0.0000001192. 8388608 itself stays positive
// and gives 1. A text that is no number, such as the label's opening text, gives 0.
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
  // The AC transfer divides the typed reference by the raw reading: 240 / 2400000 = 0.0001. A zero
  // reading is not caught here, so 240 / 0 gives infinity and 0 / 0 gives NaN; it is the check at
  // Save that refuses such texts.
  EXPECT_EQ(WEL_NumberText(WEL_AcTransfer("240.000", 0.0f)), "+Infinity") << "no Urms record yet";
  EXPECT_EQ(WEL_NumberText(WEL_AcTransfer("0", 0.0f)), "NaN");
  EXPECT_EQ(WEL_NumberText(WEL_AcTransfer("240.000", 2400000.0f)), "0.0001");
  EXPECT_EQ(WEL_AcTransfer("volts", 1000.0f), 0.0f) << "no number reads as 0";
}

TEST(WelCalibrationMaths, FileTextAndItsCheck) {
  plat::LocalTime t;
  // Single-digit day, hour, minute and second show that the date line pads each of them to two
  // digits.
  t.year = 2026, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 4;
  WEL_CalFields f{"0.0001471043", "0.0001", "-0.0000382662", "0.0002795458", "0.000001", "0.000005"};
  const std::string text = WEL_CalFileText(t, f);
  EXPECT_EQ(text,
            "CALdate=07/Mar/2026@09:05:04\r\nVDCoffset=0.0001471043\r\nVRMSgain=0.0001\r\n"
            "IDC04Aoffset=-0.0000382662\r\nIDC20Aoffset=0.0002795458\r\nIRMS04Again=0.000001\r\n"
            "IRMS20Again=0.000005\r\n");
  // The check takes both the fields and the finished text, because a calibration can fail on a
  // single value or on the length of the whole.
  EXPECT_TRUE(WEL_CalFileValid(f, text));
  // An empty field, as Load leaves it for a key the instrument's text lacks,
  // is written as it stands.
  WEL_CalFields partial = f;
  partial.Idc20Offset = "";
  EXPECT_TRUE(WEL_CalFileValid(partial, WEL_CalFileText(t, partial)));
  // Each of these fails for the gain alone, the other fields being valid. "0.5V" starts with a
  // number but does not end with it, "1e999" overflows to no finite value, and a single space is
  // refused although an empty field is accepted.
  for (const char* bad : {"+Infinity", "-Infinity", "NaN", "abc", "0.5V", "1,5", "1e999", " "}) {
    WEL_CalFields g = f;
    g.VrmsGain = bad;
    EXPECT_FALSE(WEL_CalFileValid(g, WEL_CalFileText(t, g))) << bad;
  }
  WEL_CalFields longer = f;
  // Every character is a valid part of a number and the value is finite, so only the length of the
  // text can make the check fail.
  longer.Irms20Gain = "0." + std::string(1800, '1'); // a number, but past the EEPROM's user area
  EXPECT_FALSE(WEL_CalFileValid(longer, WEL_CalFileText(t, longer)));
}

// Opens the real calibration window for each test, still disconnected; a test that needs the
// instrument calls Connect. Click drives the window's event handler directly instead of running
// the window's own loop.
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
    // Taken before the test does anything, so that a later comparison shows whether a refused or
    // disconnected Save touched the EEPROM.
    eepromBefore = WelSim::userAreaText();
  }
  void TearDown() override {
    plat::setLocalTimeForTest(nullptr);
    // Cleared here as well as in the tests, since a test that stops at a failed assertion would
    // otherwise leave the fault set for the next one.
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    SimWindowTest::TearDown();
  }
  void Connect() {
    WEL_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    // Drops whatever the connecting itself raised, so that the tests count only the dialogs of
    // their own steps.
    dialogs.clear();
  }
  // The GUI thread waits for events (20 ms at a time, dropping them) until
  // pred holds; false when it did not within the bound.
  static bool IdleUntil(const std::function<bool()>& pred) {
    // This wait pumps events instead of sleeping, because texts that the communication thread
    // passes to the window can only appear while the GUI thread handles its queue.
    const int64_t end = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) return false;
      plat::waitEvent(20);
    }
    return true;
  }
  // Clicks a control of the window and hands what it raised to the window.
  bool Click(int control) {
    EXPECT_TRUE(plat::testing::clickControl(control)) << control;
    bool close = false;
    // A wait of 0 returns at once, with EventNone when the queue is empty, which ends the loop.
    for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
      // The handler stands to the left of the || on purpose: the other way round, the first event
      // that asks to close would keep the later ones from being handled.
      close = WEL_CalibrationWindowEvent(ev) || close;
    }
    return close;
  }
  std::string eepromBefore;
};

TEST_F(WelCalWindow, OpensWithItsControlsAtTheirTexts) {
  EXPECT_EQ(plat::windowTitle(kWelCalWindow), "WEL calibration");
  EXPECT_EQ(plat::windowWidth(kWelCalWindow), 1100);
  EXPECT_EQ(plat::windowHeight(kWelCalWindow), 600);
  // The window opens 50 pixels right of and below the main window, wherever that one stands.
  EXPECT_EQ(plat::windowX(kWelCalWindow), plat::windowX(kMainWindow) + 50);
  EXPECT_EQ(plat::windowY(kWelCalWindow), plat::windowY(kMainWindow) + 50);
  // Every control 20 high; buttons 631 and 632 155 wide, the rest 150.
  // Labels of the first column right-aligned, the other texts centred.
  // Label 266 is 170 wide at x 550 (the centre of a 150-wide box at 560):
  // its text does not fit 150 pixels in the control font.
  enum Kind { B, E, L, C };
  const struct {
    int number;
    Kind kind;
    int x, y, w;
    const char* text;
  } controls[] = {
      {631, B, 10, 10, 155, "Load calibrate data from WEL"},
      {253, L, 10, 38, 150, "[#3] VDC Offset (+/-1):"},   {633, E, 170, 35, 150, "0.000"},
      {254, L, 10, 63, 150, "[#1] IDC Offset (+/-1):"},   {634, E, 170, 60, 150, "0.000"},
      {255, L, 10, 88, 150, "Urms Gain (+/-1):"},         {637, E, 170, 85, 150, "0.000"},
      {256, L, 10, 113, 150, "Irms Gain (+/-1):"},        {638, E, 170, 110, 150, "0.000"},
      {257, L, 10, 138, 150, "Irms [4A] Gain (+/-1):"},   {639, E, 170, 135, 150, "0.000"},
      {258, L, 10, 163, 150, "Irms [20A] Gain (+/-1):"},  {640, E, 170, 160, 150, "0.000"},
      {259, L, 10, 188, 150, "IDC [4A] Offset (+/-1):"},  {635, E, 170, 185, 150, "0.000"},
      {260, L, 10, 213, 150, "IDC [20A] Offset(+/-1):"},  {636, E, 170, 210, 150, "0.000"},
      {261, L, 10, 238, 150, "ACV Gain:"},                {645, E, 170, 235, 150, "0.000"},
      {262, L, 10, 263, 150, "ACI Offset:"},              {646, E, 170, 260, 150, "0.000"},
      {263, L, 10, 288, 150, "ACI Gain:"},                {647, E, 170, 285, 150, "0.000"},
      {632, B, 10, 360, 155, "Save calibrate data to WEL"},
      {264, C, 360, 38, 150, "1. Short Voltage Input"},
      {648, B, 360, 60, 150, "2. Disable V/HPF"},
      {649, B, 360, 85, 150, "3. V/DC gain=1.0000"},
      {650, B, 360, 110, 150, "4. V/DC offset CAL"},
      {651, B, 360, 135, 150, "5. Resume Normal"},
      {652, C, 360, 163, 150, "**live V/DC offset**"},
      {653, B, 360, 185, 150, "6. Transfer V/DC offset"},
      {265, C, 360, 238, 150, "7. Short Current Input"},
      {654, B, 360, 260, 150, "8. Disable I/HPF"},
      {655, B, 360, 285, 150, "9. I/DC gain=1.0000"},
      {668, B, 360, 310, 150, "9A. Set 4A range"},
      {656, B, 360, 335, 150, "10. I/DC offset CAL"},
      {670, B, 360, 360, 150, "11. Resume Normal"},
      {658, C, 360, 388, 150, "**live I/DC offset**"},
      {672, B, 360, 410, 150, "12. Transfer I/DC offset [4A]"},
      {669, B, 360, 460, 150, "9A. Set 20A range"},
      {657, B, 360, 485, 150, "10A. I/DC offset CAL"},
      {671, B, 360, 510, 150, "11A. Resume Normal"},
      {659, C, 360, 538, 150, "**live I/DC offset**"},
      {673, B, 360, 560, 150, "12A. Transfer I/DC offset [20A]"},
      {266, C, 550, 38, 170, "13. 240V ACRMS Voltage Input"},
      {660, E, 560, 60, 150, "240.000"},
      {661, B, 560, 85, 150, "14. Transfer V/AC gain"},
      {267, C, 560, 138, 150, "15. 4A ACRMS Current Input"},
      {666, B, 560, 160, 150, "16. Set range to 4A"},
      {662, E, 560, 185, 150, "4.000"},
      {664, B, 560, 210, 150, "17. Transfer I/AC gain"},
      {268, C, 560, 263, 150, "18. 16A ACRMS Current Input"},
      {667, B, 560, 285, 150, "19. Set range to 16A"},
      {663, E, 560, 310, 150, "16.000"},
      {665, B, 560, 335, 150, "20. Transfer I/AC gain"},
  };
  // Collects the numbers as the table is walked, so the final comparison needs no second list to
  // be kept in step.
  std::vector<int> numbers;
  for (const auto& c : controls) {
    SCOPED_TRACE(c.number);
    numbers.push_back(c.number);
    // The traces name the control, so a failure in any of the checks below can be found in the
    // table.
    EXPECT_EQ(plat::controlWindow(c.number), kWelCalWindow);
    EXPECT_EQ(plat::controlType(c.number), c.kind == B   ? plat::CtlButton
                                           : c.kind == E ? plat::CtlEdit
                                                         : plat::CtlText);
    EXPECT_EQ(plat::controlX(c.number), c.x);
    EXPECT_EQ(plat::controlY(c.number), c.y);
    EXPECT_EQ(plat::controlWidth(c.number), c.w);
    EXPECT_EQ(plat::controlHeight(c.number), 20);
    EXPECT_EQ(plat::getText(c.number), c.text);
    // Only labels and centred texts have their alignment checked; buttons and edit fields are
    // skipped.
    if (c.kind == L || c.kind == C) {
      EXPECT_EQ(plat::testing::textAlignment(c.number), c.kind == L ? 'R' : 'C');
    }
  }
  // The table is in the order of the layout, while the list it is compared with is ascending.
  // Equality of the two finds an extra control as well as one that was not created.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(plat::testing::windowControls(kWelCalWindow), numbers) << "no other control";
  plat::testing::TextRoom room;
  ASSERT_TRUE(plat::testing::textRoom(266, room));
  EXPECT_TRUE(room.fits) << room.needed << " in " << room.room;
}

// Each step must raise exactly one warning and have no other effect: no packet sent, no field
// filled, no file written and no register image changed. Controls 656 and 657 share a warning
// number and are told apart only by the range at the start of the text.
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
  // The program's own image of the registers must stay untouched too, or it would claim values
  // that the instrument never received.
  for (int r = 0; r < kWelRegisterCount; ++r) {
    EXPECT_EQ(RegisterImage[r], 0) << r;
  }
}

// Clicks each step while connected and compares the packets it adds with a table. An expected
// value is a function of register 12, because some steps change one bit and must keep the rest,
// while others write a constant.
TEST_F(WelCalWindow, EachStepSendsItsSingleRegistersInOrder) {
  Connect();
  using Expect = std::vector<std::pair<int, std::function<int64_t(int64_t)>>>;
  // Wraps a constant as a function that ignores register 12, so both kinds of step fit the same
  // table.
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
    // The list of writes goes on growing from the connect onwards, so each step is judged only by
    // what lies beyond this count.
    const size_t before = Writes().size();
    // Read before the click, since the step may change the image. With 0x331 here, control 648
    // must send 0x331 & ~0x100 = 0x231: one filter bit off, the range and the other bits kept.
    const int64_t reg12 = RegisterImage[12];
    Click(c.control);
    const auto writes = Writes();
    // Must stop the test on a difference, because the loop below indexes the new writes by the
    // table's length.
    ASSERT_EQ(writes.size() - before, c.writes.size()) << c.control;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const std::vector<WelSimPacket>& w = writes[before + i];
      // A step with two registers, such as 649, must send them as two separate writes in the
      // table's order, not as one write with two packets.
      ASSERT_EQ(w.size(), 1u) << c.control << ": one register a write";
      EXPECT_EQ(w[0].address, c.writes[i].first) << c.control;
      EXPECT_EQ(w[0].value, static_cast<uint32_t>(c.writes[i].second(reg12))) << c.control;
    }
  }
  EXPECT_EQ(WEL_Scope1CurrentRange, "20Arms") << "the range steps leave the setting";
  EXPECT_TRUE(dialogs.empty());
}

// Follows the transfers from the live texts to their fields, then shows that a single field that
// is no number, here the infinite Urms gain, stops Save before the file or the EEPROM is touched.
TEST_F(WelCalWindow, TransfersFillTheirFieldsAndSaveRefusesWhatIsNoNumber) {
  // Set before the connect, so the raw Urms is still 0 when 661 divides by it. It also keeps the
  // stream from overwriting the raw Irms that is set by hand further down.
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
  // Read after the connect, so the comparison below is against the file as it stood just before
  // Save.
  const std::string fileBefore = velk_test::readFile("WEL_cal.txt");
  Click(632);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Warning #0081 Calibration values not valid - WEL_cal.txt not saved"});
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), fileBefore);
  EXPECT_EQ(WelSim::userAreaText(), eepromBefore);

  // With the reference field still at its opening "4.000", the gain is 4 / 2000000 = 0.000002.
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
  // The EEPROM holds the very text of the file, date line and line ends included.
  EXPECT_EQ(WelSim::userAreaText(), saved);

  // Load: the instrument's text back into the file, the fields and the
  // coefficients; the fields of no key keep their opening text.
  for (const auto& f : fields) {
    // Overwritten so that a field Load fails to fill cannot pass by still holding the saved text.
    plat::setText(f.field, "x");
  }
  velk_sim::WelSimCalibration cal;
  // The instrument's calibration now differs from the one just saved, so the values seen after
  // Load can only come from the instrument and not from the old file.
  cal.vdcOffset = -0.25;
  cal.vrmsGain = 1.5;
  sim->setCalibration(cal);
  Click(631);
  EXPECT_EQ(plat::getText(633), "-0.25");
  EXPECT_EQ(plat::getText(637), "1.5") << "shown as found, used clamped";
  // The gain in force is limited to 1 although the field shows 1.5, so the field must not be taken
  // for the coefficient in use.
  EXPECT_EQ(WEL_VoltageScale.load(), 1.0f);
  EXPECT_EQ(plat::getText(640), "0.000005");
  for (int untouched : {634, 638, 645, 646, 647}) {
    EXPECT_EQ(plat::getText(untouched), "0.000") << untouched;
  }
  // Load replaces the file with the instrument's own text, 1.5 included, not with a text made anew
  // from the fields.
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), velk_sim::WelSimCalText(cal));
  EXPECT_TRUE(dialogs.empty());
}

// A key that the text lacks becomes an empty field, is saved as a key with nothing after the
// equals sign, and loads as an empty field again. No step may turn it into "0" or refuse it.
TEST_F(WelCalWindow, APartialCalibrationLoadedAndSavedRoundTrips) {
  // An older instrument's text: no IDC20Aoffset line.
  const std::string partial = "CALdate=01/Feb/2024@08:00:00\r\nVDCoffset=0.0001\r\nVRMSgain=0.0000712\r\n"
                              "IDC04Aoffset=-0.00003\r\nIRMS04Again=0.0000019\r\nIRMS20Again=0.0000061\r\n";
  sim->setUserAreaText(partial);
  Connect();
  Click(631);
  EXPECT_EQ(plat::getText(636), "") << "Load shows the missing key as an empty field";
  EXPECT_EQ(plat::getText(637), "0.0000712");
  Click(632);
  // No message at all: the empty field passes the check, and the gains are not all 0, so the
  // question about zero gains is not asked either.
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  const std::string saved = velk_test::readFile("WEL_cal.txt");
  EXPECT_EQ(saved,
            "CALdate=09/Dec/2026@14:03:22\r\nVDCoffset=0.0001\r\nVRMSgain=0.0000712\r\n"
            "IDC04Aoffset=-0.00003\r\nIDC20Aoffset=\r\nIRMS04Again=0.0000019\r\nIRMS20Again=0.0000061\r\n");
  EXPECT_EQ(WelSim::userAreaText(), saved);
  // Loaded again, the same fields and coefficients.
  for (int field : {633, 635, 636, 637, 639, 640}) {
    plat::setText(field, "x");
  }
  // This time the instrument's text has the IDC20Aoffset line with no value, where the first Load
  // found no such line; both must give the same fields.
  Click(631);
  const struct {
    int field;
    const char* text;
  } back[] = {{633, "0.0001"}, {637, "0.0000712"}, {635, "-0.00003"}, {636, ""}, {639, "0.0000019"},
              {640, "0.0000061"}};
  for (const auto& b : back) {
    EXPECT_EQ(plat::getText(b.field), b.text) << b.field;
  }
  // The field stays empty while the coefficient is 0, so display and use are checked separately.
  EXPECT_EQ(IDC20Aoffset, 0.0f) << "an empty value reads as 0";
  EXPECT_EQ(IDC04Aoffset, -0.00003f);
}

TEST_F(WelCalWindow, SaveWhileDisconnectedWritesTheFileAndSaysTheInstrumentWasNotUpdated) {
  // One gain other than 0 keeps Save from asking about an all-zero calibration, which would be a
  // second dialog here.
  plat::setText(637, "0.0001");
  Click(632);
  const std::string saved = velk_test::readFile("WEL_cal.txt");
  // Checks the form of all seven lines. The + after the value's character class means that an
  // empty value would not match; the untouched fields still hold "0.000" and do.
  EXPECT_TRUE(std::regex_match(saved, std::regex("CALdate=\\d\\d/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/"
                                                 "\\d{4}@\\d\\d:\\d\\d:\\d\\d\r\n(\\w+=[-0-9.]+\r\n){6}")))
      << saved;
  EXPECT_NE(saved.find("\r\nVRMSgain=0.0001\r\n"), std::string::npos);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Warning #0083 Instrument not connected - WEL_cal.txt saved, instrument not updated"});
  EXPECT_EQ(WelSim::userAreaText(), eepromBefore);
}

// A file, or a store marker, that cannot be written: the message names it,
// and nothing is saved or stored (no store goes without its record).
TEST_F(WelCalWindow, AFileThatCannotBeWrittenIsNeverCopiedToTheInstrument) {
  Connect();
  const std::string before = velk_test::readFile("WEL_cal.txt");
  // Makes the text differ from the file on disk and the gains not all 0, so Save gets as far as
  // writing.
  plat::setText(637, "0.5");
  for (const char* name : {"WEL_cal.txt", "WEL_cal.txt.partial"}) {
    SCOPED_TRACE(name);
    dialogs.clear();
    // The fault hits the rename of the named file only, so each round fails at a different stage
    // of Save: once at the calibration file, once at the marker.
    plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, name);
    Click(632);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Warning #0082 Cannot write " + std::string(name) +
                                                   " - calibration not saved"});
    EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), before);
    // No marker may stay behind after either failure, as nothing was stored that it could stand
    // for.
    EXPECT_FALSE(std::filesystem::exists("WEL_cal.txt.partial"));
    EXPECT_EQ(WelSim::userAreaText(), eepromBefore);
  }
}

// Save in a window just opened (every gain "0.000"), connected and not:
// asked first, and No writes nothing anywhere; Yes saves as asked.
TEST_F(WelCalWindow, SaveWithEveryGainZeroAsksFirst) {
  const std::string kQuestion =
      "The Urms, Irms [4A] and Irms [20A] gains are all 0: with this calibration every voltage, current and power "
      "reads 0. Save it anyway?";
  // Nothing has been typed, so all three gains still read "0.000"; the dialog hook in force here
  // does not answer Yes.
  Click(632);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Warning #0096");
  EXPECT_EQ(dialogs[0].text, kQuestion);
  EXPECT_TRUE(dialogs[0].flags & plat::MsgYesNo);
  EXPECT_FALSE(std::filesystem::exists("WEL_cal.txt")) << "No, disconnected: no file";

  // The connect shows the instrument's coefficients in the fields.
  Connect();
  const std::string before = velk_test::readFile("WEL_cal.txt");
  // Three ways to write zero: empty, "0" and "-0.000". The question depends on the values read,
  // not on the text of the fields.
  plat::setText(637, ""); // read as 0 as well
  plat::setText(639, "0");
  plat::setText(640, "-0.000");
  plat::setText(633, "0.25"); // an offset is no gain
  Click(632);
  EXPECT_EQ(DialogsTitled("Warning #0096"), 1);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), before);
  // The question comes before the backup, so an answer of No must not leave a .bak either.
  EXPECT_FALSE(std::filesystem::exists("WEL_cal.txt.bak"));
  EXPECT_EQ(WelSim::userAreaText(), eepromBefore);

  // Yes: the zeros are saved, and the file they replace is kept.
  plat::setDialogHook([this](const plat::DialogRequest& r) {
    // This hook replaces the one that recorded the dialogs, so it has to record them itself for
    // Messages to see them.
    dialogs.push_back(r);
    plat::DialogAnswer a;
    a.result = plat::ResultYes;
    return a;
  });
  dialogs.clear();
  Click(632);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Warning #0096 " + kQuestion});
  const std::string saved = velk_test::readFile("WEL_cal.txt");
  // The empty gain is written as it stands, not as "0", although it was counted as a zero for the
  // question.
  EXPECT_NE(saved.find("\r\nVDCoffset=0.25\r\nVRMSgain=\r\n"), std::string::npos) << saved;
  EXPECT_EQ(WelSim::userAreaText(), saved);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), before);
}

// Every Save that replaces a differing WEL_cal.txt keeps it as
// WEL_cal.txt.bak (one generation), connected or not; a backup that cannot
// be written saves nothing.
TEST_F(WelCalWindow, SaveKeepsTheFileItReplaces) {
  // Follows the file through three contents, the instrument's, the one with 0.0002 and the one
  // with 0.0003, and checks after each Save which of them the backup holds.
  Connect();
  const std::string fromInstrument = velk_test::readFile("WEL_cal.txt");
  plat::setText(637, "0.0002");
  Click(632);
  const std::string first = velk_test::readFile("WEL_cal.txt");
  ASSERT_NE(first, fromInstrument);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), fromInstrument);
  // With the clock fixed the date line is the same too, so the new text equals the file. A backup
  // made here would replace the instrument's text with a copy of the current one.
  Click(632); // the same text again: nothing to keep
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), fromInstrument);
  EXPECT_TRUE(dialogs.empty());

  plat::setText(637, "0.0003");
  // Only the backup's rename fails. The old file must then stay in place and the EEPROM keep its
  // text, because the replaced calibration could not be kept.
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "WEL_cal.txt.bak");
  Click(632);
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Warning #0082 Cannot write WEL_cal.txt.bak - calibration not saved"});
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), first);
  EXPECT_EQ(WelSim::userAreaText(), first);

  // The field still holds 0.0003 from the refused Save, so this Save is the first to put it in the
  // file.
  Link_CloseUsb();
  dialogs.clear();
  Click(632);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Warning #0083 Instrument not connected - WEL_cal.txt saved, instrument not updated"});
  EXPECT_NE(velk_test::readFile("WEL_cal.txt").find("VRMSgain=0.0003\r\n"), std::string::npos);
  // The backup now holds the 0.0002 text; the instrument's text from the first backup is gone,
  // since only one generation is kept.
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), first);
}

TEST_F(WelCalWindow, LiveReadingsShowOnlyWhileTheWindowExists) {
  // The count of GUI calls made from other threads is compared at the end, so a live reading
  // written straight from the communication thread would show as a rise.
  const int offThread = plat::testing::offGuiThreadCalls();
  Connect();
  // The first update of the stream brings both live words (here the offset
  // words of the calibration text: 0).
  ASSERT_TRUE(IdleUntil([] { return plat::getText(658) == "0"; })) << "the live readings never came";
  EXPECT_EQ(plat::getText(659), "0");
  EXPECT_EQ(plat::getText(652), "0");
  WEL_CloseCalibrationWindow();
  // Two updates taken by the thread since the close: whatever the first
  // handed over has reached the GUI thread.
  const uint64_t updates = WEL_MeasurementTableSequence();
  // Waits by pumping events, so that an update still on its way to the closed window is really
  // delivered during the test.
  ASSERT_TRUE(IdleUntil([updates] { return WEL_MeasurementTableSequence() >= updates + 2; }))
      << "no updates came after the close";
  plat::testing::settle();
  // A late reading must neither fail on the closed window nor bring its control back.
  EXPECT_FALSE(plat::isControl(652));
  EXPECT_EQ(plat::testing::offGuiThreadCalls(), offThread);
}

// Losing activation to the program's own message box does not close the window; a close request,
// or the user activating another window, does.
TEST_F(WelCalWindow, OnlyGoingElsewhereClosesIt) {
  // The program's own warning box takes activation for a while: the window
  // stays.  A box shown for real, answered from inside its own loop.
  plat::setDialogHook({});
  plat::testing::activate(kWelCalWindow);
  // Drops the events of opening and activating, so the loop further down sees only what the
  // message box caused.
  plat::testing::clearEvents();
  std::string shown;
  // The helper thread is joined before the step runs, so its call is already queued when the box
  // opens and the box's own loop carries it out. The false means not to wait for the call: waiting
  // would deadlock, with this thread blocked in join while the call needs it.
  std::thread([&] {
    plat::runOnGuiThread(
        [&] {
          shown = plat::testing::openMessageBoxText();
          plat::testing::answerMessageBox(plat::ResultOk);
        },
        false);
  }).join();
  // Returns only after the queued call has answered the box, so the text is filled in by the next
  // line.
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
  // The handler only reports that the window should close; closing it is left to the caller, which
  // does so on the next line.
  EXPECT_TRUE(WEL_CalibrationWindowEvent(close));
  WEL_CloseCalibrationWindow();

  // The user clicks window 1 while the window's loop runs.
  std::thread([] { plat::runOnGuiThread([] { plat::testing::activate(kMainWindow); }, false); }).join();
  // Opens the window anew and runs its loop until the activation queued above reaches it. That the
  // call returns at all is part of the test, and the window must be gone by then.
  WEL_CalibrationWindow();
  EXPECT_FALSE(plat::isWindow(kWelCalWindow));
}

} // namespace
