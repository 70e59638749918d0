// The log file log.txt: time-stamped lines appended from any thread.
#include <cstdio>
#include <mutex>

#include "app/messages/messages.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace {

// Serialises open-append-close of log.txt among the program's threads, so
// that two lines never interleave and neither is lost.
std::mutex logMutex;

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void appendTwoDigits(std::string& out, int v) {
  if (v < 0) v = 0;
  out += char('0' + (v / 10) % 10);
  out += char('0' + v % 10);
}

// "[dd-Mon-yyyy hh:mm:ss] " from the seam's local time, in English whatever
// the locale.
std::string timeStamp() {
  const plat::LocalTime t = plat::localNow();
  std::string s = "[";
  appendTwoDigits(s, t.day);
  s += '-';
  s += (t.month >= 1 && t.month <= 12) ? kMonths[t.month - 1] : "???";
  s += '-';
  int y = t.year < 0 ? 0 : t.year % 10000;
  s += char('0' + y / 1000);
  s += char('0' + (y / 100) % 10);
  appendTwoDigits(s, y % 100);
  s += ' ';
  appendTwoDigits(s, t.hour);
  s += ':';
  appendTwoDigits(s, t.minute);
  s += ':';
  appendTwoDigits(s, t.second);
  s += "] ";
  return s;
}

} // namespace

void WriteLog(const std::string& text) {
  const std::string line = timeStamp() + text + "\r\n";
  bool opened = false;
  {
    std::lock_guard<std::mutex> lock(logMutex);
    if (std::FILE* f = std::fopen("log.txt", "ab")) {
      opened = true;
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  // The box is shown outside the lock so that a waiting box never holds up
  // another thread's log line.
  if (!opened) plat::messageBox("Warning #xxxx", "cannot write to log.txt", plat::MsgOk | plat::MsgIconWarning);
}
