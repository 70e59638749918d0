// The log file log.txt: time-stamped lines appended from any thread.
#include <cstdio>
#include <mutex>

#include "app/messages/messages.h"
#include "app/resources/dates.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace {

// Serialises open-append-close of log.txt among the program's threads, so
// that two lines never interleave and neither is lost.
std::mutex logMutex;
// True after a line could not be written, until one can again: the user is
// told once, not at every line of a run in a read-only folder.  Guarded by
// logMutex.
bool logFailing = false;

// "[dd-Mon-yyyy hh:mm:ss] " from the seam's local time.
std::string timeStamp() {
  const plat::LocalTime t = plat::localNow();
  std::string stamp = "[";
  stamp += FormatDateWithMonthName(t);
  stamp += ' ';
  stamp += FormatTime(t);
  stamp += "] ";
  return stamp;
}

} // namespace

void WriteLog(const std::string& text) {
  const std::string line = timeStamp() + text + "\r\n";
  bool tell = false;
  {
    std::lock_guard<std::mutex> lock(logMutex);
    std::FILE* f = std::fopen("log.txt", "ab");
    bool written = false;
    if (f != nullptr) {
      written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
      written = std::fclose(f) == 0 && written;
    }
    tell = !written && !logFailing;
    logFailing = !written;
  }
  // The box is shown outside the lock so that a waiting box never holds up
  // another thread's log line.
  if (tell) plat::messageBox("Warning #xxxx", "cannot write to log.txt", plat::MsgOk | plat::MsgIconWarning);
}
