// The curve tracer's link over serial port 224: frame format and finder, the
// receive ring between the communication thread and the GUI, connect and
// disconnect, and the communication thread with its watchdog.
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/messages/messages.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"

DRX_RxRingType DRX_RxRing;
DRX_Record DRX_CurrentRecord;
int64_t DRX_LinkComPort = 0;

namespace {

constexpr int kBaud = 115200;
constexpr int kPortBuffer = 250000;
constexpr std::size_t kReadBlock = 16384;
constexpr int64_t kPollIntervalMs = 250;
constexpr int64_t kWatchdogMs = 2000;
constexpr int kParkMs = 1000;
constexpr int kConnectSettleMs = 100;
// How long a disconnect on the GUI thread waits for the thread to end.  The
// thread leaves its wait at once when woken, so this is only a bound.
constexpr int kThreadEndWaitMs = 1000;

// True on the communication thread: its DRX_StopConnection neither waits for
// itself nor sleeps.
thread_local bool t_onCommThread = false;
// The producer's own: whether its last ring push was refused, so that an
// overrun is logged once, when it begins.
thread_local bool t_overrunLogged = false;

uint16_t be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

int64_t sumField(const uint8_t* b) {
  const uint32_t v = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                     (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return v >= 0x80000000u ? static_cast<int64_t>(v) - 0x100000000LL : static_cast<int64_t>(v);
}

bool frameChecks(const uint8_t* bytes) { return DRX_FrameChecksum(bytes) == be16(bytes + 30); }

// A 16-bit checksum over 30 bytes: two good frames in a row make a new
// alignment trusted.
constexpr FrameFormat kDrxFrameFormat{kDrxFrameBytes, frameChecks, 2};

// Closes port 224 and marks the link down.  Caller holds the transport mutex.
void closeLinkLocked() {
  plat::closeSerialPort(kSerialLinkPort);
  LinkRunning.store(0);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// GUI thread: waits (bounded) for a thread that was asked to end and forgets
// its handle once it has.  True when no thread is left.
bool joinEndedThread() {
  const int handle = CommThreadHandle.load();
  if (handle == 0) {
    return true;
  }
  if (!plat::joinThread(handle, kThreadEndWaitMs)) {
    return false;
  }
  CommThreadHandle.store(0);
  return true;
}

} // namespace

// ---------------------------------------------------------------- frames

uint16_t DRX_FrameChecksum(const uint8_t* bytes) {
  unsigned sum = 0x5555u;
  for (int k = 0; k < 15; ++k) {
    sum += be16(bytes + 2 * k);
  }
  return static_cast<uint16_t>(sum & 0xFFFFu);
}

bool DRX_DecodeFrame(const uint8_t* bytes, DRX_Record& out) {
  if (!frameChecks(bytes)) {
    return false;
  }
  out.Status = be16(bytes);
  out.DataWord = be16(bytes + 2);
  out.Ic = sumField(bytes + 4);
  out.Vc = sumField(bytes + 8);
  out.Vr = sumField(bytes + 12);
  out.Vb = sumField(bytes + 16);
  return true;
}

void DRX_RxReset(DRX_RxStream& rx) { Link_FinderReset(rx); }

void DRX_RxAppend(DRX_RxStream& rx, const uint8_t* data, std::size_t size) { Link_FinderAppend(rx, data, size); }

int DRX_RxNextFrame(DRX_RxStream& rx, DRX_Record& out) {
  const uint8_t* frame = nullptr;
  const int r = Link_FinderNext(rx, kDrxFrameFormat, &frame);
  if (r > 0) {
    DRX_DecodeFrame(frame, out);
  }
  return r;
}

// ---------------------------------------------------------------- receive ring

bool DRX_PublishRecord(const DRX_Record& record) {
  const bool queued = Link_HandOverFrame(DRX_RxRing, record);
  if (!queued && !t_overrunLogged) {
    WriteLog("Curve tracer: receive ring full, frames dropped until the handler catches up");
  }
  t_overrunLogged = !queued;
  return queued;
}

int DRX_TakeRecord() {
  DRX_Record record;
  if (!Link_TakeFrame(DRX_RxRing, record)) {
    return 0;
  }
  DRX_CurrentRecord = record;
  return 1;
}

// ---------------------------------------------------------------- connection

int DRX_StartConnection() {
  LastRxTime.store(plat::msNow());
  // A thread that the watchdog or a vanished port asked to end is finishing
  // its last pass: let it end before looking at what runs.
  if (CommThreadHandle.load() != 0 && CommThreadQuit.load() != 0) {
    joinEndedThread();
  }
  const int handle = CommThreadHandle.load();
  const bool threadRuns = handle != 0 && plat::threadRunning(handle);
  bool portOpen = false;
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    portOpen = plat::isSerialPort(kSerialLinkPort);
  }
  if (LinkRunning.load() != 0 || threadRuns || portOpen) {
    DRX_StopConnection(); // the request toggles
    return 0;
  }
  CommThreadHandle.store(0); // a thread that ended by itself: nothing to join
  CommThreadQuit.store(0);
  CommThreadHandle.store(plat::startThread(DRX_CommThread, 0));

  bool opened = false;
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    if (Link_OpenSerialLink(DRX_ComPort, kBaud, kPortBuffer)) {
      DRX_LinkComPort = DRX_ComPort;
      LastRxTime.store(plat::msNow());
      LinkRunning.store(1);
      opened = true;
    }
  }
  if (opened) {
    DRX_WakeCommThread();
    sleepMs(kConnectSettleMs);
    DRX_OneShotRequests.AfterConnect = 1;
    DRX_RunCommand = "Idle";
    DRX_StartStopCommand = "Off";
    DRX_HvCommand = "On";
    DRX_StepDacCodes[0] = 0;
    DRX_StepDacCodes[1] = 0;
    DRX_WriteRegisters();
    sleepMs(kConnectSettleMs);
    DRX_StatusText = " OK";
  } else {
    ShowMessage("Warning #xxxx USB/COM service unable to start - Please check instrument is connected via USB "
                "and COM port number is correct.");
  }
  LinkIndicatorState = 99;
  return 0;
}

int DRX_StopConnection() {
  CommThreadQuit.store(1);
  if (t_onCommThread) {
    {
      std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
      closeLinkLocked();
    }
    plat::wake(); // the handler shows the link down
    return 0;
  }
  DRX_WakeCommThread();
  joinEndedThread();
  std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
  closeLinkLocked(); // closing twice is harmless: the watchdog may have closed it
  return 0;
}

// ---------------------------------------------------------------- comm thread

void DRX_WakeCommThread() {
  const int handle = CommThreadHandle.load();
  if (handle != 0) {
    plat::wakeThread(handle);
  }
}

int DRX_RxWatchdog() {
  if (LinkRunning.load() == 1 && plat::msNow() > LastRxTime.load() + kWatchdogMs) {
    DRX_StopConnection();
  }
  return 0;
}

int DRX_ReadFrame(DRX_RxStream& rx) {
  static thread_local std::vector<uint8_t> block(kReadBlock);
  int64_t got = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    if (LinkRunning.load() != 1) {
      return 0;
    }
    // One non-blocking read takes whatever waits; a port that is gone
    // (adapter unplugged, peer hung up) reads -1.
    got = plat::readSerial(kSerialLinkPort, block.data(), block.size(), 0);
  }
  if (got < 0) {
    WriteLog("Curve tracer: serial port gone, link closed");
    DRX_StopConnection();
    return 0;
  }
  if (got == 0) {
    return 0;
  }
  DRX_RxAppend(rx, block.data(), static_cast<std::size_t>(got));
  DRX_Record record;
  bool handedOver = false;
  for (int r; (r = DRX_RxNextFrame(rx, record)) != 0;) {
    if (r > 0) {
      DRX_PublishRecord(record);
      handedOver = true;
    }
  }
  if (handedOver) {
    plat::wake();
  }
  return 0;
}

void DRX_CommThread(int64_t) {
  t_onCommThread = true;
  DRX_RxStream rx;
  DRX_RxReset(rx);
  // Whether the last wait saw input (or a hang-up): a wait that only ran to
  // its deadline leaves nothing to read.
  bool input = true;
  while (CommThreadQuit.load() == 0) {
    plat::threadSafePoint();
    if (LinkRunning.load() != 1) {
      // Idle (the port did not open, or is not open yet): park until woken.
      plat::threadWaitWake(kParkMs);
      input = true;
      continue;
    }
    Link_AdvanceCommTick();
    Link_PollStatus(kPollIntervalMs, kTransportSerial);
    DRX_RxWatchdog();
    if (input) {
      DRX_ReadFrame(rx);
    }
    if (LinkRunning.load() != 1 || CommThreadQuit.load() != 0) {
      continue;
    }
    // Wait for input or the next deadline: the poll or the watchdog.
    const int64_t now = plat::msNow();
    const int64_t nextPoll = LastPollTime.load() + kPollIntervalMs;
    const int64_t watchdog = LastRxTime.load() + kWatchdogMs + 1;
    const int64_t wait = std::clamp<int64_t>(std::min(nextPoll, watchdog) - now, 1, kPollIntervalMs);
    input = plat::waitSerial(kSerialLinkPort, static_cast<int>(wait));
  }
  t_onCommThread = false;
}
