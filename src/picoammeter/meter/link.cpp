// The picoammeter's link over serial port 224: frame format and finder, the
// frame queue between the communication thread and the GUI, connect and
// disconnect, the register block, and the communication thread itself.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "link/serial_loop.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"

int JOT_StatusWord = 0;
int JOT_CoefWord = 0;
int JOT_AdcWord = 0;
int JOT_ConnectPulse = 0;
std::string JOT_LedState = "On";
int64_t JOT_LinkComPort = 0;
JOT_FrameQueueType JOT_FrameQueue;
int JOT_CalWindowOpen = 0;

namespace {

uint16_t be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }
uint32_t be24(const uint8_t* b) {
  return (static_cast<uint32_t>(b[0]) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[2];
}

// Closes port 224 and marks the link down.  Caller holds the transport mutex.
void closeLinkLocked() {
  plat::closeSerialPort(kSerialLinkPort);
  LinkRunning.store(0);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Whether the program waits on the instrument, as the GUI thread last
// published it (JOT_PublishAwaitingReply).
std::atomic<bool> g_awaitingReply{false};

} // namespace

// ---------------------------------------------------------------- frames

uint8_t JOT_FrameChecksum(const uint8_t* bytes) {
  unsigned sum = 0;
  for (int i = 0; i < 15; ++i) {
    sum += bytes[i];
  }
  return static_cast<uint8_t>(sum & 0xFF);
}

bool JOT_DecodeFrame(const uint8_t* bytes, JOT_Frame& out) {
  if (JOT_FrameChecksum(bytes) != bytes[15]) {
    return false;
  }
  out = JOT_Frame{be16(bytes), be16(bytes + 2), be16(bytes + 4), be24(bytes + 6), be24(bytes + 9), be24(bytes + 12)};
  return true;
}

void JOT_EncodeFrame(const JOT_Frame& f, uint8_t out[kJotFrameBytes]) {
  out[0] = static_cast<uint8_t>(f.StatusWord >> 8);
  out[1] = static_cast<uint8_t>(f.StatusWord);
  out[2] = static_cast<uint8_t>(f.CoefWord >> 8);
  out[3] = static_cast<uint8_t>(f.CoefWord);
  out[4] = static_cast<uint8_t>(f.Word4 >> 8);
  out[5] = static_cast<uint8_t>(f.Word4);
  const uint32_t words[3] = {f.AdcWord, f.Word9, f.Word12};
  for (int w = 0; w < 3; ++w) {
    out[6 + 3 * w] = static_cast<uint8_t>(words[w] >> 16);
    out[7 + 3 * w] = static_cast<uint8_t>(words[w] >> 8);
    out[8 + 3 * w] = static_cast<uint8_t>(words[w]);
  }
  out[15] = JOT_FrameChecksum(out);
}

namespace {
bool frameChecks(const uint8_t* bytes) { return JOT_FrameChecksum(bytes) == bytes[15]; }
// No sync byte and an 8-bit sum: a new alignment needs three good frames in
// a row, or line noise would pass for readings every few seconds.
constexpr FrameFormat kJotFrameFormat{kJotFrameBytes, frameChecks, 3};

// 115,200 8N1; the status poll every 250 ms, the watchdog at 2000 ms.
constexpr SerialLoop kJotLoop{.baud = 115200,
                              .bufferSize = 16384,
                              .format = kJotFrameFormat,
                              .handOver = Link_HandOverDecoded<JOT_Frame, JOT_DecodeFrame, JOT_PublishFrame>,
                              .pollIntervalMs = 250,
                              .watchdogMs = 2000,
                              .awaitingReply = JOT_AwaitingReply};
} // namespace

int JOT_RxNextFrame(JOT_RxStream& rx, JOT_Frame& out) {
  return Link_FinderNextRecord(rx, kJotFrameFormat, out, JOT_DecodeFrame);
}

// ---------------------------------------------------------------- frame queue

bool JOT_PublishFrame(const JOT_Frame& frame) { return Link_HandOverFrame(JOT_FrameQueue, frame); }

void JOT_DropWaitingFrames() { Link_DropWaitingFrames(JOT_FrameQueue); }

bool JOT_TakeFrame() {
  return Link_TakeFrameInto(JOT_FrameQueue, [](const JOT_Frame& frame) {
    JOT_StatusWord = frame.StatusWord;
    JOT_CoefWord = frame.CoefWord;
    JOT_AdcWord = static_cast<int>(frame.AdcWord & 0xFFFFFF);
  });
}

uint64_t JOT_FrameSequence() { return JOT_FrameQueue.Written.load(); }

// ---------------------------------------------------------------- register block

int JOT_SourceDacCode() {
  return JOT_SourceDacCodeFor(JOT_DacPos40, JOT_DacNeg40, JOT_SourcePolarity, JOT_SourceOutput,
                              JOT_SourceVolts);
}

int JOT_WriteRegisters() {
  RegisterImage[kJotRegDac] = JOT_DacOverride == 1 ? JOT_DacRaw : JOT_SourceDacCode();
  RegisterImage[kJotRegShort] = JOT_ShortInput == 1 ? 1 : 0;
  RegisterImage[kJotRegPeriod] = JOT_SamplePeriodFor(JOT_SampleRate);
  RegisterImage[kJotRegResolution] = JOT_ResolutionFor(JOT_SampleRate);
  RegisterImage[kJotRegRl] = JOT_RangeRl(JOT_Range);
  RegisterImage[kJotRegPga] = JOT_RangePga(JOT_Range);

  int64_t control = 0;
  if (JOT_StatusLedOption == 0) {
    control |= kJotBitStatusLedOff;
  }
  if (JOT_ConnectPulse == 1) {
    control |= kJotBitConnect;
    JOT_ConnectPulse = 0;
  }
  if (JOT_EraseStrobe == 1) {
    control |= kJotBitErase;
    JOT_EraseStrobe = 0;
    RegisterImage[kJotRegWordIndex] = kJotEraseCommand;
  }
  if (JOT_StoreStrobe == 1) {
    control |= kJotBitStore;
    JOT_StoreStrobe = 0;
  }
  if (JOT_LedState == "On") {
    control |= kJotBitLed;
  }
  RegisterImage[kJotRegControl] = control;

  Link_WriteRegisters(0, -32, kTransportSerial);

  RegisterImage[kJotRegControl] &= ~kJotBitStore;
  if (RegisterImage[kJotRegWordIndex] == kJotEraseCommand) {
    RegisterImage[kJotRegWordIndex] = 0;
  }
  return 0;
}

// ---------------------------------------------------------------- connection

int JOT_StartConnection() {
  LastRxTime.store(plat::msNow());
  if (LinkRunning.load() == 1) {
    return 0;
  }
  // Whatever is on the port now may be another picoammeter than the one
  // whose block was read: its block is read (and judged) afresh.
  JOT_RestartLoaderForConnect();
  JOT_PublishAwaitingReply();
  if (Link_ConnectSerial(kJotLoop, JOT_ComPort)) {
    JOT_LinkComPort = JOT_ComPort;
  } else {
    ShowMessage("Warning #xxxx USB service unable to start - Please check instrument is "
                "connected via USB and COM port number is correct.");
  }
  JOT_ConnectPulse = 1;
  JOT_LedState = "On";
  JOT_WriteRegisters();
  JOT_WakeCommThread();
  sleepMs(100);
  return 0;
}

int JOT_StopConnection() {
  if (LinkRunning.load() != 1) {
    ShowMessage("Error #xxxx USB service not running - so unable to shutdown device properly");
    return 0;
  }
  JOT_LedState = "Off";
  JOT_WriteRegisters();
  sleepMs(250);
  {
    // The watchdog may have closed the port meanwhile: closing twice is harmless.
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    closeLinkLocked();
  }
  return 0;
}

// ---------------------------------------------------------------- comm thread

void JOT_WakeCommThread() { Link_WakeCommThread(); }

int JOT_RxWatchdog() { return Link_SerialWatchdog(kJotLoop, plat::msNow()); }

int JOT_ReadFrame(JOT_RxStream& rx) { return Link_SerialReadFrames(kJotLoop, rx); }

void JOT_CommThread(int64_t) { Link_RunSerialLoop(kJotLoop); }

const SerialLoop& JOT_SerialLoop() { return kJotLoop; }

// ---------------------------------------------------------------- waiting on the instrument

bool JOT_WaitsOnInstrument() {
  return JOT_CalState != 14                   // the coefficient loader reads the block (or settles)
         || JOT_CalWindowOpen == 1               // the calibration window (captures, ERASE, STORE)
         || JOT_StoreReadBackRunning.load() == 1; // STORE's read-back of the block it wrote
}

void JOT_PublishAwaitingReply() {
  Link_PublishAwaitingReply(g_awaitingReply, JOT_WaitsOnInstrument(), JOT_WakeCommThread);
}

bool JOT_AwaitingReply() { return g_awaitingReply.load(); }
