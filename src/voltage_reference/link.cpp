// The voltage reference's link over serial port 224: frame finding, the
// frame queue between the communication thread and the GUI, connect and
// disconnect, and the communication thread with its reader and watchdog.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/messages/messages.h"
#include "link/link.h"
#include "link/serial_loop.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "voltage_reference/huv.h"

HUV_FrameQueueType HUV_FrameQueue;
HUV_FrameFields HUV_Frame;
int64_t HUV_LinkComPort = 0;

namespace {

bool frameChecks(const uint8_t* bytes) { return HUV_FrameChecksum(bytes) == bytes[kHuvFrameBytes - 1]; }
// No start marker and an 8-bit sum: a new alignment needs two good frames in
// a row (a random window passes the sum once in 256, and a false frame would
// put a wrong byte into the EEPROM mirror).
constexpr FrameFormat kHuvFrameFormat{kHuvFrameBytes, frameChecks, 2};

// A frame's record is its bytes.
void copyFrame(const uint8_t* bytes, HUV_FrameBytes& out) { std::copy(bytes, bytes + kHuvFrameBytes, out.begin()); }

// Whether the program waits on the instrument, as the GUI thread last
// published it (HUV_PublishAwaitingReply).
std::atomic<bool> g_awaitingReply{false};

// 9600 8N1.  No status poll and no watchdog: the instrument sends unasked,
// and one that falls silent leaves the link open, so the thread has no
// deadline of its own and waits at most 1000 ms (a connect or a pause wakes
// it at once).
constexpr SerialLoop kHuvLoop{.baud = 9600,
                              .bufferSize = 16384,
                              .format = kHuvFrameFormat,
                              .handOver = Link_HandOverDecoded<HUV_FrameBytes, copyFrame, HUV_PublishFrame>,
                              .waitMs = 1000,
                              .portGoneLog = "HUV72Z link closed: the COM port is gone",
                              .awaitingReply = HUV_AwaitingReply};

} // namespace

// ---------------------------------------------------------------- frame finder

int HUV_RxNextFrame(HUV_RxStream& rx, HUV_FrameBytes& out) {
  return Link_FinderNextRecord(rx, kHuvFrameFormat, out, copyFrame);
}

// ---------------------------------------------------------------- frame queue

bool HUV_PublishFrame(const HUV_FrameBytes& frame) { return Link_HandOverFrame(HUV_FrameQueue, frame); }

void HUV_DropWaitingFrames() { Link_DropWaitingFrames(HUV_FrameQueue); }

bool HUV_TakeFrame() {
  // The finder checked the frame already.
  return Link_TakeFrameInto(HUV_FrameQueue,
                            [](const HUV_FrameBytes& bytes) { HUV_DecodeFrame(bytes.data(), HUV_Frame); });
}

// ---------------------------------------------------------------- connection

int HUV_StartConnection() {
  LastRxTime.store(plat::msNow());
  if (LinkRunning.load() == 1) {
    return 0;
  }
  if (!Link_ConnectSerial(kHuvLoop, HUV_ComPortNumber)) {
    ShowMessage("Warning #xxxx USB service unable to start - Please check instrument is connected via USB and COM "
                "port number is correct.");
    return 0;
  }
  HUV_LinkComPort = HUV_ComPortNumber;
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

int HUV_ReadFrame(HUV_RxStream& rx) { return Link_SerialReadFrames(kHuvLoop, rx); }

void HUV_CommThread(int64_t) { Link_RunSerialLoop(kHuvLoop); }

const SerialLoop& HUV_SerialLoop() { return kHuvLoop; }

// ---------------------------------------------------------------- waiting on the instrument

bool HUV_WaitsOnInstrument() {
  return HUV_ProgramStep.Active == 1; // Program: the locations sent and read back
}

void HUV_PublishAwaitingReply() {
  Link_PublishAwaitingReply(g_awaitingReply, HUV_WaitsOnInstrument(), HUV_WakeCommThread);
}

bool HUV_AwaitingReply() { return g_awaitingReply.load(); }
