// The link indicator: image control 246, the Connect/Disconnect marks of
// menu 30 and text control 247 follow LinkRunning.  GUI thread.
#include "link/link.h"

#include "platform/platform.h"

namespace {
constexpr int kIndicatorImageControl = 246;
constexpr int kIndicatorText = 247;
constexpr int kMenuBar = 30;
constexpr int kItemConnect = 225;
constexpr int kItemDisconnect = 226;
constexpr int kImageConnected = 2221;
constexpr int kImageNotConnected = 2222;
} // namespace

int Link_UpdateIndicator() {
  int running = LinkRunning.load();
  // LinkIndicatorState is the value last drawn; it starts at 1, so a link still closed (0) is
  // drawn on the first call.
  if (running == LinkIndicatorState) {
    return 0;
  }
  // Stored before the control checks, so a control absent now is not drawn until LinkRunning
  // changes or a redraw is forced.
  LinkIndicatorState = running;
  bool open = running == 1;
  if (plat::isControl(kIndicatorImageControl)) {
    plat::setControlImage(kIndicatorImageControl, open ? kImageConnected : kImageNotConnected);
  }
  if (plat::isMenu(kMenuBar)) {
    plat::setMenuCheck(kMenuBar, kItemConnect, open);
    plat::setMenuCheck(kMenuBar, kItemDisconnect, !open);
  }
  // Only a closed link writes this text; on opening, the old text stays.
  if (!open && plat::isControl(kIndicatorText)) {
    plat::setText(kIndicatorText, " USB disconnected");
  }
  return 0;
}
