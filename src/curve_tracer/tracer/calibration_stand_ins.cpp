// What the Utilities menu's offset calibration item opens until the curve
// tracer's offset calibration is part of the program: a box that says so.
#include "curve_tracer/tracer/drx.h"

#include "platform/platform.h"

void DRX_OffsetCalWindow() {
  plat::messageBox("Calibrate Offset/Parasitics", "The offset calibration is not part of this build yet.",
                   plat::MsgOk | plat::MsgIconInfo);
}
