// The one rule by which every child window of the program ends.
//
// A child window (colours, COM ports, the families' calibration and set-up
// windows) runs its own event loop over the program's one event queue.  An
// event ends it when it is
//  - a close request, from whichever window it came, or
//  - the child's own deactivation that leaves another window of the program,
//    or another application (no window of the program active), in front.
// A box or chooser of the program's own in front does not end it: one shown
// on the GUI thread raises no deactivation at all (the platform holds it
// back and then gives activation back to the child, also to one that shows
// the box as it opens), and one a worker thread raised is found active
// here.  GUI thread.
#pragma once

#include "platform/platform.h"

bool ChildWindowEnds(int window, const plat::Event& ev);
