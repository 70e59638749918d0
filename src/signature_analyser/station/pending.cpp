// What the window's controls and mouse clicks do is built next; until then
// a control's action is only logged and a click is only taken, so that the
// handler's bands can be seen calling them.
#include "app/app.h"
#include "signature_analyser/station/window.h"

std::vector<int> ORM_GadgetCalls;

void ORM_HandleGadget(int control) { ORM_GadgetCalls.push_back(control); }

void ORM_ClickBand() {
  LeftClickPending = 0;
  RightClickPending = 0;
}
