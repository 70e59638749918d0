// The demonstration run's report line (see demo_report.h).  Every value read
// here is the GUI thread's own, or atomic.
#include "demo_report.h"

#include <algorithm>

#include "curve_tracer/calibration/drx_cal.h"
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/window.h"
#include "demo_store.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "power_analyser/acquisition/acquisition.h"
#include "power_analyser/application/wel.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"
#include "voltage_reference/huv.h"

namespace {

// Good frames keep coming: the time of the last one has moved on several
// times, the newest within the last two seconds.
bool FramesFlowing() {
  static int64_t last = 0;
  static int moves = 0;
  const int64_t rx = LastRxTime.load();
  if (rx != last) {
    last = rx;
    ++moves;
  }
  return LinkRunning.load() == 1 && moves > 3 && plat::msNow() - rx < 2000;
}

const char* Link() { return LinkRunning.load() == 1 ? "link open" : "link closed"; }

bool Shown(int control) { return control != 0 && plat::isControl(control) && !plat::isHidden(control); }

// A calibration window's store as the window shows it: the progress bar
// while the transfers go out, the read-back's text in the bar's place, the
// tick once the block read back holds what was sent.  The stage names the
// step (the check's stage: which read, or its wait for the block's start);
// the line adds how far it has got.
struct StoreControls {
  const char* name; // "STORE", "UPLOAD"
  int bar, barMax, checkText, tick;
};
void AddStore(const StoreControls& c, DemoReport& r) {
  if (Shown(c.bar)) {
    const int percent = c.barMax > 0 ? plat::getState(c.bar) * 100 / c.barMax : 0;
    r.stage += std::string(", ") + c.name + " sending";
    r.line += std::string(", ") + c.name + " sending, " + std::to_string(percent) + " %";
  }
  if (Shown(c.checkText)) {
    // "Checking word 93 of 256 (read 1 of 2)": the stage is the read;
    // "Checking: waiting for word 0 (read 1 of 2)" is a stage of its own.
    const std::string text = plat::getText(c.checkText);
    const std::size_t read = text.find(" (read ");
    const bool waiting = text.find("waiting") != std::string::npos;
    r.stage += ", " + (waiting || read == std::string::npos ? text : "Checking" + text.substr(read));
    r.line += ", " + text;
  }
  if (Shown(c.tick)) {
    r.stage += std::string(", ") + c.name + " ticked";
    r.line += std::string(", ") + c.name + " ticked";
  }
}

DemoReport Picoammeter() {
  DemoReport r;
  const JOT_RangeInfo& info = JOT_RangeTable[JOT_Range >= 1 && JOT_Range <= 8 ? JOT_Range : 1];
  const bool loaded = JOT_CalState == 14 && JOT_RangeCal[JOT_Range >= 1 && JOT_Range <= 8 ? JOT_Range : 1].CurPos != 0;
  const int64_t frames = FrameCount.load();
  r.stage = std::string("JOT310: ") + Link() + ", ";
  const DemoStoreWindow& calibration = *DemoStoreWindowOf("JOT310");
  if (plat::isWindow(calibration.window)) {
    // Utilities -> Calibrate -> Calibrate DAC/ADC holds the loop: what it
    // shows of its STORE.
    r.stage += "calibration window";
    r.line = r.stage;
    AddStore({"STORE", JOT_CalProgressBar, kJotProgressMax, JOT_CalCheckText, calibration.tick}, r);
  } else if (LinkRunning.load() != 1) {
    // The status text says " USB disconnected", not the loader's tag.
    r.stage = r.line = "JOT310: link closed";
  } else if (loaded) {
    r.stage += "calibrated reading";
    r.line = r.stage + " " + JOT_FormatReadout(JOT_DisplayedCurrent, info.Factor, JOT_DecimalPlaces) + " " +
             info.Unit + " " + JOT_StabilityText;
  } else {
    // The loader's tag as the status text shows it: the text follows the
    // tag with each frame taken, so a box that the loader opens between
    // frames (Warning #0071) holds the tag of the frame before.
    const std::string shown = plat::getText(kJotLinkText);
    const std::size_t at = shown.find_first_not_of(' ');
    r.stage += "loading the coefficients" + (at == std::string::npos ? "" : " " + shown.substr(at));
    r.line = r.stage;
  }
  r.counters = std::to_string(frames) + " frames, record length " + plat::getText(kJotTextRecordLength);
  r.readings = loaded && frames > 0;
  r.uncalibratedFrames = !loaded && frames > 0;
  return r;
}

DemoReport CurveTracer() {
  DemoReport r;
  const int64_t frames = FrameCount.load();
  // The status text and the high-voltage badge as the panel shows them.
  const bool hvOn = plat::testing::shownImage(kDrxHighVoltageImage) == kDrxImageHvOn;
  r.stage = std::string("DRX725: ") + Link() + ", status \"" + plat::getText(kDrxStatusText) + "\", " +
            (hvOn ? "HV on" : "HV enable");
  const bool downloaded = DRX_CalDownloadState == 14;
  if (plat::isWindow(kDrxWizardWindow)) {
    // Utilities -> Calibrate -> Calibrate DAC/ADC holds the loop: what the
    // wizard shows of its UPLOAD.
    r.stage += ", calibration wizard";
    r.line = r.stage;
    AddStore({"UPLOAD", DRX_WizardControls.Progress, kDrxProgressMax, DRX_WizardControls.CheckText, kDrxUploadTick}, r);
  } else {
    // The panel's Live Readings as they read: Vc, Vr, Ic and Vb with their
    // units ("0.000Vc" ...), or "-" four times while the high voltage is off.
    r.line = r.stage + ", Live Readings " + plat::getText(kDrxLiveVc) + ", " + plat::getText(kDrxLiveVr) + ", " +
             plat::getText(kDrxLiveIc) + ", " + plat::getText(kDrxLiveVb);
  }
  r.counters = std::to_string(frames) + " records";
  r.readings = downloaded && frames > 0;
  r.uncalibratedFrames = !downloaded && frames > 0;
  return r;
}

DemoReport VoltageReference() {
  DemoReport r;
  const int64_t frames = FrameCount.load();
  r.stage = std::string("HUV72Z: ") + Link() + (frames == 0 ? ", no frame yet" : "");
  r.line = std::string("HUV72Z: ") + Link();
  r.line += frames == 0 ? std::string(", no frame yet")
                        : ", ADC " + std::to_string(HUV_Frame.Adc()) + ", PWM " + std::to_string(HUV_Frame.Pwm());
  r.counters = std::to_string(frames) + " frames";
  r.readings = frames > 0;
  return r;
}

DemoReport PowerAnalyser() {
  DemoReport r;
  r.stage = r.line = std::string("WEL310: ") + Link();
  for (int slot = 1; slot <= 4; ++slot) {
    const int base = WEL_BoxBase(slot);
    const std::string value = plat::getText(base + kWelBoxValue);
    std::string unit = plat::getText(base + kWelBoxUnit);
    unit.erase(0, unit.find_first_not_of(' '));
    r.line += ", " + plat::getText(base + kWelBoxName) + " " + value + (unit.empty() ? "" : " " + unit);
    if (!value.empty() && value != "-.---" && FramesFlowing()) {
      r.readings = true;
    }
  }
  return r;
}

DemoReport SignatureAnalyser(const std::string& model) {
  DemoReport r;
  int good = 0, bad = 0;
  for (int row = 2; row <= ORM_TestPlan.lastRow(); ++row) {
    const std::string status = ORM_TestPlan.field(row, kOrmFieldStatus);
    good += status == "Good";
    bad += status == "Bad";
  }
  r.stage = model + ": " + Link();
  r.line = r.stage + ", probe " + (ORM_SignatureState == 0 ? "lifted" : "on a pin") + ", record " +
           std::to_string(ORM_CurrentRecord) + ", " + std::to_string(good) + " Good, " + std::to_string(bad) +
           " Bad";
  r.readings = FramesFlowing();
  return r;
}

} // namespace

std::string DemoOpenBox() {
  const std::string title = plat::testing::openMessageBoxTitle();
  if (title.empty()) {
    return "";
  }
  // The title (kind and number) and the first words of the text, on one
  // line: whole words up to about 60 characters.
  constexpr std::size_t kRoom = 60;
  std::string words;
  const std::string text = plat::testing::openMessageBoxText();
  for (std::size_t at = text.find_first_not_of(" \r\n\t"); at != std::string::npos;
       at = text.find_first_not_of(" \r\n\t", at)) {
    const std::size_t end = std::min(text.find_first_of(" \r\n\t", at), text.size());
    if (!words.empty() && words.size() + 1 + (end - at) > kRoom) {
      words += " ...";
      break;
    }
    words += " " + text.substr(at, end - at);
    at = end;
  }
  return "\"" + title + words + "\"";
}

DemoReport DemoReportNow(const std::string& model) {
  DemoReport r = model == "JOT310"   ? Picoammeter()
                 : model == "DRX725" ? CurveTracer()
                 : model == "HUV72Z" ? VoltageReference()
                 : model == "WEL310" ? PowerAnalyser()
                                     : SignatureAnalyser(model);
  if (const std::string box = DemoOpenBox(); !box.empty()) {
    r.stage += ", box " + box;
    r.line += ", box " + box;
  }
  return r;
}

void DemoConnect(const std::string& model) {
  if (LinkRunning.load() == 1) return;
  if (model == "JOT310") JOT_StartConnection();
  else if (model == "DRX725") DRX_StartConnection();
  else if (model == "HUV72Z") HUV_StartConnection();
  else if (model == "WEL310") WEL_StartConnection();
  else ORM_StartConnection();
}
