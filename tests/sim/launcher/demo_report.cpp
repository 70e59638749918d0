// The demonstration run's report line (see demo_report.h).  Every value read
// here is the GUI thread's own, or atomic.
#include "demo_report.h"

#include <charconv>

#include "curve_tracer/tracer/drx.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "power_analyser/acquisition/acquisition.h"
#include "power_analyser/application/wel.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"
#include "voltage_reference/huv.h"

namespace {

// `value` with `decimals` decimals, as the window writes a reading: rounded
// to the nearest, without a sign on a zero, whatever the locale.
std::string Fixed(double value, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string text(buf, r.ec == std::errc() ? r.ptr : buf);
  if (text.starts_with("-") && text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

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

DemoReport Picoammeter() {
  DemoReport r;
  const JOT_RangeInfo& info = JOT_RangeTable[JOT_Range >= 1 && JOT_Range <= 8 ? JOT_Range : 1];
  const bool loaded = JOT_CalState == 14 && JOT_RangeCal[JOT_Range >= 1 && JOT_Range <= 8 ? JOT_Range : 1].CurPos != 0;
  const int64_t frames = FrameCount.load();
  r.line = std::string("JOT310: ") + Link() + ", ";
  if (loaded) {
    r.line += "calibrated reading " + JOT_FormatReadout(JOT_DisplayedCurrent, info.Factor, JOT_DecimalPlaces) + " " +
              info.Unit + " " + JOT_StabilityText;
  } else {
    r.line += "loading the coefficients" + JOT_CalStatus;
  }
  r.counters = std::to_string(frames) + " frames, record length " + plat::getText(kJotTextRecordLength);
  r.readings = loaded && frames > 0;
  return r;
}

DemoReport CurveTracer() {
  DemoReport r;
  const int64_t frames = FrameCount.load();
  r.line = std::string("DRX725: ") + Link() + ", status \"" + DRX_StatusText + "\", HV " +
           (DRX_HvState == 3 ? "on" : "off");
  const bool downloaded = DRX_CalDownloadState == 14;
  if (downloaded) {
    // The live readings' precision: volts and milliamperes to three decimals.
    const DRX_Values& latest = DRX_Readings.Latest;
    r.line += ", calibrated Vc " + Fixed(latest.Vc, 3) + " V, Ic " + Fixed(latest.Ic * 1000, 3) + " mA, Vb " +
              Fixed(latest.Vb, 3) + " V";
  } else {
    r.line += ", downloading the calibration";
  }
  r.counters = std::to_string(frames) + " records";
  r.readings = downloaded && frames > 0;
  return r;
}

DemoReport VoltageReference() {
  DemoReport r;
  const int64_t frames = FrameCount.load();
  r.line = std::string("HUV72Z: ") + Link();
  r.line += frames == 0 ? std::string(", no frame yet")
                        : ", ADC " + std::to_string(HUV_Frame.Adc()) + ", PWM " + std::to_string(HUV_Frame.Pwm());
  r.counters = std::to_string(frames) + " frames";
  r.readings = frames > 0;
  return r;
}

DemoReport PowerAnalyser() {
  DemoReport r;
  r.line = std::string("WEL310: ") + Link();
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
  r.line = model + ": " + Link() + ", probe " + (ORM_SignatureState == 0 ? "lifted" : "on a pin") + ", record " +
           std::to_string(ORM_CurrentRecord) + ", " + std::to_string(good) + " Good, " + std::to_string(bad) +
           " Bad";
  r.readings = FramesFlowing();
  return r;
}

} // namespace

DemoReport DemoReportNow(const std::string& model) {
  if (model == "JOT310") return Picoammeter();
  if (model == "DRX725") return CurveTracer();
  if (model == "HUV72Z") return VoltageReference();
  if (model == "WEL310") return PowerAnalyser();
  return SignatureAnalyser(model);
}

void DemoConnect(const std::string& model) {
  if (LinkRunning.load() == 1) return;
  if (model == "JOT310") JOT_StartConnection();
  else if (model == "DRX725") DRX_StartConnection();
  else if (model == "HUV72Z") HUV_StartConnection();
  else if (model == "WEL310") WEL_StartConnection();
  else ORM_StartConnection();
}
