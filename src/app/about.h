// The Help menu's two boxes, one text for every family: "About" (item 146)
// and "Support" (item 149).  Plain message boxes, not logged.  GUI thread.
#pragma once

#include <string>

// The Support box's one line: the maker's web site and support e-mail
// address.
std::string SupportText();

void ShowAboutBox();
void ShowSupportBox();
