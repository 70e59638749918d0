// The calibration wizard: its step table, buttons and own event loop.  The
// loop polls the instrument and reads frames itself on the GUI thread,
// beside the communication thread; both read the driver only under the
// transport mutex, and each frame is taken whole (ORM_TakeFrame).
#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/child_window.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "link/cal_mirror.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "signature_analyser/station/cal_wizard.h"
#include "signature_analyser/station/orm.h"

ORM_WizardState ORM_Wizard;
const int64_t ORM_WizardDefaults[7] = {28945, 29550, 1110, -27575, -27015, 29198, 3367};
std::function<void()> ORM_WizardPassHook;

const OrmWizardStep kOrmWizardSteps[kOrmWizardStepCount] = {
    {"2. Press button --->", "3. Press button to calibrate the ADC/DAC to +10.00V --->", "Set output: +10V",
     "+10.00V", 501, 0x30, 0, 554, false, 584, 0, 3, false, 591, 596, 598, 602},
    {"4. Press button --->", "5. Press button to calibrate the DAC to +1.00V --->", "Set output: +1V", "+1.00V",
     503, 0x10, 1, 560, false, 585, 1, 3, false, 591, 595, 0, 0},
    {"6. Press button --->", "7. Press button to calibrate the DAC to 0.00V --->", "Set output: 0V", "0.00V", 505,
     0x10, 2, 566, false, 586, 2, 3, true, 591, 594, 599, 603},
    {"8. Press button --->", "9. Press button to calibrate the DAC to -1.00V --->", "Set output: -1V", "-1.00V",
     504, 0x10, 3, 572, true, 587, 3, 3, true, 591, 593, 0, 0},
    {"10. Press button --->", "11. Press button to calibrate the ADC/DAC to -10.00V --->", "Set output: -10V",
     "-10.00V", 502, 0x30, 4, 578, true, 588, 4, 3, true, 591, 592, 600, 604},
    {"13. Press button --->", "14. Press button to calibrate the DCBIAS DAC to +10.00V --->", "Set output: +10V",
     "+10.00V", 1547, 0x30, 0, 1548, false, 1554, 5, 20, false, 1563, 1563, 0, 0},
    {"15. Press button --->", "16. Press button to calibrate the DCBIAS DAC to -10.00V --->", "Set output: -10V",
     "-10.00V", 1555, 0x30, 4, 1556, false, 1562, 6, 20, false, 1564, 1564, 0, 0},
};
const char* const kOrmAdjustText[6] = {"++Course Adj.", "+Course Adj.", "+Fine Adj.",
                                       "-Fine Adj.",    "-Course Adj.", "--Course Adj."};
const int64_t kOrmAdjustDelta[6] = {500, 25, 1, -1, -25, -500};

namespace {

const char* const kMsgNoUsb = "Info #0056 No USB detected - Please connect to device and retry";
const char* const kMsgWontStart = "Error #0057 ADC CALIBRATE window won't start";

constexpr int kDcBiasWorking10 = 5, kDcBiasWorkingM10 = 6;

bool isStep(const OrmWizardStep& s) { return plat::isControl(s.setButton); } // DC steps only on ORM420/460

void setOutput(const OrmWizardStep& s) {
  int64_t* r = RegisterImage;
  const int64_t* w = ORM_Wizard.Working;
  r[1] = s.register1;
  r[3] = w[s.dacWorking];
  r[6] = 1000;
  r[8] = 100;
  r[10] = 64;
  r[11] = 10;
  r[12] = 8;
  r[14] = 100;
  r[16] = 0;
  r[17] = 0;
  if (s.adjustRegister == 20) {
    r[20] = w[s.working];
    r[21] = (w[kDcBiasWorking10] - w[kDcBiasWorkingM10]) / 2; // truncating, as the instrument was calibrated
    r[22] = 2;
  }
  Link_WriteRegisters(0, 32, kTransportD2xx);
  plat::setText(s.shownField, FormatInteger(r[s.adjustRegister]));
}

void adjust(const OrmWizardStep& s, int64_t delta) {
  int64_t& value = ORM_Wizard.Working[s.working];
  value += delta;
  RegisterImage[s.adjustRegister] = value;
  Link_WriteRegisters(s.adjustRegister, 1, kTransportD2xx);
  if (s.sendTwice) {
    Link_WriteRegisters(s.adjustRegister, 1, kTransportD2xx);
  }
  plat::setText(s.shownField, FormatInteger(value));
}

void calibrate(const OrmWizardStep& s) {
  plat::setText(s.dacField, FormatInteger(ORM_Wizard.Working[s.working]));
  if (s.adc0Field != 0) {
    plat::setText(s.adc0Field, FormatInteger(ORM_Wizard.LiveAdc0));
    plat::setText(s.adc1Field, FormatInteger(ORM_Wizard.LiveAdc1));
  }
}

void store() {
  // The fields as they stand ("--" for a point not calibrated this time).
  static const std::pair<std::string ORM_CalFileTexts::*, int> kFields[] = {
      {&ORM_CalFileTexts::Dac10, 596},     {&ORM_CalFileTexts::Dac1, 595},      {&ORM_CalFileTexts::Dac0, 594},
      {&ORM_CalFileTexts::DacM1, 593},     {&ORM_CalFileTexts::DacM10, 592},    {&ORM_CalFileTexts::Adc0At10, 598},
      {&ORM_CalFileTexts::Adc0At0, 599},   {&ORM_CalFileTexts::Adc0AtM10, 600}, {&ORM_CalFileTexts::Adc1At10, 602},
      {&ORM_CalFileTexts::Adc1At0, 603},   {&ORM_CalFileTexts::Adc1AtM10, 604}, {&ORM_CalFileTexts::DcBias10, 1563},
      {&ORM_CalFileTexts::DcBiasM10, 1564},
  };
  ORM_CalFileTexts t;
  for (const auto& [member, field] : kFields) {
    t.*member = plat::getText(field);
  }
  const std::string text = ORM_FormatCalFile(t, plat::localNow(), ORM_HasDcBias(activeinstrument));
  // A differing ORM_cal.txt it replaces is kept as ORM_cal.txt.bak (one
  // generation; the replacement only logged).  The store's entry goes into
  // the marker first; a file, backup or marker that could not be written
  // stops everything: the instrument keeps the calibration it has.  The
  // store reads every word back and says itself, naming the file, when it
  // was cut short or did not verify.
  std::string unwritable;
  switch (Link_LoadEepromFile(ORM_CalCopyRule(), text, unwritable)) {
  case EepromSave::NotWritten:
    ShowMessage("Error #0064 File cannot be created: '" + unwritable + "', nothing stored in the instrument");
    break;
  case EepromSave::SavedOnly: ShowMessage(kMsgNoUsb); break;
  case EepromSave::Failed:
  case EepromSave::Stored: break;
  }
}

void showFrameReadings() {
  ORM_Wizard.LiveAdc0 = ORM_LiveAdcAverage(&ORM_RawAdc0[1]);
  ORM_Wizard.LiveAdc1 = ORM_LiveAdcAverage(&ORM_RawAdc1[1]);
  plat::setText(kOrmLiveAdc0Field, FormatInteger(ORM_Wizard.LiveAdc0));
  plat::setText(kOrmLiveAdc1Field, FormatInteger(ORM_Wizard.LiveAdc1));
}

// The calibration the instrument carries, taken by the mirror rule as a
// connection takes it; with none, whatever ORM_cal.txt holds.
void loadWorkingValues() {
  ORM_CalPoints p;
  if (!ORM_TakeInstrumentCalibration(p)) {
    p = ORM_ReadCalPoints(kOrmCalFile);
  }
  const int64_t values[7] = {p.Dac10, p.Dac1, p.Dac0, p.DacM1, p.DacM10, p.DcBias10, p.DcBiasM10};
  std::copy(std::begin(values), std::end(values), ORM_Wizard.Working);
}

} // namespace

void ORM_WizardControl(int control) {
  for (const OrmWizardStep& s : kOrmWizardSteps) {
    if (!isStep(s)) {
      continue;
    }
    if (control == s.setButton) {
      setOutput(s);
      return;
    }
    if (control >= s.firstAdjust && control < s.firstAdjust + 6) {
      adjust(s, kOrmAdjustDelta[control - s.firstAdjust]);
      return;
    }
    if (control == s.calButton) {
      calibrate(s);
      return;
    }
  }
  if (control == kOrmStoreButton) {
    store();
  } else if (control == kOrmDefaultsButton) {
    std::copy(std::begin(ORM_WizardDefaults), std::end(ORM_WizardDefaults), ORM_Wizard.Working);
  }
}

int ORM_CalibrationWindow() {
  if (!ORM_BuildCalibrationWindow()) {
    ShowMessage(kMsgWontStart);
    return 0;
  }
  if (LinkRunning.load() != 1) {
    ShowMessage(kMsgNoUsb);
    plat::closeWindow(kOrmCalWindow);
    return 0;
  }
  ORM_Wizard = ORM_WizardState{};
  // "Set output" takes register 1 over; the station's value goes back on
  // closing, so that the next generator send leaves the static-output mode.
  ORM_Wizard.SavedRegister1 = RegisterImage[1];
  loadWorkingValues();
  while (!ORM_Wizard.Quit) {
    if (ORM_WizardPassHook) {
      ORM_WizardPassHook();
    }
    // Frames wake the loop (the communication thread's plat::wake); the
    // wait ends by the next poll at the latest.
    const int64_t untilPoll = LastPollTime.load() + kOrmPollMs - plat::msNow();
    const plat::Event e =
        plat::waitEvent(FrameValid.load() == 1 ? 0 : static_cast<int>(std::clamp<int64_t>(untilPoll, 1, kOrmPollMs)));
    EventCode = e.kind;
    if (e.kind == plat::EventControl && e.window == kOrmCalWindow) {
      ORM_WizardControl(e.control);
    }
    Link_PollStatus(kOrmPollMs, kTransportD2xx);
    ORM_ReceiveFrames();
    ORM_ShowLinkNotices();
    if (ORM_TakeFrame()) {
      showFrameReadings();
    }
    if (ChildWindowEnds(kOrmCalWindow, e)) {
      ORM_Wizard.Quit = true;
    }
  }
  RegisterImage[1] = ORM_Wizard.SavedRegister1;
  SettingsSendPending = 1;
  ORM_LoadCalibration();
  plat::closeWindow(kOrmCalWindow);
  return 0;
}
