// The factory panel's steps of a pass, until the bench multimeter, the relay
// fixture and the factory sequence are part of the program: their controls
// are in the window, but neither a Connect, Measure, relay, Prep nor Go
// press acts (Go acts only with both instruments connected, and none can be
// connected yet).  The operator types the multimeter's readings into the
// DMM fields.
#include "curve_tracer/calibration/drx_cal.h"
#include "platform/platform.h"

void DRX_AutocalSequencerStep() {}

void DRX_BenchEquipmentStep() {}

void DRX_AutocalStop() {
  if (DRX_Wizard.AutocalStep != 0) {
    DRX_Wizard.AutocalStep = 0;
    plat::setText(DRX_WizardControls.Go, "Go!");
  }
}
