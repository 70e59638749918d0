// The Help menu's "About" and "Support" boxes.
#include "app/about.h"

#include "platform/platform.h"

void ShowAboutBox() {
  plat::messageBox("About", "VELK - Vantorix Instrument Control, for the maker's USB bench instruments.",
                   plat::MsgOk | plat::MsgIconInfo);
}

void ShowSupportBox() {
  plat::messageBox("Support",
                   "For support, contact the instrument's maker through its web site, quoting the model and the "
                   "VELK version.",
                   plat::MsgOk | plat::MsgIconInfo);
}
