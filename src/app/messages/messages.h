// Numbered messages ("Info #0006 Comms Not running..") and the log file.
#pragma once

#include <functional>
#include <string>

// Logs the text and, for "Info"/"Warning"/"Error" texts, shows a box titled
// with the kind and number showing the body.  Callable from any thread.
void ShowMessage(const std::string& text);

// While a hold lives, the boxes of ShowMessage calls made on the same thread
// wait: the text is logged at once and its box is shown when the last hold
// of that thread ends, in order.  For steps during which nobody may wait for
// a person, such as a communication thread held paused.
class MessageBoxHold {
public:
  MessageBoxHold();
  ~MessageBoxHold();
  MessageBoxHold(const MessageBoxHold&) = delete;
  MessageBoxHold& operator=(const MessageBoxHold&) = delete;
};
// Runs `action` (a question to the user, say) when the last hold of this
// thread ends, in order with the boxes held; at once when none stands.
void RunAfterMessageHolds(std::function<void()> action);
// Whether a hold of this thread stands.
bool MessageBoxesHeld();
// Appends "[dd-Mon-yyyy hh:mm:ss] text" + CR LF to log.txt.  When the line
// cannot be written a "Warning #xxxx cannot write to log.txt" box says so,
// once until a line can be written again.  Any thread.
void WriteLog(const std::string& text);
