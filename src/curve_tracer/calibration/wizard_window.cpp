// Window 1565, built from the row tables on a 25-pixel row grid: the left
// half (x 10) holds the initial values, Vb and Ib sections, the right half
// (x 650) the Vc, Ic, save and DAC adjustment sections and the factory
// panel.  Within a row, texts sit at y + 13, buttons, fields and lists at
// y + 10 (20 high), ticks at y + 5 (23 x 23) and run clocks at y + 10.
#include <string>

#include "app/app.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "platform/platform.h"

// Lays out the calibration wizard's window and records the number of each control that the rest of
// the wizard must reach later. DRX_BuildWizardWindow clears the shared DRX_WizardControls record,
// opens the window, then runs the left half before the right half. Small helpers turn a grid row
// into pixel positions and pass each new control through one check for failure. The order of the
// calls matters: the printed instruction numbers and the list of calibration fields both grow as
// controls are made. Ticks, run clocks and the upload's bar and text are hidden last, for the
// handlers to show.
DRX_WizardControlsType DRX_WizardControls;

// The position in this table is the list's state: 0 to 4 are voltage ranges, 5 to 12 current
// ranges. factoryPanel passes the length 13 and the starting choice 2 (10V) as plain numbers, so a
// change here must be matched there.
const char* const DRX_DmmRangeItems[13] = {"1000V", "100V", "10V",  "1V",   "100mV", "3A",  "1A",
                                           "100mA", "10mA", "1mA", "100uA", "10uA", "1uA"};
const char* const DRX_RelayItems[8] = {"BG to V",    "BG&CE to V", "BG to I",    "CE Range 1",
                                       "CE Range 2", "CE Range 3", "CE Range 4", "All off"};

namespace {

constexpr int kLeft = 10, kRight = 650;
constexpr int kRightShift = 640; // Vc rows: the sub-step row moved to the right half
constexpr int kFieldHeight = 20;
constexpr unsigned kReadOnly = plat::EditReadOnly | plat::TextRight;
constexpr unsigned kEditable = plat::TextRight;

// A reference, not a copy: what the builders store through C is what the other wizard files read
// from DRX_WizardControls.
DRX_WizardControlsType& C = DRX_WizardControls;

// A created control's number to keep (kDrxNoControl when it failed).
int made(int n) {
  if (n == 0) {
    return kDrxNoControl;
  }
  // Counts only controls that were really made; a failed one leaves the count alone and the build
  // goes on.
  ++C.Created;
  return n;
}

int text(int x, int row, int w, const std::string& t, unsigned flags = 0) {
  return made(plat::createText(plat::Any, x, row + 13, w, kFieldHeight, t, flags));
}

// The next instruction: its number, then the literal.
int instruction(int x, int row, int w, const char* literal) {
  // Raised before it is printed, so the first instruction reads 1. The literals begin with the
  // full stop: ". DMM? ->" as the fourth instruction becomes "4. DMM? ->". Adding or removing an
  // instruction renumbers all that are built after it.
  ++C.Instructions;
  return text(x, row, w, std::to_string(C.Instructions) + literal);
}

int button(int n, int x, int row, int w, const std::string& t, unsigned flags = 0) {
  return made(plat::createButton(n, x, row + 10, w, kFieldHeight, t, flags));
}

int field(int n, int x, int row, int w, const std::string& t, unsigned flags) {
  return made(plat::createEdit(n, x, row + 10, w, kFieldHeight, t, flags));
}

int tick(int n, int x, int row) { return made(plat::createImageControl(n, x, row + 5, 23, 23, kDrxTickImage)); }

int list(int x, int row, int w, const char* const* items, int count, int selected) {
  const int n = made(plat::createCombo(plat::Any, x, row + 10, w, kFieldHeight));
  for (int i = 0; i < count; ++i) {
    plat::addItem(n, -1, items[i]);
  }
  // The items are added first, so that the state set here refers to an entry that exists.
  plat::setState(n, selected);
  return n;
}

void heading(int x, int row, const char* t, int colour) {
  const int n = text(x, row, 600, t, plat::TextCenter);
  plat::setColor(n, plat::ColorBack, colour);
}

// One sub-step row: three instructions, target and Cal. buttons with their
// ticks, the DMM field and the row's code fields.  The calibration fields
// join the list in file order.
void subStepRow(int index, int row) {
  const DRX_SubStepRow& r = DRX_SubStepRows[index];
  DRX_RowControls& k = C.Rows[index];
  const bool vc = r.Kind == DRX_RowKind::Vc;
  // Vc rows use the same x positions as the left half's rows, moved by 640: the target button goes
  // from 110 to 750.
  const int dx = vc ? kRightShift : 0;
  instruction(10 + dx, row, 100, ". Press button ->");
  k.Target = button(plat::Any, 110 + dx, row, 50, r.Target);
  k.TargetTick = tick(plat::Any, 160 + dx, row);
  instruction(180 + dx, row, 80, ". DMM? ->");
  k.Dmm = field(plat::Any, 255 + dx, row, 60, r.DmmText, kEditable);
  // The place in CalFields is the place in the calibration file, so these pushes must keep their
  // order: DMM, then DAC, then ADC where the row has one. A Vc row adds only DMM and ADC.
  C.CalFields.push_back(k.Dmm);
  // Counted by hand because the unit of the DMM field stands before the number in the same text,
  // which instruction() cannot do. In the first Vb row, after instructions 3 and 4, the text is
  // the unit followed by "5. Press ->".
  ++C.Instructions;
  text(320 + dx, row, vc ? 100 : 150, std::string(r.Unit) + std::to_string(C.Instructions) + ". Press ->");
  k.Cal = button(plat::Any, 420 + dx, row, 50, "Cal.");
  k.CalTick = tick(plat::Any, 470 + dx, row);
  if (vc) {
    k.Adc = field(plat::Any, 530 + dx, row, 80, "0", kReadOnly);
    C.CalFields.push_back(k.Adc);
    // Vc rows have no DAC field, so they end here. What follows is reached with dx at 0, which is
    // why its x positions carry no shift.
    return;
  }
  text(490, row, 20, r.DacLabel, plat::TextRight);
  k.Dac = field(plat::Any, 510, row, 50, "0", kReadOnly);
  C.CalFields.push_back(k.Dac);
  if (r.AdcField) {
    k.Adc = field(plat::Any, 560, row, 50, "0", kReadOnly);
    C.CalFields.push_back(k.Adc);
  }
}

void leftHalf() {
  heading(kLeft, 50, "Initial Calibration Values", ColourYellow);
  instruction(10, 75, 300, ". Choose which values to kickstart the calibration? ->");
  C.ExistingValues = button(plat::Any, 310, 75, 150, "Existing Values");
  C.DefaultValues = button(plat::Any, 460, 75, 150, "Default Values");

  heading(kLeft, 100, "Step Generator Active/Offset DACs (Vb mode) and Vb ADC- adjust/calibrate", ColourYellow);
  instruction(10, 125, 500, ". Connect BLUE terminal to VOLTMETER(+) and BLACK terminal to VOLTMETER(-).");
  text(510, 125, 50, "DAC", plat::TextCenter);
  text(560, 125, 50, "ADC(Vb)", plat::TextCenter);
  for (int i = kDrxRowVb1; i < kDrxRowIb1; ++i) {
    // The row index itself gives the position, so the first Vb row lands at 150 only while
    // kDrxRowVb1 is 0. The Ib loop below subtracts its first index instead.
    subStepRow(i, 150 + 25 * i);
  }

  heading(kLeft, 300, "Step Generator DAC (Ib mode) - adjust/calibrate", ColourYellow);
  instruction(10, 325, 500, ". Connect BLUE terminal to AMMETER(+) and BLACK terminal to AMMETER(-).");
  text(510, 325, 50, "DAC", plat::TextCenter);
  for (int i = kDrxRowIb1; i < kDrxRowVc1; ++i) {
    subStepRow(i, 350 + 25 * (i - kDrxRowIb1));
  }
}

// The Ic section: the parasitic resistance, then per range its resistor
// and its + and - runs.
void icSection() {
  heading(kRight, 100,
          "Ic ADC - adjust/calibrate (use known/measured resistors, or supplied calibration kit resistors to "
          "calibrate Ic)",
          ColourYellow);
  // One row for the parallel resistance, then three for each range (resistor, + run, - run): range
  // 1 takes 150 to 200 and range 4 takes 375 to 425, just above the save heading at 450.
  int row = 125;
  instruction(650, row, 250, ". Enter Vc parasitic parallel resistance value");
  C.Rpar = field(plat::Any, 895, row, 60, kDrxRparText, kEditable);
  C.CalFields.push_back(C.Rpar);
  text(960, row, 250, "Ohms or leave as default value.");
  for (int range = 0; range < 4; ++range) {
    row += 25;
    const std::string connect = ". Connect 'RANGE" + std::to_string(range + 1) + "' calibration resistor";
    instruction(650, row, 250, connect.c_str());
    C.Resistor[range] = field(plat::Any, 895, row, 60, DRX_IcRanges[range].Resistor, kEditable);
    C.CalFields.push_back(C.Resistor[range]);
    text(960, row, 250, "Ohms between RED and BLACK terminals.");
    for (int sign = 0; sign < 2; ++sign) {
      row += 25;
      // Runs holds the + and - run of a range side by side: the - run of RANGE3 (range 2, sign 1)
      // is entry 5.
      DRX_RunControls& k = C.Runs[2 * range + sign];
      instruction(650, row, 250,
                  sign == 0 ? ". Press button to run +Ic calibration ->" : ". Press button to run -Ic calibration ->");
      k.Cal = button(plat::Any, 895, row, 60, "Cal.");
      k.CalTick = tick(plat::Any, 960, row);
      // The clock lies over nearly the same spot as the row's tick; both start hidden.
      k.Clock = made(plat::createImageControl(plat::Any, 958, row + 10, 19, 19, kDrxClockImage));
      text(980, row, 50, "ADC(Ic)");
      k.AdcIc = field(plat::Any, 1030, row, 80, DRX_IcRanges[range].RunIcText, kReadOnly);
      text(1120, row, 50, "ADC(Vc)");
      k.AdcVc = field(plat::Any, 1170, row, 80, DRX_IcRanges[range].RunVcText, kReadOnly);
      // Each range adds five fields to the file order: its resistor, then Ic and Vc of the + run,
      // then Ic and Vc of the - run.
      C.CalFields.push_back(k.AdcIc);
      C.CalFields.push_back(k.AdcVc);
    }
  }
}

void saveSection() {
  heading(kRight, 450, "Save calibrate/adjust results to device", ColourYellow);
  struct SaveRow {
    const char* literal;
    int button, tickImage;
    const char* caption;
  };
  // These buttons and ticks have fixed numbers instead of plat::Any, because DRX_StorageHandlers
  // and the upload code address them by constant and nothing is kept for them in C.
  static const SaveRow rows[] = {
      {". Press button to CREATE new calibration coefficients file --->", kDrxCreateButton, kDrxCreateTick,
       "CREATE Cal. coefficients"},
      {". Press button to ERASE calibration coefficients in device --->", kDrxEraseButton, kDrxEraseTick,
       "ERASE Cal. coefficients"},
      {". Press button to UPLOAD calibration coefficients file to device --->", kDrxUploadButton, kDrxUploadTick,
       "UPLOAD Cal. coefficients"},
  };
  int row = 475;
  for (const SaveRow& r : rows) {
    instruction(650, row, 500, r.literal);
    button(r.button, 1050, row, 200, r.caption);
    tick(r.tickImage, 1250, row);
    row += 25;
  }
  instruction(650, row, 400, ". Calibration now completed. Disconnect setup & close this window.");
  // The loop has left row at 550, so the bar shares the line of the closing instruction. While
  // chunks go out its state is the upload's byte index, and it is set to kDrxProgressMax after the
  // last one.
  C.Progress = made(plat::createProgress(plat::Any, 1050, row + 10, 200, kFieldHeight, 0, kDrxProgressMax));
  // UPLOAD's read-back shows how far it has got in the bar's place (the bar
  // is hidden while the text shows), out to the window's edge.
  C.CheckText = text(1050, row, 225, "");
}

void dacAdjustment() {
  heading(kRight, 575, "DAC ADJUSTMENT CONTROLS", ColourLightBlue);
  static const char* const captions[] = {"++Course Adj.", "+Course Adj.", "+Fine Adj.",
                                         "-Fine Adj.",    "-Course Adj.", "--Course Adj."};
  for (int i = 0; i < 6; ++i) {
    // Numbered in a run from kDrxAdjustFirst, left to right from the largest step up to the
    // largest step down; "-Fine Adj." is kDrxAdjustFirst + 3. Reordering the captions would change
    // which number each one stands for.
    button(kDrxAdjustFirst + i, 650 + 100 * i, 600, 100, captions[i]);
  }
}

void factoryPanel() {
  heading(kRight, 625, "Debug/Development/Factory Only Autocal - Internal Use Only", ColourLightBlue);
  constexpr unsigned kLive = plat::EditReadOnly;
  text(650, 650, 100, "DAC/ADC RAW:");
  field(kDrxRawDacField, 750, 650, 100, "--", kLive);
  for (int q = 0; q < 4; ++q) {
    // The four columns are Vc, Vr, Ic and Vb, in the order showLiveValues writes them.
    C.RawAdc[q] = field(plat::Any, 850 + 100 * q, 650, 100, "--", kLive);
  }
  text(650, 675, 100, "ADC AVERAGE:");
  for (int q = 0; q < 4; ++q) {
    C.AverageAdc[q] = field(plat::Any, 850 + 100 * q, 675, 100, "--", kLive);
  }
  text(650, 700, 100, "ADC (Cal'd):");
  for (int i = 0; i < 5; ++i) {
    // Five fields against four above: the first, at 750, takes the "0 0 0 0 0" text, so that the
    // calibrated Vc at 850 stands under its raw and average values.
    field(kDrxCalibratedFirst + i, 750 + 100 * i, 700, 100, "--", kLive);
  }

  static const char* const autocalRanges[] = {"Auto (1-93)",  "Auto (2-89)",  "Auto (2-20)",
                                              "Auto (21-69)", "Auto (70-76)", "Auto (77-89)"};
  text(650, 725, 50, "DMM>");
  C.DmmAddress = field(plat::Any, 700, 725, 100, kDrxDmmDefaultAddress, 0);
  C.DmmConnect = button(plat::Any, 800, 725, 100, "Connect");
  C.DmmRange = list(900, 725, 100, DRX_DmmRangeItems, 13, 2);
  C.Measure = button(plat::Any, 1000, 725, 100, "Measure");
  C.DmmValue = field(plat::Any, 1100, 725, 100, "-", kLive);
  C.Countdown = field(plat::Any, 1200, 725, 50, "-", kLive);
  text(650, 750, 50, "Fixture>");
  C.FixtureAddress = field(plat::Any, 700, 750, 100, kDrxFixtureDefaultAddress, 0);
  C.FixtureConnect = button(plat::Any, 800, 750, 100, "Connect");
  // The state -1 matches none of the relay entries, whereas the DMM list starts at 10V and the
  // autocal list at its first range.
  C.RelayList = list(900, 750, 100, DRX_RelayItems, 8, -1);
  C.Prep = button(plat::Any, 1000, 750, 50, "Prep");
  C.AutocalRange = list(1050, 750, 100, autocalRanges, 6, 0);
  C.Go = button(plat::Any, 1150, 750, 50, "Go!", plat::ButtonToggle);
  C.AutocalStepField = field(plat::Any, 1200, 750, 50, "-", kLive);
}

void rightHalf() {
  heading(kRight, 0, "Vc ADC - adjust/calibrate", ColourYellow);
  instruction(650, 25, 550, ". Connect RED and BLUE terminals to VOLTMETER (+) and BLACK terminal to VOLTMETER(-).");
  text(1150, 25, 100, "ADC (Vc)", plat::TextRight);
  subStepRow(kDrxRowVc1, 50);
  subStepRow(kDrxRowVc1 + 1, 75);
  icSection();
  saveSection();
  dacAdjustment();
  factoryPanel();
}

void hide(int n) { plat::hideControl(n, true); }

} // namespace

bool DRX_BuildWizardWindow() {
  // Must come before any control is made: it restarts the instruction numbers and empties
  // CalFields, so a window opened a second time does not add to the first one's list.
  C = DRX_WizardControlsType{};
  if (plat::openWindow(kDrxWizardWindow, 0, 0, kDrxWizardWidth, kDrxWizardHeight, "Calibrate DRX ADC/DAC",
                       plat::WinTitleBar | plat::WinSystemMenu) == 0) {
    // Nothing has been created yet and the current window is unchanged; DRX_CalibrateWindow tells
    // the user and goes no further.
    return false;
  }
  // New controls go to the window in use, so this precedes the first of them. DRX_WizardClose and
  // a refused DRX_WizardStart switch back to the main window.
  plat::useWindow(kDrxWizardWindow);
  made(plat::createText(plat::Any, 10, 13, 600, 45,
                        "To calibrate DRX725 follow instructions below in numeric sequence. Use DAC ADJUSTMENT "
                        "CONTROLS (bottom-right) to get correct or near readings on DMM (voltmeter/ammeter). Enter "
                        "actual DMM readings."));
  // The left half goes first because the right half's instruction numbers and file fields continue
  // from it.
  leftHalf();
  rightHalf();

  for (const DRX_RowControls& k : C.Rows) {
    hide(k.TargetTick);
    hide(k.CalTick);
  }
  for (const DRX_RunControls& k : C.Runs) {
    hide(k.CalTick);
    hide(k.Clock);
  }
  for (int n : {kDrxEraseTick, kDrxUploadTick, kDrxCreateTick, C.Progress, C.CheckText}) {
    hide(n);
  }
  return true;
}
