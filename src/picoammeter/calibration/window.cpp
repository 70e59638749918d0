// The calibration window (1816): its controls and its opening.  Built from
// tables: the source section and the save section row by row, the eight
// ranges from the set-up table.
#include <string>

#include "app/app.h"
#include "app/messages/messages.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/platform.h"

// Lays out the calibration window from top to bottom at fixed pixel positions, fills it with the
// calibration in use and then hands control to the calibration loop. The section builders share
// one step counter, so the order in which they run decides the step numbers the user reads.
// Controls that are addressed later have fixed or computed numbers, and the fill code repeats the
// arithmetic of the readout builder, so the two must change together. The link is tested only
// after the window is built and filled, and without one the window closes again before it is
// marked open.
int JOT_CalCheckText = 0;

namespace {

constexpr int kWindow = 1816;
constexpr int kTickImage = 2282;
// store_check.cpp keeps its own kStoreTick of 380 to show this tick after a verified STORE, so the
// two values must stay equal.
constexpr int kEraseTick = 379, kStoreTick = 380;

// Raised before use, so the first label reads 1. The source section takes 1 to 5, the sixteen
// range rows three each (6 to 53) and the save section 54 to 56.
int g_step = 0; // the next step label's number while building

// The text brings its own leading ". ", which follows the number directly: step 2 becomes "2.
// Press button ->".
void stepLabel(int x, int y, int w, const char* text) {
  ++g_step;
  plat::createText(plat::Any, x, y, w, 20, std::to_string(g_step) + text);
}

void label(int x, int y, int w, const std::string& text, unsigned flags = 0) {
  plat::createText(plat::Any, x, y, w, 20, text, flags);
}

void heading(int y, const char* text, int colour) {
  const int n = plat::createText(plat::Any, 10, y, 1250, 20, text, plat::TextCenter);
  plat::setColor(n, plat::ColorBack, colour);
}

// Ticks start hidden; a step that succeeds has to show its own by number.
void tick(int n, int x, int y) {
  plat::createImageControl(n, x, y, 23, 23, kTickImage);
  plat::hideControl(n, true);
}

void buildSourceSection() {
  heading(13,
          "Source DAC - calibrate/adjust - follow instructions below in numeric sequence. Read "
          "instruction manual for further infomation on calibration.",
          ColourYellow);
  stepLabel(10, 38, 1200,
            ". Connect 'Source' BNC to DVM (DVM- to BNC shield, DVM+ to BNC centre pin). *Output "
            "impedance is 2.7Kohms, 10M impedance DVM will read 39.989V when output is 40.000V");
  stepLabel(10, 63, 100, ". Press button ->");
  plat::createButton(295, 110, 60, 100, 20, "Set Source: +40V");
  tick(350, 210, 55);
  stepLabel(260, 63, 300, ". Adjust to +40.0V*, then press button ->");
  plat::createButton(296, 505, 60, 100, 20, "Cal. +40.0V");
  tick(351, 610, 55);
  static const char* const adjust[] = {"++Course Adj.", "+Course Adj.", "+Fine Adj.",
                                       "-Fine Adj.",    "-Course Adj.", "--Course Adj."};
  // The six buttons take 554 to 559 from left to right, so the order of the texts fixes which
  // number carries which adjustment.
  for (int i = 0; i < 6; ++i) {
    plat::createButton(554 + i, 635 + 100 * i, 60, 100, 20, adjust[i]);
  }
  stepLabel(10, 88, 100, ". Press button ->");
  plat::createButton(297, 110, 85, 100, 20, "Set Source: -40V");
  tick(352, 210, 80);
  stepLabel(260, 88, 300, ". Adjust to -40.0V*, press button ->");
  plat::createButton(298, 505, 85, 100, 20, "Cal. -40.0V");
  tick(353, 610, 80);
}

void buildRangeHeadings() {
  heading(113, "Calibrate ADC ranges", ColourYellow);
  struct Col {
    int x, w;
    const char* text;
    unsigned flags;
  };
  static const Col cols[] = {
      {110, 75, "Range", plat::TextCenter},  {185, 75, "Source", plat::TextCenter},
      {260, 75, "Voltage", 0},               {335, 75, "Resistance", 0},
      {410, 50, "Units", 0},                 {505, 75, "Calculate", plat::TextCenter},
      {835, 75, "Current", 0},               {910, 75, "Units", 0},
      {1060, 100, "Calibrate", plat::TextCenter}, {1160, 75, "ADC Cal", plat::TextCenter},
  };
  for (const Col& c : cols) {
    label(c.x, 138, c.w, c.text, c.flags);
  }
  plat::createButton(2152, 1235, 135, 25, 20, "R");
}

// One row of range r: positive (sign +1, top Y) or negative (sign -1, Y + 25).
void buildRangeRow(int r, int sign) {
  const JOT_CalRangeRow& row = JOT_CalSetupTable[r];
  // A range occupies m to m + 18: the positive row uses m to m + 9 and the negative row m + 10 to
  // m + 18, with m + 5 and m + 14 not created here. Row bases closer together than 19 would make
  // control numbers collide.
  const int m = JOT_CalRowBase(r);
  const int off = sign > 0 ? 0 : 9; // the negative row's numbers are 9 higher
  // Ranges are 50 pixels apart and the two signs 25: range 3 negative lands at 160 + 100 + 25 =
  // 285.
  const int top = 160 + 50 * (r - 1) + (sign > 0 ? 0 : 25);
  const std::string signText = sign > 0 ? "+" : "-";
  stepLabel(10, top + 3, 100, ". Press button ->");
  // The range's name button is 45 high and spans both sign rows, so only the positive pass creates
  // it.
  if (sign > 0) {
    plat::createButton(m, 110, top, 75, 45, row.name);
  }
  plat::createButton(m + 8 + off, 185, top, 75, 20, "Set " + signText + row.voltsText + "V");
  std::string volts = sign > 0 ? "" : "-";
  volts += row.voltsText;
  plat::createEdit(m + 1 + off, 260, top, 75, 20, volts);
  plat::createEdit(m + 2 + off, 335, top, 75, 20, row.resistanceText);
  // The unit texts in the set-up table begin with a blank, so the literal needs one too or the
  // narrow width is never chosen.
  const bool kohms = std::string(row.resistanceUnit) == " Kohms";
  plat::createText(plat::Any, 410, top + 3, kohms ? 45 : 75, 20, row.resistanceUnit);
  // A copyButton of 0 means the range has no such button; ranges 1, 3 and 6 have one.
  if (sign > 0 && row.copyButton != 0) {
    plat::createButton(row.copyButton, 460, top, 25, 20, "C");
  }
  plat::createButton(m + 3 + off, 505, top, 75, 20, "I=V/R");
  // This label is assembled at run time while stepLabel takes a plain character pointer, so the
  // counter is raised by hand. Leaving it out would repeat the previous step's number.
  ++g_step;
  label(590, top + 3, 275,
        std::to_string(g_step) + ". Calculated/measured current (" + signText + row.name + ") ->");
  plat::createEdit(m + 4 + off, 835, top, 75, 20, "");
  label(910, top + 3, 50, row.currentUnit);
  stepLabel(960, top + 3, 100, ". Press button->");
  plat::createButton(m + 6 + off, 1060, top, 100, 20, "Cal. " + signText + row.name);
  plat::createEdit(m + 9 + off, 1160, top, 75, 20, "--", plat::EditReadOnly);
  tick(m + 7 + off, 1235, top - 5);
}

void buildRanges() {
  // Positive comes before negative within each range, which gives range 1 the steps 6 to 8 and
  // then 9 to 11.
  for (int r = 1; r <= 8; ++r) {
    buildRangeRow(r, +1);
    buildRangeRow(r, -1);
    if (r < 8) {
      // A text control one pixel high with a coloured background serves as the dividing line. The
      // first sits at 207, between the row ending at 205 and the next starting at 210; range 8
      // needs none because a heading follows.
      const int n = plat::createText(plat::Any, 10, 207 + 50 * (r - 1), 1225, 1, "");
      plat::setColor(n, plat::ColorBack, ColourGrey);
    }
  }
}

void buildReadouts() {
  heading(563, "Debugging readouts for DAC/ADC", ColourYellow);
  struct Readout {
    const char* text;
    int labelX, labelW, edit, editX, editW;
  };
  static const Readout readouts[] = {
      {"DAC (live): ", 10, 75, 2148, 85, 75},     {"DAC (+40V): ", 160, 75, 2149, 235, 75},
      {"DAC (-40V): ", 310, 75, 2150, 385, 75},   {"Status: ", 485, 75, 2161, 560, 200},
      {"Stability: ", 760, 75, 2160, 835, 75},    {"ADC (live): ", 885, 100, 2158, 985, 75},
      {"ADC (avrgd): ", 1060, 100, 2159, 1160, 75},
  };
  for (const Readout& r : readouts) {
    label(r.labelX, 588, r.labelW, r.text, plat::TextRight);
    plat::createEdit(r.edit, r.editX, 585, r.editW, 20, "--", plat::EditReadOnly);
  }
  label(10, 613, 72, "Range/Unit:");
  label(10, 638, 72, "Current: ");
  label(10, 663, 72, "ADC Value: ");
  // Even k is the positive side and odd k the negative: k = 5 gives range 3, heading "R3-/uA", x =
  // 442 and fields 2121 and 2137. Sixteen columns of 72 end at 1234, just short of the buttons at
  // 1235.
  for (int k = 0; k < 16; ++k) {
    const int r = k / 2 + 1;
    // Skips one character without testing it, so each range's current unit must keep its leading
    // blank.
    const std::string unit = JOT_CalSetupTable[r].currentUnit + 1; // without the blank
    const int x = 82 + 72 * k;
    std::string heading = "R";
    heading += std::to_string(r);
    heading += k % 2 == 0 ? "+/" : "-/";
    heading += unit;
    label(x, 613, 72, heading, plat::TextCenter);
    plat::createEdit(2116 + k, x, 635, 72, 20, "--", plat::EditReadOnly);
    plat::createEdit(2132 + k, x, 660, 72, 20, "--", plat::EditReadOnly);
  }
  plat::createButton(2156, 1235, 635, 25, 20, "C");
  plat::createButton(2157, 1235, 660, 25, 20, "C");
}

void buildSaveSection() {
  heading(688,
          "Save calibrate/adjust results to device. CAUTION!!! Exercise care when using these "
          "functions.",
          ColourRed);
  stepLabel(10, 713, 400, ". Press button to ERASE calibration coefficients in device --->");
  plat::createButton(324, 410, 710, 200, 20, "ERASE Cal. coefficients");
  tick(kEraseTick, 610, 705);
  stepLabel(660, 713, 400, ". Press button to STORE calibration coefficients in device --->");
  plat::createButton(325, 1035, 710, 200, 20, "STORE Cal. coefficients");
  tick(kStoreTick, 1235, 705);
  stepLabel(10, 738, 1000,
            ". Calibration now completed. Close this window.  Allow several minutes when "
            "reconnecting to the device after calibration for back-ground loading of "
            "co-efficients.");
  // The number is assigned by the platform layer, so it is kept in a global for later showing and
  // hiding.
  JOT_CalProgressBar = plat::createProgress(plat::Any, 1035, 735, 200, 20, 0, kJotProgressMax);
  plat::hideControl(JOT_CalProgressBar, true);
  // STORE's read-back shows how far it has got in the bar's place (the bar
  // is hidden while the text shows), out to the window's edge.
  JOT_CalCheckText = plat::createText(plat::Any, 1035, 738, 230, 20, "");
  plat::hideControl(JOT_CalCheckText, true);
}

} // namespace

bool JOT_BuildCalibrationWindow() {
  if (plat::openWindow(kWindow, 0, 0, 1270, 760, "Calibrate JOT ADC/DAC",
                       plat::WinTitleBar | plat::WinSystemMenu) == 0) {
    return false;
  }
  plat::useWindow(kWindow);
  // The counter outlives the window; without this reset a second opening would begin at step 57.
  g_step = 0;
  buildSourceSection();
  buildRangeHeadings();
  buildRanges();
  buildReadouts();
  buildSaveSection();
  return true;
}

// Needs the window's readout fields to exist already, and uses the same k to range and sign
// mapping that created them.
void JOT_FillCalValuesInUse() {
  for (int k = 0; k < 16; ++k) {
    const int r = k / 2 + 1;
    const JOT_RangeCalRecord& cal = JOT_RangeCal[r];
    const bool positive = k % 2 == 0;
    const double cur = positive ? cal.CurPos : cal.CurNeg;
    // The stored current is scaled to the unit in the column heading: on range 1 the factor 1e3
    // turns 0.002 into 2. The ADC value below is shown unscaled.
    plat::setText(2116 + k, JOT_FormatCalValue(cur * JOT_CalSetupTable[r].currentFactor));
    plat::setText(2132 + k, std::to_string(positive ? cal.AdcPos : cal.AdcNeg));
  }
}

void JOT_CalibrationWindow() {
  if (!JOT_BuildCalibrationWindow()) {
    ShowMessage("Error #xxxx ADC CALIBRATE window won't start");
    return;
  }
  JOT_ShownDacRaw = -1;
  JOT_ShownCalDacPos = -1;
  JOT_ShownCalDacNeg = -1;
  // The window works on copies that start from the ±40 V codes in use, so each opening begins from
  // the current calibration rather than from leftovers of the last one.
  JOT_CalDacPos = JOT_DacPos40;
  JOT_CalDacNeg = JOT_DacNeg40;
  JOT_FillCalValuesInUse();
  JOT_LedState = "On";
  JOT_CalState = 0;
  JOT_LastRangeIndex = -1;
  JOT_CalStable = 0; // a tick must rest on a frame taken in this window
  // This return comes before JOT_CalWindowOpen is set, so closing the window is all there is to
  // undo.
  if (LinkRunning.load() == 0) {
    ShowMessage("Info #xxxx No USB detected - Please connect to device and retry");
    plat::closeWindow(kWindow);
    return;
  }
  // The window's captures, ERASE and STORE wait on the instrument's frames.
  JOT_CalWindowOpen = 1;
  JOT_PublishAwaitingReply();
  JOT_CalibrationLoop();
  // The flag stays 1 for the whole run of the loop and is cleared before the second publish,
  // mirroring the set-then-publish order used on entry.
  JOT_CalWindowOpen = 0;
  JOT_PublishAwaitingReply();
}
