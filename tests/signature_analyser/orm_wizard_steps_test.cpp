// The calibration wizard's window and steps held to what the instrument and
// the user are promised: the window's title, size and every control at its
// place with its caption; the registers each Set output and adjust button
// sends; which fields each Calibrate button fills; and which field each line
// of ORM_cal.txt comes from.  The buttons are driven through the wizard's
// handler on its real window, against the simulated analyser.
#include "signature_analyser/orm_fixture.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/gui_testing.h"
#include "signature_analyser/station/cal_wizard.h"

namespace {

using orm_test::OrmTest;
namespace orm = velk_sim::ormsim;

// The register value a signed code goes out as: each byte the value divided
// by 2^24, 2^16, 2^8 and 1, truncated toward zero, low 8 bits kept.
uint32_t Sent(int64_t v) {
  uint32_t out = 0;
  for (int64_t d : {16777216ll, 65536ll, 256ll, 1ll}) out = (out << 8) | static_cast<uint32_t>((v / d) & 0xFF);
  return out;
}

// A control's place and caption as "x,y wxh 'caption'".
std::string Placed(int n) {
  return std::to_string(plat::controlX(n)) + "," + std::to_string(plat::controlY(n)) + " " +
         std::to_string(plat::controlWidth(n)) + "x" + std::to_string(plat::controlHeight(n)) + " '" +
         plat::getText(n) + "'";
}
std::string Place(int x, int y, int w, const std::string& caption) {
  return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x20 '" + caption + "'";
}
// Rows 25 pixels apart: a button or field of row r at y 25r + 10, a text at
// 25r + 13.
int RowY(int r) { return 25 * r + 10; }
int TextY(int r) { return 25 * r + 13; }

class OrmWizardSteps : public OrmTest {
protected:
  void Build(const std::string& model) {
    activeinstrument = model;
    ASSERT_TRUE(ORM_BuildCalibrationWindow());
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    OrmTest::TearDown();
  }
  // The writes the instrument received, as (register, value).
  static std::vector<std::pair<int, uint32_t>> Writes() {
    std::vector<std::pair<int, uint32_t>> w;
    for (const orm::Packet& p : orm::packets()) {
      if (p.Write) w.emplace_back(p.Address, p.Value);
    }
    return w;
  }
};

// Buttons and fields by number; the texts, which have no fixed numbers, by
// caption.  `dc`: the ORM420/460 layout.
std::map<int, std::string> ExpectedControls(bool dc) {
  std::map<int, std::string> c;
  // Output steps at rows 1, 4, 7, 10, 13: Set output, six adjust buttons
  // (reversed for -1 V and -10 V), Calibrate.
  struct Step {
    int row, set, firstAdjust, cal;
    const char* setText;
    const char* calText;
    bool reversed;
  };
  const Step steps[] = {
      {1, 501, 554, 584, "Set output: +10V", "Calibrate +10.00V", false},
      {4, 503, 560, 585, "Set output: +1V", "Calibrate +1.00V", false},
      {7, 505, 566, 586, "Set output: 0V", "Calibrate 0.00V", false},
      {10, 504, 572, 587, "Set output: -1V", "Calibrate -1.00V", true},
      {13, 502, 578, 588, "Set output: -10V", "Calibrate -10.00V", true},
      {17, 1547, 1548, 1554, "Set output: +10V", "Calibrate +10.00V", false},
      {20, 1555, 1556, 1562, "Set output: -10V", "Calibrate -10.00V", false},
  };
  const char* adjust[] = {"++Course Adj.", "+Course Adj.", "+Fine Adj.", "-Fine Adj.", "-Course Adj.", "--Course Adj."};
  for (const Step& s : steps) {
    if (s.row > 13 && !dc) break;
    c[s.set] = Place(110, RowY(s.row), 100, s.setText);
    for (int k = 0; k < 6; ++k) {
      c[s.firstAdjust + k] = Place(s.reversed ? 510 - 100 * k : 10 + 100 * k, RowY(s.row + 1), 100, adjust[k]);
    }
    c[s.cal] = Place(410, RowY(s.row + 2), 100, s.calText);
  }
  const int store = dc ? 24 : 17;
  c[589] = Place(10, RowY(store), 200, "Store Calibration Values");
  c[590] = Place(210, RowY(store + 1), 200, "Load Defaults");
  const int dac = store + 2;
  const int dacFields[][2] = {{591, 110}, {596, 160}, {595, 210}, {594, 260}, {593, 310}, {592, 360}};
  for (const auto& [n, x] : dacFields) c[n] = Place(x, RowY(dac), 50, "--");
  int adc = dac + 1;
  if (dc) {
    c[1563] = Place(160, RowY(dac + 1), 50, "--");
    c[1564] = Place(360, RowY(dac + 1), 50, "--");
    ++adc;
  }
  for (int ch = 0; ch < 2; ++ch) {
    const int xs[] = {110, 185, 260, 335};
    for (int k = 0; k < 4; ++k) c[(ch == 0 ? 597 : 601) + k] = Place(xs[k], RowY(adc + ch), 75, "--");
  }
  return c;
}

// Every text as "x,y wxh 'caption'", sorted; the readout labels, whose
// width the layout leaves open, as "x,y 'caption'".
std::vector<std::string> ExpectedTexts(const std::string& model) {
  const bool dc = model == "ORM420" || model == "ORM460";
  std::vector<std::string> t;
  auto text = [&t](int x, int row, int w, const std::string& caption) {
    t.push_back(std::to_string(x) + "," + std::to_string(TextY(row)) + " " + std::to_string(w) + "x20 '" + caption +
                "'");
  };
  auto label = [&t](int row, const std::string& caption) {
    t.push_back("10," + std::to_string(TextY(row)) + " '" + caption + "'");
  };
  auto stepText = [&text](int row, const std::string& caption) { text(10, row, 100, caption); };
  text(10, 0, 600,
       model == "ORM311B" ? "1. Connect ORM311B probe tip to DVM(+) and ORM311B ground lead to DVM(-)"
                          : "1. Connect " + model + " RED socket to DVM(+) and " + model + " BLACK socket to DVM(-)");
  struct Step {
    int row;
    const char *stepText, *volts, *calText;
  };
  const Step steps[] = {
      {1, "2. Press button --->", "+10.00V", "3. Press button to calibrate the ADC/DAC to +10.00V --->"},
      {4, "4. Press button --->", "+1.00V", "5. Press button to calibrate the DAC to +1.00V --->"},
      {7, "6. Press button --->", "0.00V", "7. Press button to calibrate the DAC to 0.00V --->"},
      {10, "8. Press button --->", "-1.00V", "9. Press button to calibrate the DAC to -1.00V --->"},
      {13, "10. Press button --->", "-10.00V", "11. Press button to calibrate the ADC/DAC to -10.00V --->"},
      {17, "13. Press button --->", "+10.00V", "14. Press button to calibrate the DCBIAS DAC to +10.00V --->"},
      {20, "15. Press button --->", "-10.00V", "16. Press button to calibrate the DCBIAS DAC to -10.00V --->"},
  };
  for (const Step& s : steps) {
    if (s.row > 13 && !dc) break;
    stepText(s.row, s.stepText);
    text(220, s.row, 300, std::string("Adjust to ") + s.volts + " using controls below:");
    text(10, s.row + 2, 400, s.calText);
  }
  if (dc) text(10, 16, 600, "12. Connect " + model + " BLUE socket to DVM(+) and " + model + " BLACK socket to DVM(-)");
  const int done = dc ? 23 : 16;
  text(10, done, 600,
       std::string(dc ? "17." : "12.") + " Press button below to store calibration values in " + model +
           ". Calibration now completed.");
  text(10, done + 2, 200, "FACTORY/DEBUG only.");
  label(done + 3, "DAC:");
  if (dc) label(done + 4, "DCBIAS DAC:");
  label(done + (dc ? 5 : 4), "ADC ch0:");
  label(done + (dc ? 6 : 5), "ADC ch1:");
  std::sort(t.begin(), t.end());
  return t;
}

TEST_F(OrmWizardSteps, TheWindowHoldsEveryControlWhereTheLayoutPutsIt) {
  for (const char* model : {"ORM310", "ORM311B", "ORM420", "ORM460"}) {
    SCOPED_TRACE(model);
    const bool dc = std::string(model) == "ORM420" || std::string(model) == "ORM460";
    Build(model);
    EXPECT_EQ(plat::windowTitle(kOrmCalWindow), std::string("Calibrate ") + model + " ADC/DAC");
    EXPECT_EQ(plat::windowX(kOrmCalWindow), 300);
    EXPECT_EQ(plat::windowY(kOrmCalWindow), 0);
    EXPECT_EQ(plat::windowWidth(kOrmCalWindow), 630);
    EXPECT_EQ(plat::windowHeight(kOrmCalWindow), dc ? 765 : 590);

    const std::map<int, std::string> want = ExpectedControls(dc);
    std::vector<std::string> texts;
    for (int n : plat::testing::windowControls(kOrmCalWindow)) {
      if (plat::controlType(n) == plat::CtlText) {
        const std::string caption = plat::getText(n);
        const bool label = caption == "DAC:" || caption == "DCBIAS DAC:" || caption == "ADC ch0:" || caption == "ADC ch1:";
        const std::string y = std::to_string(plat::controlY(n));
        if (label) {
          texts.push_back(std::to_string(plat::controlX(n)) + "," + y + " '" + caption + "'");
        } else {
          texts.push_back(Placed(n));
        }
        continue;
      }
      const auto it = want.find(n);
      if (it == want.end()) {
        ADD_FAILURE() << "control " << n << " " << Placed(n) << " is not in the layout";
        continue;
      }
      EXPECT_EQ(Placed(n), it->second) << n;
    }
    for (const auto& [n, place] : want) EXPECT_TRUE(plat::isControl(n)) << n << " " << place;
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, ExpectedTexts(model));
    plat::closeWindow(kOrmCalWindow);
  }
}

// Set output: the whole block 0..31 with the step's register 1 and code; the
// DC-bias steps also put their code in register 20, half the DC-bias span
// (truncated toward zero) in 21 and 2 in 22.
TEST_F(OrmWizardSteps, SetOutputSendsTheStepsRegisters) {
  startSim();
  openLink();
  Build("ORM460");
  struct Case {
    int button;
    uint32_t reg1;
    int64_t reg3;
    int64_t reg20;  // DC-bias steps only (else -1)
    int64_t reg21;
    int shownField;
    const char* shown;
  };
  // Working values: the defaults 28945, 29550, 1110, -27575, -27015, 29198, 3367.
  const Case cases[] = {
      {501, 0x30, 28945, -1, 0, 591, "28945"},      {503, 0x10, 29550, -1, 0, 591, "29550"},
      {505, 0x10, 1110, -1, 0, 591, "1110"},        {504, 0x10, -27575, -1, 0, 591, "-27575"},
      {502, 0x30, -27015, -1, 0, 591, "-27015"},    {1547, 0x30, 28945, 29198, 12915, 1563, "29198"},
      {1555, 0x30, -27015, 3367, 12915, 1564, "3367"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    std::copy(std::begin(ORM_WizardDefaults), std::end(ORM_WizardDefaults), ORM_Wizard.Working);
    std::fill(RegisterImage, RegisterImage + 32, 0);
    orm::clearPackets();
    ORM_WizardControl(c.button);
    const auto w = Writes();
    ASSERT_EQ(w.size(), 32u);
    std::map<int, uint32_t> regs;
    for (int k = 0; k < 32; ++k) {
      EXPECT_EQ(w[k].first, k);
      regs[w[k].first] = w[k].second;
    }
    const std::pair<int, uint32_t> fixed[] = {{1, c.reg1}, {3, Sent(c.reg3)}, {6, 1000}, {8, 100}, {10, 64},
                                              {11, 10},    {12, 8},           {14, 100}, {16, 0},  {17, 0}};
    for (const auto& [reg, value] : fixed) EXPECT_EQ(regs[reg], value) << "register " << reg;
    if (c.reg20 >= 0) {
      EXPECT_EQ(regs[20], Sent(c.reg20));
      EXPECT_EQ(regs[21], Sent(c.reg21));
      EXPECT_EQ(regs[22], 2u);
    } else {
      EXPECT_EQ(regs[22], 0u) << "only the DC-bias steps set register 22";
    }
    EXPECT_EQ(plat::getText(c.shownField), c.shown);
  }
  // Half the span truncates toward zero: (0 - 3) / 2 is -1.
  ORM_Wizard.Working[5] = 0;
  ORM_Wizard.Working[6] = 3;
  orm::clearPackets();
  ORM_WizardControl(1547);
  EXPECT_EQ(orm::registerValue(21), Sent(-1));
  EXPECT_EQ(orm::registerValue(20), 0u);
}

// Every adjust button: its step's working value changed by +500, +25, +1,
// -1, -25 or -500 in number order, sent in its register (register 3 of the
// 0 V, -1 V and -10 V steps twice), shown in the step's field.
TEST_F(OrmWizardSteps, EveryAdjustButtonSendsItsStepsRegister) {
  startSim();
  openLink();
  Build("ORM460");
  struct Group {
    int firstButton, working, reg, times, shownField;
  };
  const Group groups[] = {
      {554, 0, 3, 1, 591}, {560, 1, 3, 1, 591}, {566, 2, 3, 2, 591},       {572, 3, 3, 2, 591},
      {578, 4, 3, 2, 591}, {1548, 5, 20, 1, 1563}, {1556, 6, 20, 1, 1564},
  };
  const int64_t delta[] = {500, 25, 1, -1, -25, -500};
  for (const Group& g : groups) {
    for (int k = 0; k < 6; ++k) {
      const int button = g.firstButton + k;
      SCOPED_TRACE(button);
      std::copy(std::begin(ORM_WizardDefaults), std::end(ORM_WizardDefaults), ORM_Wizard.Working);
      orm::clearPackets();
      ORM_WizardControl(button);
      const int64_t value = ORM_WizardDefaults[g.working] + delta[k];
      EXPECT_EQ(Writes(), (std::vector<std::pair<int, uint32_t>>(g.times, {g.reg, Sent(value)})));
      EXPECT_EQ(ORM_Wizard.Working[g.working], value);
      for (int other = 0; other < 7; ++other) {
        if (other != g.working) {
          EXPECT_EQ(ORM_Wizard.Working[other], ORM_WizardDefaults[other]) << other;
        }
      }
      EXPECT_EQ(plat::getText(g.shownField), std::to_string(value));
    }
  }
}

// Calibrate fills the step's fields from its working value and the live
// ADC readings; Store writes each line from its own field.
TEST_F(OrmWizardSteps, EachFileLineComesFromItsStepsCalibrateButton) {
  startSim();
  openLink();
  Build("ORM460");
  plat::setLocalTimeForTest([] { return plat::LocalTime{2024, 3, 5, 14, 7, 9}; });
  // Working values and live readings all different, changed between presses.
  const int64_t working[7] = {1001, 1002, 1003, 1004, 1005, 1006, 1007};
  std::copy(std::begin(working), std::end(working), ORM_Wizard.Working);
  int live = 0;
  orm::clearPackets();
  for (int button : {584, 585, 586, 587, 588, 1554, 1562}) {
    ORM_Wizard.LiveAdc0 = ++live * 10;
    ORM_Wizard.LiveAdc1 = -live * 10;
    ORM_WizardControl(button);
  }
  const std::map<int, std::string> fields = {
      {596, "1001"}, {595, "1002"}, {594, "1003"}, {593, "1004"}, {592, "1005"}, {1563, "1006"}, {1564, "1007"},
      {598, "10"},   {602, "-10"},  {599, "30"},   {603, "-30"},  {600, "50"},   {604, "-50"},   {591, "--"},
  };
  for (const auto& [n, text] : fields) EXPECT_EQ(plat::getText(n), text) << n;
  EXPECT_TRUE(Writes().empty()) << "Calibrate sends nothing";

  ORM_WizardControl(kOrmStoreButton);
  std::ifstream in(kOrmCalFile, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(file.str(),
            "Calibration date=05/Mar/2024@14:07:09\r\n"
            "DAC@10V=1001\r\nDAC@1V=1002\r\nDAC@0V=1003\r\nDAC@-1V=1004\r\nDAC@-10V=1005\r\n"
            "ADC0@10V=10\r\nADC0@0V=30\r\nADC0@-10V=50\r\nADC1@10V=-10\r\nADC1@0V=-30\r\nADC1@-10V=-50\r\n"
            "50ohm=50\r\n100ohm=100\r\n200ohm=200\r\n500ohm=500\r\n1Kohm=1000\r\n2Kohm=2000\r\n5Kohm=5000\r\n"
            "10Kohm=10000\r\nDCBIAS@10V=1006\r\nDCBIAS@-10V=1007\r\n");
  EXPECT_TRUE(messages().empty());
}

} // namespace
