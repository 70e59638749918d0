/*
 * Decides from one event, plus the platform's current window state, whether a child window's loop
 * ends.
 */
#include "app/child_window.h"

bool ChildWindowEnds(int window, const plat::Event& ev) {
  if (ev.kind == plat::EventClose) {
    return true;
  }
  return ev.kind == plat::EventDeactivated && ev.window == window && plat::activeWindow() != window &&
         !plat::dialogActive();
}
