// The calibration window and the measurement display configuration window
// are not part of this build yet: their menu items say so.
#include "power_analyser/application/wel.h"

#include "platform/platform.h"

namespace {

void NotYet(const std::string& title) {
  plat::messageBox(title, title + ": this window is not part of this build yet.", plat::MsgOk | plat::MsgIconInfo);
}

} // namespace

void WEL_CalibrationWindow() { NotYet("WEL calibration"); }

void WEL_MeasurementDisplayConfigWindow() { NotYet("Measurement Display Configuration"); }
