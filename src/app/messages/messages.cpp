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

// The holds of this thread and the boxes (and questions) they keep.
thread_local int t_holds = 0;
thread_local std::vector<std::function<void()>> t_held;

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
    t_held.push_back([text] { ShowBox(text); });
    return;
  }
  ShowBox(text);
}

bool MessageBoxesHeld() { return t_holds > 0; }

void RunAfterMessageHolds(std::function<void()> action) {
  if (t_holds > 0) {
    t_held.push_back(std::move(action));
    return;
  }
  action();
}

MessageBoxHold::MessageBoxHold() { ++t_holds; }

MessageBoxHold::~MessageBoxHold() {
  if (--t_holds > 0) {
    return;
  }
  // An action may show more boxes: they are shown at once (no hold stands).
  std::vector<std::function<void()>> held;
  held.swap(t_held);
  for (const auto& action : held) {
    action();
  }
}
