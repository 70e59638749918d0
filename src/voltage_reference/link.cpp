// The voltage reference's link over serial port 224: frame finding, the
// frame queue between the communication thread and the GUI, connect and
// disconnect, and the communication thread with its reader and watchdog.
#include <mutex>
#include <vector>

#include "app/messages/messages.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "voltage_reference/huv.h"

HUV_FrameQueueType HUV_FrameQueue;
HUV_FrameFields HUV_Frame;
int64_t HUV_LinkComPort = 0;

namespace {

constexpr int kBaud = 9600;
constexpr int kPortBuffer = 16384;
// Longest wait on the port or, with the link closed, in the park: the
// instrument sends unasked and the watchdog acts on nothing, so the thread
// has no deadline of its own; a connect or a pause wakes it at once.
constexpr int kWaitMs = 1000;

// Raised at every open, so that the reader drops the bytes of an earlier link.
std::atomic<uint64_t> g_linkGeneration{0};

bool frameChecks(const uint8_t* bytes) { return HUV_FrameChecksum(bytes) == bytes[kHuvFrameBytes - 1]; }
// No start marker and an 8-bit sum: a new alignment needs two good frames in
// a row (a random window passes the sum once in 256, and a false frame would
// put a wrong byte into the EEPROM mirror).
constexpr FrameFormat kHuvFrameFormat{kHuvFrameBytes, frameChecks, 2};

} // namespace

// ---------------------------------------------------------------- frame finder

void HUV_RxReset(HUV_RxStream& rx) { Link_FinderReset(rx); }

void HUV_RxAppend(HUV_RxStream& rx, const uint8_t* data, std::size_t size) { Link_FinderAppend(rx, data, size); }

int HUV_RxNextFrame(HUV_RxStream& rx, HUV_FrameBytes& out) {
  const uint8_t* frame = nullptr;
  const int r = Link_FinderNext(rx, kHuvFrameFormat, &frame);
  if (r > 0) {
    std::copy(frame, frame + kHuvFrameBytes, out.begin());
  }
  return r;
}

// ---------------------------------------------------------------- frame queue

bool HUV_PublishFrame(const HUV_FrameBytes& frame) { return Link_HandOverFrame(HUV_FrameQueue, frame); }

void HUV_DropWaitingFrames() {
  Link_QueueClear(HUV_FrameQueue);
  FrameValid.store(0);
}

bool HUV_TakeFrame() {
  HUV_FrameBytes bytes;
  if (!Link_TakeFrame(HUV_FrameQueue, bytes)) {
    return false;
  }
  HUV_DecodeFrame(bytes.data(), HUV_Frame); // checked by the finder already
  return true;
}

// ---------------------------------------------------------------- connection

int HUV_StartConnection() {
  LastRxTime.store(plat::msNow());
  if (LinkRunning.load() == 1) {
    return 0;
  }
  bool opened = false;
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    if (Link_OpenSerialLink(HUV_ComPortNumber, kBaud, kPortBuffer)) {
      g_linkGeneration.fetch_add(1);
      HUV_LinkComPort = HUV_ComPortNumber;
      LinkRunning.store(1);
      opened = true;
    }
  }
  if (!opened) {
    ShowMessage("Warning #xxxx USB service unable to start - Please check instrument is connected via USB and COM "
                "port number is correct.");
    return 0;
  }
  HUV_WakeCommThread();
  return 0;
}

int HUV_StopConnection() {
  bool closed = false;
  {
    // The reader may have found the port gone meanwhile: closing is then
    // skipped, and closing twice would be harmless anyway.
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    if (LinkRunning.load() == 1) {
      plat::closeSerialPort(kSerialLinkPort);
      LinkRunning.store(0);
      closed = true;
    }
  }
  if (!closed) {
    ShowMessage("Error #xxxx USB service not running - so unable to shutdown device properly");
  }
  return 0;
}

// ---------------------------------------------------------------- comm thread

void HUV_WakeCommThread() { Link_WakeCommThread(); }

int HUV_RxWatchdog() { return 0; }

int HUV_ReadFrame(HUV_RxStream& rx) {
  static thread_local std::vector<uint8_t> block(kPortBuffer);
  static thread_local uint64_t generation = 0;
  int64_t got = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    if (LinkRunning.load() != 1) {
      return 0;
    }
    if (generation != g_linkGeneration.load()) {
      // A new link: nothing of the old stream belongs to its frames.
      generation = g_linkGeneration.load();
      HUV_RxReset(rx);
    }
    // One non-blocking read takes whatever waits; a port that is gone reads -1.
    got = plat::readSerial(kSerialLinkPort, block.data(), block.size(), 0);
    if (got < 0) {
      plat::closeSerialPort(kSerialLinkPort);
      LinkRunning.store(0);
      WriteLog("HUV72Z link closed: the COM port is gone");
    }
  }
  if (got < 0) {
    plat::wake(); // the indicator shows the closed link
    return 0;
  }
  if (got == 0) {
    return 0;
  }
  HUV_RxAppend(rx, block.data(), static_cast<std::size_t>(got));
  HUV_FrameBytes frame;
  bool handedOver = false;
  for (int r; (r = HUV_RxNextFrame(rx, frame)) != 0;) {
    if (r > 0) {
      HUV_PublishFrame(frame);
      handedOver = true;
    }
  }
  if (handedOver) {
    plat::wake();
  }
  return 0;
}

void HUV_CommThread(int64_t) {
  HUV_RxStream rx;
  while (CommThreadQuit.load() == 0) {
    plat::threadSafePoint();
    if (LinkRunning.load() != 1) {
      plat::threadWaitWake(kWaitMs); // a connect, a pause or a quit ends it
      continue;
    }
    Link_AdvanceCommTick();
    HUV_RxWatchdog();
    HUV_ReadFrame(rx);
    if (LinkRunning.load() == 1) {
      plat::waitSerial(kSerialLinkPort, kWaitMs);
    }
  }
}
