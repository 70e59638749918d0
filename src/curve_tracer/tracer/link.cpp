// The curve tracer's link over serial port 224: frame format and finder, the
// receive ring between the communication thread and the GUI, connect and
// disconnect, and the communication thread with its watchdog.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/messages/messages.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "curve_tracer/tracer/drx.h"
#include "link/link.h"
#include "link/serial_loop.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"

DRX_RxRingType DRX_RxRing;
DRX_Record DRX_CurrentRecord;
int64_t DRX_LinkComPort = 0;
int DRX_WizardOpen = 0;

namespace {

constexpr int kConnectSettleMs = 100;
// How long a disconnect on the GUI thread waits for the thread to end.  The
// thread leaves its wait at once when woken, so this is only a bound.
constexpr int kThreadEndWaitMs = 1000;

// The producer's own record of refused ring pushes: the first refusal of an
// overrun is logged, then the frames dropped since, at most once every
// kOverrunLogMs (the last count once the handler has caught up).  An
// overrun ends kOverrunLogMs after its last line with nothing dropped since.
constexpr int64_t kOverrunLogMs = 5000;
struct Overruns {
  int64_t loggedAt = -1; // no overrun under way
  int64_t dropped = 0;   // frames dropped since the last line
};
thread_local Overruns t_overruns;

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

// The thread ends with the link it closes itself (watchdog, vanished port):
// the next connect request starts a new one.
void endThread() { CommThreadQuit.store(1); }

// Whether the program waits on the instrument, as the GUI thread last
// published it (DRX_PublishAwaitingReply).
std::atomic<bool> g_awaitingReply{false};

// 115,200 8N1 with a large buffer for sweeps; the status poll every 250 ms,
// the watchdog at 2000 ms.
constexpr SerialLoop kDrxLoop{.baud = 115200,
                              .bufferSize = 250000,
                              .format = kDrxFrameFormat,
                              .handOver = Link_HandOverDecoded<DRX_Record, DRX_DecodeFrame, DRX_PublishRecord>,
                              .pollIntervalMs = 250,
                              .watchdogMs = 2000,
                              .portGoneLog = "Curve tracer: serial port gone, link closed",
                              .linkLost = endThread,
                              .awaitingReply = DRX_AwaitingReply};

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

int DRX_RxNextFrame(DRX_RxStream& rx, DRX_Record& out) {
  return Link_FinderNextRecord(rx, kDrxFrameFormat, out, DRX_DecodeFrame);
}

// ---------------------------------------------------------------- receive ring

bool DRX_PublishRecord(const DRX_Record& record) {
  const bool queued = Link_HandOverFrame(DRX_RxRing, record);
  Overruns& o = t_overruns;
  if (queued && o.loggedAt < 0) {
    return true;
  }
  const int64_t now = plat::msNow();
  if (!queued && o.loggedAt < 0) {
    WriteLog("Curve tracer: receive ring full, frames dropped until the handler catches up");
    o = {now, 0};
    return false;
  }
  o.dropped += queued ? 0 : 1;
  if (now - o.loggedAt >= kOverrunLogMs) {
    if (o.dropped > 0) {
      WriteLog("Curve tracer: receive ring full: " + std::to_string(o.dropped) + " more frames dropped in the last " +
               std::to_string((now - o.loggedAt) / 1000) + " s");
      o = {now, 0};
    } else {
      o = {}; // the overrun is over
    }
  }
  return queued;
}

int DRX_TakeRecord() {
  return Link_TakeFrameInto(DRX_RxRing, [](const DRX_Record& record) { DRX_CurrentRecord = record; }) ? 1 : 0;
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
  // The instrument on the port may be another one than before: its block is
  // downloaded and judged afresh by a download of its own, and until then
  // the file is not known to be its own.  Meanwhile the file is in force,
  // never the connection before's calibration.
  DRX_StartCalDownload();
  CommThreadHandle.store(0); // a thread that ended by itself: nothing to join
  CommThreadQuit.store(0);
  CommThreadHandle.store(plat::startThread(DRX_CommThread, 0));

  if (Link_ConnectSerial(kDrxLoop, DRX_ComPort)) {
    DRX_LinkComPort = DRX_ComPort;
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

int DRX_RxWatchdog() { return Link_SerialWatchdog(kDrxLoop, plat::msNow()); }

int DRX_ReadFrame(DRX_RxStream& rx) { return Link_SerialReadFrames(kDrxLoop, rx); }

void DRX_CommThread(int64_t) { Link_RunSerialLoop(kDrxLoop); }

const SerialLoop& DRX_SerialLoop() { return kDrxLoop; }

// ---------------------------------------------------------------- waiting on the instrument

bool DRX_WaitsOnInstrument() {
  return DRX_SweepState != 0 || DRX_StartRequest == 1 // a sweep runs or is about to
         || DRX_WizardOpen == 1                      // the calibration wizard (autocal, ERASE, UPLOAD)
         || DRX_UploadReadBackRunning.load() == 1;   // UPLOAD's read-back of the block it sent
}

void DRX_PublishAwaitingReply() {
  Link_PublishAwaitingReply(g_awaitingReply, DRX_WaitsOnInstrument(), DRX_WakeCommThread);
}

bool DRX_AwaitingReply() { return g_awaitingReply.load(); }
