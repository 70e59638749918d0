// The calibration window's handlers: the steps that put the instrument into
// its calibration states (single-register writes), the transfers from live
// readings to coefficient texts, Save and Load.
#include "app/app.h"
#include "app/messages/messages.h"
#include "link/cal_mirror.h"
#include "link/link.h"
#include "power_analyser/application/wel.h"
#include "power_analyser/calibration/calibration.h"

namespace {

enum Action { Registers, DcTransfer, AcTransfer, Load };

// One register change: with mask 0 the register takes the value, otherwise
// only the bits of the mask take the value's bits.
struct RegisterChange {
  int reg;
  int64_t value;
  int64_t mask;
};

struct CalStep {
  int controls[2]; // the buttons that run it (0: none)
  Action action;
  RegisterChange changes[2];
  int changeCount;
  int source, target; // transfers: readout or reference field, coefficient field
  const char* warning; // shown instead when the link is closed
};

constexpr int64_t kVoltageFilter = 0x100, kCurrentFilter = 0x200;
constexpr int64_t kUnitGain = 0x400000;
constexpr int64_t kCmdVoltageOffset = 0x11, kCmdCurrentOffset = 9, kCmdResume = 1;

// In the order the Part's window tests them; at most one runs per event.
constexpr CalStep kSteps[] = {
    {{631, 0}, Load, {}, 0, 0, 0,
     "Warning #0040 No instrument detected, connect to WEL before attempting calibration"},
    {{648, 0}, Registers, {{kWelRegControl, 0, kVoltageFilter}}, 1, 0, 0,
     "Warning #0041 No instrument detected, connect to WEL before attempting calibration"},
    {{649, 0}, Registers, {{kWelRegVdcGain, kUnitGain, 0}, {10, 0, 0}}, 2, 0, 0,
     "Warning #0042 No instrument detected - connect to WEL before attempting calibration"},
    {{650, 0}, Registers, {{kWelRegCalCommand, kCmdVoltageOffset, 0}}, 1, 0, 0,
     "Warning #0043 No instrument detected - connect to WEL before attempting calibration"},
    {{651, 0}, Registers, {{kWelRegCalCommand, kCmdResume, 0}}, 1, 0, 0,
     "Warning #0044 No instrument detected - connect to WEL before attempting calibration"},
    {{653, 0}, DcTransfer, {}, 0, kWelCalTextVoltageDc, kWelCalFieldVdcOffset,
     "Warning #0045 No instrument detected - connect to WEL before attempting calibration"},
    {{654, 0}, Registers, {{kWelRegControl, 0, kCurrentFilter}}, 1, 0, 0,
     "Warning #0046 No instrument detected - connect to WEL before attempting calibration"},
    {{655, 0}, Registers, {{kWelRegIdcGain, kUnitGain, 0}, {9, 0, 0}}, 2, 0, 0,
     "Warning #0047 No instrument detected - connect to WEL before attempting calibration"},
    {{668, 666}, Registers, {{kWelRegControl, kWelBit4ARange, kWelBit4ARange}}, 1, 0, 0,
     "Warning #xxxx No instrument detected - connect to WEL before attempting calibration"},
    {{669, 667}, Registers, {{kWelRegControl, 0, kWelBit4ARange}}, 1, 0, 0,
     "Warning #xxxx No instrument detected - connect to WEL before attempting calibration"},
    {{656, 0}, Registers, {{kWelRegCalCommand, kCmdCurrentOffset, 0}}, 1, 0, 0,
     "Warning #0048 (4A) No instrument detected - connect to WEL before attempting calibration"},
    {{657, 0}, Registers, {{kWelRegCalCommand, kCmdCurrentOffset, 0}}, 1, 0, 0,
     "Warning #0048 (20A) No instrument detected - connect to WEL before attempting calibration"},
    {{670, 0}, Registers, {{kWelRegCalCommand, kCmdResume, 0}}, 1, 0, 0,
     "Warning #0049 (4A) No instrument detected - connect to WEL before attempting calibration"},
    {{671, 0}, Registers, {{kWelRegCalCommand, kCmdResume, 0}}, 1, 0, 0,
     "Warning #0049 (20A) No instrument detected - connect to WEL before attempting calibration"},
    {{672, 0}, DcTransfer, {}, 0, kWelCalTextCurrentDc1, kWelCalFieldIdc04Offset,
     "Warning #0050 No instrument detected - connect to WEL before attempting calibration"},
    {{673, 0}, DcTransfer, {}, 0, kWelCalTextCurrentDc2, kWelCalFieldIdc20Offset,
     "Warning #0050 No instrument detected - connect to WEL before attempting calibration"},
    {{661, 0}, AcTransfer, {}, 0, kWelCalRefVolts, kWelCalFieldVrmsGain,
     "Warning #0051 No instrument detected - connect to WEL before attempting calibration"},
    {{664, 0}, AcTransfer, {}, 0, kWelCalRef4A, kWelCalFieldIrms04Gain,
     "Warning #0052 (4A) No instrument detected - connect to WEL before attempting calibration"},
    {{665, 0}, AcTransfer, {}, 0, kWelCalRef20A, kWelCalFieldIrms20Gain,
     "Warning #0052 (20A) No instrument detected - connect to WEL before attempting calibration"},
};

// Each change is its own single-register write, in order.
void writeRegisters(const CalStep& s) {
  for (int i = 0; i < s.changeCount; ++i) {
    const RegisterChange& c = s.changes[i];
    RegisterImage[c.reg] = c.mask == 0 ? c.value : (RegisterImage[c.reg] & ~c.mask) | (c.value & c.mask);
    Link_WriteRegisters(c.reg, 1, 0);
  }
}

void run(const CalStep& s) {
  switch (s.action) {
  case Registers: writeRegisters(s); break;
  case DcTransfer: plat::setText(s.target, WEL_NumberText(WEL_DcTransfer(plat::getText(s.source)))); break;
  case AcTransfer: {
    const float raw = (s.source == kWelCalRefVolts ? WEL_RawUrms : WEL_RawIrms).load();
    plat::setText(s.target, WEL_NumberText(WEL_AcTransfer(plat::getText(s.source), raw)));
    break;
  }
  case Load: WEL_LoadCalibrationFromInstrument(); break;
  }
}

bool zeroGainsConfirmed() {
  const std::string title = "Warning #0096";
  const std::string body = "The Urms, Irms [4A] and Irms [20A] gains are all 0: with this calibration every "
                           "voltage, current and power reads 0. Save it anyway?";
  const bool yes = plat::messageBox(title, body, plat::MsgYesNo | plat::MsgIconWarning) == plat::ResultYes;
  WriteLog(title + " " + body + (yes ? " Yes" : " No: nothing saved"));
  return yes;
}

} // namespace

void WEL_CalibrationControl(int control) {
  if (control == kWelCalSaveButton) {
    WEL_SaveCalibration();
    return;
  }
  for (const CalStep& s : kSteps) {
    if (control != s.controls[0] && control != s.controls[1]) {
      continue;
    }
    if (LinkRunning.load() == 1) {
      run(s);
    } else {
      ShowMessage(s.warning);
    }
    return;
  }
}

void WEL_SaveCalibration() {
  WEL_CalFields f;
  f.VdcOffset = plat::getText(kWelCalFieldVdcOffset);
  f.VrmsGain = plat::getText(kWelCalFieldVrmsGain);
  f.Idc04Offset = plat::getText(kWelCalFieldIdc04Offset);
  f.Idc20Offset = plat::getText(kWelCalFieldIdc20Offset);
  f.Irms04Gain = plat::getText(kWelCalFieldIrms04Gain);
  f.Irms20Gain = plat::getText(kWelCalFieldIrms20Gain);
  const std::string text = WEL_CalFileText(plat::localNow(), f);
  // A coefficient that is no number (an AC transfer before its first rms
  // reading gives "+Infinity") or a file the EEPROM cannot hold whole would
  // put a broken calibration into the instrument.
  if (!WEL_CalFileValid(f, text)) {
    ShowMessage("Warning #0081 Calibration values not valid - WEL_cal.txt not saved");
    return;
  }
  // Gains all 0 (the window's fields as it opens, before any Load) make
  // every reading 0, and the next connect would keep such a file as the
  // calibration: the user says first whether that is meant.
  if (WEL_CalCopyKind(text) == CalCopyKind::Blank && !zeroGainsConfirmed()) {
    return;
  }
  // The EEPROM gets only a file that was written whole, never an older one,
  // and only with the store's entry in the marker beside it; a differing
  // file it replaces is kept as WEL_cal.txt.bak, as a connect keeps it.
  // Where any of them cannot be written nothing changes.
  std::string unwritable;
  switch (Link_LoadEepromFile(WEL_CalCopyRule(true), text, unwritable)) {
  case EepromSave::NotWritten:
    ShowMessage("Warning #0082 Cannot write " + unwritable + " - calibration not saved");
    break;
  case EepromSave::SavedOnly:
    // A save to the instrument says nothing, so silence here would read as
    // "saved to WEL"; yet only the local file changed, and the next connect
    // replaces it with the instrument's copy.
    ShowMessage("Warning #0083 Instrument not connected - WEL_cal.txt saved, instrument not updated");
    break;
  case EepromSave::Failed: // the store says so itself
  case EepromSave::Stored: break;
  }
}

void WEL_LoadCalibrationFromInstrument() {
  // The user asked for the instrument's calibration: a differing file is
  // replaced (and kept as WEL_cal.txt.bak) without a notice.
  WEL_LoadInstrumentCalibration(false);
}
