// The Help menu's two boxes, one text for every family: "About" (item 146)
// and "Support" (item 149).  Plain message boxes, not logged.  GUI thread.
#pragma once

void ShowAboutBox();
void ShowSupportBox();
