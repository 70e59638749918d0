// What the Utilities menu's calibration items open until the curve tracer's
// calibration tools are part of the program: a box that says so.
#include "curve_tracer/tracer/drx.h"

#include "platform/platform.h"

void DRX_CalibrateWindow() {
  plat::messageBox("Calibrate DAC/ADC", "The calibration wizard is not part of this build yet.",
                   plat::MsgOk | plat::MsgIconInfo);
}

void DRX_OffsetCalWindow() {
  plat::messageBox("Calibrate Offset/Parasitics", "The offset calibration is not part of this build yet.",
                   plat::MsgOk | plat::MsgIconInfo);
}
