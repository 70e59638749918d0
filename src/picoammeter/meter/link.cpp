// The picoammeter's link over serial port 224: frame format and finder, the
// frame queue between the communication thread and the GUI, connect and
// disconnect, the register block, and the communication thread itself.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"

int JOT_StatusWord = 0;
int JOT_CoefWord = 0;
int JOT_AdcWord = 0;
int JOT_ConnectPulse = 0;
std::string JOT_LedState = "On";
int64_t JOT_LinkComPort = 0;
JOT_FrameQueueType JOT_FrameQueue;

namespace {

constexpr int kBaud = 115200;
constexpr int kPortBuffer = 16384;
constexpr int64_t kPollIntervalMs = 250;
constexpr int64_t kWatchdogMs = 2000;
constexpr int kParkMs = 1000;

// Parking of the communication thread while the link is closed, and the
// request to stay near a safe point while the GUI writes a register block.
std::mutex g_parkMutex;
std::condition_variable g_parkCv;
std::atomic<int> g_attention{0};
// Raised at every open, so that the thread drops bytes of an earlier link.
std::atomic<uint64_t> g_linkGeneration{0};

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
  out.StatusWord = be16(bytes);
  out.CoefWord = be16(bytes + 2);
  out.Word4 = be16(bytes + 4);
  out.AdcWord = be24(bytes + 6);
  out.Word9 = be24(bytes + 9);
  out.Word12 = be24(bytes + 12);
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
} // namespace

void JOT_RxReset(JOT_RxStream& rx) { Link_FinderReset(rx); }

void JOT_RxAppend(JOT_RxStream& rx, const uint8_t* data, std::size_t size) {
  Link_FinderAppend(rx, data, size);
}

int JOT_RxNextFrame(JOT_RxStream& rx, JOT_Frame& out) {
  const uint8_t* frame = nullptr;
  const int r = Link_FinderNext(rx, kJotFrameFormat, &frame);
  if (r > 0) {
    JOT_DecodeFrame(frame, out);
  }
  return r;
}

// ---------------------------------------------------------------- frame queue

bool JOT_PublishFrame(const JOT_Frame& frame) { return Link_HandOverFrame(JOT_FrameQueue, frame); }

void JOT_DropWaitingFrames() {
  Link_QueueClear(JOT_FrameQueue);
  FrameValid.store(0);
}

bool JOT_TakeFrame() {
  JOT_Frame frame;
  if (!Link_TakeFrame(JOT_FrameQueue, frame)) {
    return false;
  }
  JOT_StatusWord = frame.StatusWord;
  JOT_CoefWord = frame.CoefWord;
  JOT_AdcWord = static_cast<int>(frame.AdcWord & 0xFFFFFF);
  return true;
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

  // Bring a parked thread to a safe point so that the pause inside
  // Link_WriteRegisters does not wait for its park time-out.
  g_attention.fetch_add(1);
  JOT_WakeCommThread();
  Link_WriteRegisters(0, -32, kTransportSerial);
  g_attention.fetch_sub(1);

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
  bool opened = false;
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    if (Link_OpenSerialLink(JOT_ComPort, kBaud, kPortBuffer)) {
      g_linkGeneration.fetch_add(1);
      JOT_LinkComPort = JOT_ComPort;
      LastRxTime.store(plat::msNow());
      LinkRunning.store(1);
      opened = true;
    }
  }
  if (!opened) {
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

void JOT_WakeCommThread() {
  { std::lock_guard<std::mutex> lock(g_parkMutex); }
  g_parkCv.notify_all();
}

int JOT_RxWatchdog() {
  if (LinkRunning.load() != 1 || plat::msNow() <= LastRxTime.load() + kWatchdogMs) {
    return 0;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    // Re-check under the lock: a connect may have renewed the time meanwhile.
    if (LinkRunning.load() == 1 && plat::msNow() > LastRxTime.load() + kWatchdogMs) {
      closeLinkLocked();
    }
  }
  plat::wake();
  return 0;
}

int JOT_ReadFrame(JOT_RxStream& rx) {
  static thread_local std::vector<uint8_t> block(kPortBuffer);
  int64_t got = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    if (LinkRunning.load() != 1) {
      return 0;
    }
    // One non-blocking read takes whatever waits: no count first, and a port
    // that is gone (closed under us, adapter unplugged, peer hung up) reads -1.
    got = plat::readSerial(kSerialLinkPort, block.data(), block.size(), 0);
    if (got < 0) {
      closeLinkLocked();
      plat::wake();
      return 0;
    }
  }
  if (got == 0) {
    return 0;
  }
  JOT_RxAppend(rx, block.data(), static_cast<std::size_t>(got));
  // Every good frame goes to the handler, in order.  A bad one was counted by
  // the finder; frames queued before it stay.
  JOT_Frame frame;
  bool handedOver = false;
  for (int r; (r = JOT_RxNextFrame(rx, frame)) != 0;) {
    if (r > 0) {
      JOT_PublishFrame(frame);
      handedOver = true;
    }
  }
  if (handedOver) {
    plat::wake();
  }
  return 0;
}

void JOT_CommThread(int64_t) {
  JOT_RxStream rx;
  uint64_t generation = 0;
  // Whether the last wait saw input (or a hang-up): a wait that only ran to
  // its deadline leaves nothing to read, so the read is skipped then.
  bool input = true;
  while (CommThreadQuit.load() == 0) {
    plat::threadSafePoint();
    if (g_attention.load() > 0) {
      plat::threadSleep(1); // the GUI is about to pause us for a register write
      continue;
    }
    if (LinkRunning.load() != 1) {
      std::unique_lock<std::mutex> lock(g_parkMutex);
      g_parkCv.wait_for(lock, std::chrono::milliseconds(kParkMs), [] {
        return LinkRunning.load() == 1 || g_attention.load() > 0 || CommThreadQuit.load() != 0;
      });
      continue;
    }
    if (generation != g_linkGeneration.load()) {
      generation = g_linkGeneration.load();
      JOT_RxReset(rx);
      input = true;
    }
    Link_AdvanceCommTick();
    Link_PollStatus(kPollIntervalMs, kTransportSerial);
    JOT_RxWatchdog();
    if (input) {
      JOT_ReadFrame(rx);
    }
    if (LinkRunning.load() != 1) {
      continue;
    }
    // Wait for input or the next deadline: the poll or the watchdog.
    const int64_t now = plat::msNow();
    const int64_t nextPoll = LastPollTime.load() + kPollIntervalMs;
    const int64_t watchdog = LastRxTime.load() + kWatchdogMs + 1;
    const int64_t wait = std::clamp<int64_t>(std::min(nextPoll, watchdog) - now, 1, kPollIntervalMs);
    input = plat::waitSerial(kSerialLinkPort, static_cast<int>(wait));
  }
}
