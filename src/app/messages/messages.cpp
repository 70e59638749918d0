// Numbered messages: every text is logged; "Info", "Warning" and "Error"
// texts are also shown in a box whose title and body are cut from the text.
#include "app/messages/messages.h"

#include <vector>

#include "platform/platform.h"

namespace {

struct MessageKind {
  const char* kind;
  size_t titleLength; // kind, " #" and the four-character number
  unsigned icon;
};

// The cut positions assume "<kind> #nnnn <body>": the body starts one
// character after the title.
constexpr MessageKind kKinds[] = {
    {"Info", 10, plat::MsgIconInfo},
    {"Warning", 13, plat::MsgIconWarning},
    {"Error", 11, plat::MsgIconError},
};

// The holds of this thread and the boxes they keep.
thread_local int t_holds = 0;
thread_local std::vector<std::string> t_heldBoxes;

void ShowBox(const std::string& text) {
  for (const MessageKind& k : kKinds) {
    if (text.rfind(k.kind, 0) != 0) continue;
    const std::string title = text.substr(0, k.titleLength);
    const std::string body = text.size() > k.titleLength + 1 ? text.substr(k.titleLength + 1) : std::string();
    plat::messageBox(title, body, plat::MsgOk | k.icon);
    return;
  }
}

} // namespace

void ShowMessage(const std::string& text) {
  WriteLog(text);
  if (t_holds > 0) {
    t_heldBoxes.push_back(text);
    return;
  }
  ShowBox(text);
}

MessageBoxHold::MessageBoxHold() { ++t_holds; }

MessageBoxHold::~MessageBoxHold() {
  if (--t_holds > 0) {
    return;
  }
  std::vector<std::string> boxes;
  boxes.swap(t_heldBoxes);
  for (const std::string& text : boxes) {
    ShowBox(text);
  }
}
