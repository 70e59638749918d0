// The Help menu's "About" and "Support" boxes.
#include "app/about.h"

#include "app/maker.h"
#include "platform/platform.h"

// The two string_view constants are converted to std::string before joining; kMakerSupportEmail is
// already a NUL-terminated C string and is appended as it is.
std::string SupportText() {
  return std::string(kMakerName) + " support: web site " + std::string(kMakerSiteHost) + ", e-mail " +
         kMakerSupportEmail + " (please quote the model and the VELK version).";
}

void ShowAboutBox() {
  plat::messageBox("About", "VELK - Vantorix Instrument Control, for the maker's USB bench instruments.",
                   plat::MsgOk | plat::MsgIconInfo);
}

void ShowSupportBox() { plat::messageBox("Support", SupportText(), plat::MsgOk | plat::MsgIconInfo); }
