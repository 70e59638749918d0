// The signature analyser's link: the descriptor check, connecting and
// disconnecting, and the communication thread with its watchdog and frame
// reader.  Driver calls run under the transport mutex one call (or one
// frame) at a time; messages are shown only after it is released, and the
// communication thread posts its texts and boxes to the GUI thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/layout.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "signature_analyser/station/orm.h"

namespace {

const char* const kMsgCannotStart =
    "Warning #0061 USB service unable to start - please check instrument is connected via USB.";
const char* const kMsgWrongMaker = "Error #0059 USB descriptor incorrect.";
const char* const kMsgWrongModel =
    "Error #0060 USB descriptor incorrect, make sure you have the correct instrument selected.";
const char* const kMsgNotRunning = "Error #0062 USB service not running - so unable to shutdown device properly";

constexpr uint32_t kFlushBlock = 16384;
constexpr int64_t kRegisterControl = 1;
constexpr int64_t kBitStream = 2; // register 1 bit 1, set at connection
// Bytes the line carries per millisecond at 250,000 baud, 8N1.
constexpr int64_t kBytesPerMs = 25;

// How the communication thread waits after a read, and the bytes of a
// partial frame left queued.
enum class After { Input, PartialFrame, Failure };
struct ReadResult {
  After after = After::Input;
  uint32_t left = 0;
};

// Notices of the communication thread for the GUI thread: the text of a bad
// frame for control 247 and the box of a stop that found no link.  Kept
// here under a lock and shown by ORM_ShowLinkNotices on the GUI thread's
// next pass (the thread wakes the main loop); the thread never waits.
std::mutex g_noticeMutex;
std::string g_noticeText;        // "" none
bool g_noticeNotRunning = false; // Error #0062 to show
std::atomic<bool> g_noticePending{false};

void showLinkText(const std::string& text) {
  if (plat::onGuiThread()) {
    if (plat::isControl(kOrmLinkText)) {
      plat::setText(kOrmLinkText, text);
    }
    return;
  }
  std::lock_guard<std::mutex> lk(g_noticeMutex);
  g_noticeText = text;
  g_noticePending.store(true);
}

void showNotRunning() {
  if (plat::onGuiThread()) {
    ShowMessage(kMsgNotRunning);
    return;
  }
  {
    std::lock_guard<std::mutex> lk(g_noticeMutex);
    g_noticeNotRunning = true;
    g_noticePending.store(true);
  }
  plat::wake();
}

// Waits ms on the GUI thread, painting and keeping events for later.
void connectWait(int ms) { plat::delayKeepingEvents(ms); }

// Reads and throws away the bytes queued at one status query, all of them
// or only the whole frames at their front.  The caller holds the transport
// mutex.
void discardQueued(bool wholeFramesOnly) {
  uint32_t queued = 0;
  if (Link_FtGetStatus(&queued, nullptr, nullptr) != 0) {
    return;
  }
  if (wholeFramesOnly) {
    queued -= queued % kOrmFrameBytes;
  }
  std::vector<uint8_t> block(kFlushBlock);
  while (queued > 0) {
    const uint32_t want = std::min(queued, kFlushBlock);
    uint32_t got = 0;
    if (Link_FtRead(block.data(), want, &got) != 0 || got == 0) {
      return;
    }
    queued -= std::min(queued, got);
  }
}

void flushReceiveQueue() {
  std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
  discardQueued(false);
}

enum class Stop { Closed, NotRunning, Renewed };

// The test and the close see the same link (Link_CloseUsbIf).  The watchdog
// leaves a link alone that a connection (or a frame) renewed since it looked.
Stop closeLink(bool byWatchdog) {
  bool renewed = false;
  const bool closed = Link_CloseUsbIf([&renewed, byWatchdog] {
    const int64_t now = plat::msNow();
    renewed = byWatchdog && now - LastRxTime.load() <= kOrmWatchdogMs;
    return !renewed;
  });
  return closed ? Stop::Closed : renewed ? Stop::Renewed : Stop::NotRunning;
}

int stopConnection(bool byWatchdog) {
  const Stop stop = closeLink(byWatchdog);
  // A link the watchdog found renewed stays open: no stop happened.
  if (stop != Stop::Renewed) {
    WriteLog("ORM_StopConnection()");
  }
  switch (stop) {
    case Stop::Closed:
      ScopeBackgroundDirty.store(1);
      plat::wake();
      break;
    case Stop::NotRunning:
      showNotRunning();
      break;
    case Stop::Renewed:
      break;
  }
  return 0;
}

// The frame reader: every complete frame queued at one status query.  Tells
// the communication thread how to wait next.
ReadResult receiveFrames() {
  if (LinkRunning.load() != 1) {
    return {};
  }
  uint8_t bytes[kOrmFrameBytes];
  bool published = false;
  ReadResult result;
  {
    std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
    uint32_t queued = 0;
    if (LinkRunning.load() != 1) {
      return {};
    }
    // A failed status query counts as an empty queue.
    if (Link_FtGetStatus(&queued, nullptr, nullptr) != 0) {
      return {After::Failure, 0};
    }
    while (queued >= kOrmFrameBytes) {
      uint32_t got = 0;
      if (Link_FtRead(bytes, kOrmFrameBytes, &got) != 0 || got != kOrmFrameBytes) {
        // Nothing decoded: the last good frame is never replayed as live.
        ORM_PublishFailedRead();
        return {After::Failure, 0};
      }
      queued -= kOrmFrameBytes;
      ORM_Frame frame;
      const bool good = ORM_DecodeFrame(bytes, frame);
      ORM_PublishFrame(frame, good);
      published = true;
      if (!good) {
        showLinkText(ORM_UsbErrorText(frame.Checksum));
      }
    }
    if (queued > 0) {
      result = {After::PartialFrame, queued};
    }
  }
  if (published) {
    plat::wake();
  }
  return result;
}

} // namespace

int ORM_CheckDescriptor(const std::string& model, const UsbDescriptorText& texts) {
  auto startsWith = [](const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; };
  if (!startsWith(texts.manufacturer, "Vantorix")) {
    return 59;
  }
  std::vector<std::string> accepted;
  if (model == "ORM310" || model == "ORM311B") {
    accepted = {model, "Vantorix " + model};
  } else if (model == "ORM420" || model == "ORM460") {
    accepted = {"Vantorix " + model};
  }
  for (const std::string& a : accepted) {
    if (startsWith(texts.product, a)) {
      return 0;
    }
  }
  return 60;
}

int ORM_StartConnection() {
  // The boxes of the connect (the calibration copy's among them) are shown
  // once it has finished and frames come: the communication thread's
  // watchdog is fed however long a box stays up.
  MessageBoxHold boxesAfterConnect;
  WriteLog("ORM_StartConnection()");
  Link_OpenUsb(kOrmBaud);
  if (LinkRunning.load() != 1) {
    ShowMessage(kMsgCannotStart);
    return 0;
  }
  Link_ReadEeprom();
  const int check = ORM_CheckDescriptor(activeinstrument, ReadUsbDescriptorText());
  if (check != 0) {
    ShowMessage(check == 59 ? kMsgWrongMaker : kMsgWrongModel);
    ORM_StopConnection();
    return 0;
  }
  RegisterImage[kRegisterControl] |= kBitStream;
  Link_WriteRegisters(kRegisterControl, 1, kTransportD2xx);
  connectWait(50);
  flushReceiveQueue();
  connectWait(50);
  ORM_LoadCalibration();
  ORM_GenVoltage = 400;
  ORM_SendGeneratorSettings();
  connectWait(250);
  ORM_GenVoltage = 200;
  ORM_SendGeneratorSettings();
  connectWait(250);
  SettingsSendPending = 1;
  return 0;
}

int ORM_StopConnection() { return stopConnection(false); }

void ORM_ShowLinkNotices() {
  if (!g_noticePending.exchange(false)) {
    return;
  }
  std::string text;
  bool notRunning = false;
  {
    std::lock_guard<std::mutex> lk(g_noticeMutex);
    text.swap(g_noticeText);
    notRunning = g_noticeNotRunning;
    g_noticeNotRunning = false;
  }
  if (!text.empty()) {
    showLinkText(text);
  }
  if (notRunning) {
    ShowMessage(kMsgNotRunning);
  }
}

void ORM_DropWaitingFrames() {
  // Under the transport mutex: the reader publishes only while it holds it,
  // so no frame read before the drop can be published after it.
  std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
  if (LinkRunning.load() == 1) {
    discardQueued(true);
  }
  ORM_PublishFailedRead(); // clears FrameValid under the frame's own lock
}

namespace {
// The watchdog judged as of `asOf`, the time the thread last looked at the
// driver's queue: a thread held off the processor after that look never
// counts the time as silence.
void watchdogAsOf(int64_t asOf) {
  if (LinkRunning.load() == 1 && asOf - LastRxTime.load() > kOrmWatchdogMs) {
    stopConnection(true);
  }
}
} // namespace

int ORM_LinkWatchdog() {
  watchdogAsOf(plat::msNow());
  return 0;
}

int ORM_ReceiveFrames() {
  receiveFrames();
  return 0;
}

void ORM_CommThread(int64_t) {
  // A partial frame that does not grow (an instrument that stopped in the
  // middle of one) is looked at less and less often, up to the deadlines.
  uint32_t lastLeft = 0;
  int64_t partialWaitMs = 1;
  while (CommThreadQuit.load() == 0) {
    plat::threadSafePoint();
    Link_PollStatus(kOrmPollMs, kTransportD2xx);
    // Read first, then judge: a thread held off the processor past the
    // watchdog's time (a loaded machine) takes the frames that came
    // meanwhile, and they renew the link.
    const int64_t lookedAt = plat::msNow();
    const ReadResult read = receiveFrames();
    watchdogAsOf(lookedAt);
    const int64_t now = plat::msNow();
    if (LinkRunning.load() != 1) {
      Link_FtWaitInput(now + 1000); // parks until the link opens (or a wake)
      continue;
    }
    const int64_t next = std::min(LastPollTime.load() + kOrmPollMs, LastRxTime.load() + kOrmWatchdogMs + 1);
    const int64_t untilNext = std::max<int64_t>(1, next - now);
    switch (read.after) {
      case After::Input:
        lastLeft = 0;
        Link_FtWaitInput(next);
        break;
      case After::PartialFrame: {
        // The rest of the frame is on its way: wait about as long as the line
        // takes to bring it rather than waking on every byte.
        const int64_t missing = kOrmFrameBytes - static_cast<int64_t>(read.left);
        partialWaitMs = read.left == lastLeft ? partialWaitMs * 2 : (missing + kBytesPerMs - 1) / kBytesPerMs;
        partialWaitMs = std::clamp<int64_t>(partialWaitMs, 1, untilNext);
        lastLeft = read.left;
        plat::threadWaitWake(static_cast<int>(partialWaitMs));
        break;
      }
      case After::Failure:
        // A failing device: try again after a frame's time on the line.
        lastLeft = 0;
        plat::threadWaitWake(static_cast<int>(std::min<int64_t>(untilNext, kOrmFrameBytes / kBytesPerMs + 1)));
        break;
    }
  }
}
