// Register packets: building them and sending runs of RegisterImage, read
// requests and the periodic status poll.
//
// Packets are built in local buffers (never a shared transmit block), and the
// poll's test-and-set of LastPollTime and its send happen together under the
// transport mutex, so two pollers on two threads can neither tear a packet
// nor both send for the same interval.
#include "link/link.h"

#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "platform/clock.h"
#include "platform/thread.h"

#include <chrono>
#include <thread>
#include <vector>

int64_t RegisterImage[kRegisterCount] = {};

namespace {

constexpr int kSettleMs = 25;    // pause before a register write
constexpr int kSuspendWaitMs = 1000;

// Set by tests before the link is used; read on the GUI thread.
std::mutex g_hookMutex;
std::function<void(int)> g_pauseHook;

void runPauseHook(int phase) {
  std::function<void(int)> hook;
  {
    std::lock_guard<std::mutex> lk(g_hookMutex);
    hook = g_pauseHook;
  }
  if (hook) {
    hook(phase);
  }
}

uint8_t low8(int64_t v) { return static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFF); }

} // namespace

void BuildRegisterPacket(uint8_t out[8], int64_t address, int64_t value, bool write) {
  if (!write) {
    value = 0;
  }
  // Each byte is the quotient truncated toward zero, reduced to its low 8
  // bits: a negative value therefore goes out as 00 00 95 49 for -27575, the
  // encoding the instruments expect, not as its two's complement.
  out[0] = static_cast<uint8_t>(low8(address / 256) | (write ? 0x80 : 0x00));
  out[1] = low8(address % 256);
  out[2] = low8(value / 16777216);
  out[3] = low8(value / 65536);
  out[4] = low8(value / 256);
  out[5] = low8(value);
  unsigned sum = ((out[0] << 8) | out[1]) + ((out[2] << 8) | out[3]) + ((out[4] << 8) | out[5]) + 0x5555u;
  out[6] = static_cast<uint8_t>((sum >> 8) & 0xFF);
  out[7] = static_cast<uint8_t>(sum & 0xFF);
}

void Link_SetPauseHookForTest(std::function<void(int phase)> hook) {
  std::lock_guard<std::mutex> lk(g_hookMutex);
  g_pauseHook = std::move(hook);
}

bool Link_WriteRegisters(int64_t firstAddress, int64_t count, int64_t transport) {
  int64_t n = count < 0 ? -count : count;
  if (count < -kMaxPacketsPerWrite || count > kMaxPacketsPerWrite ||
      (n > 0 && (firstAddress < 0 || firstAddress + n - 1 >= kRegisterCount))) {
    WriteLog("Link_WriteRegisters refused a run of " + FormatInteger(count) + " registers from " +
             FormatInteger(firstAddress));
    return false;
  }

  // Hold the communication thread off the transport for the settle time and
  // the write.  The wait for it to park is bounded; the transport mutex keeps
  // the write apart from its driver calls even if it has not parked yet.
  // With no communication thread running there is nothing to settle: the
  // write goes out at once.
  int thread = CommThreadHandle.load();
  bool held = thread != 0 && plat::threadRunning(thread);
  if (held) {
    plat::suspendThread(thread, kSuspendWaitMs);
  }
  runPauseHook(0);
  if (held) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  }

  std::vector<uint8_t> block(static_cast<std::size_t>(n) * kPacketBytes);
  for (int64_t k = 0; k < n; ++k) {
    int64_t address = count > 0 ? firstAddress + k : firstAddress + n - 1 - k;
    BuildRegisterPacket(&block[static_cast<std::size_t>(k) * kPacketBytes], address, RegisterImage[address], true);
  }
  bool sent = false;
  {
    std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
    if (LinkRunning.load() == 1) {
      sent = Link_TransportWrite(block.data(), block.size(), transport) == static_cast<int64_t>(block.size());
    }
  }

  runPauseHook(1);
  if (held) {
    plat::resumeThread(thread);
  }
  return sent;
}

int Link_SendReadRequest(int64_t address, int64_t transport) {
  std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
  if (LinkRunning.load() != 1) {
    return 0;
  }
  uint8_t packet[kPacketBytes];
  BuildRegisterPacket(packet, address, 0, false);
  Link_TransportWrite(packet, sizeof packet, transport);
  return 0;
}

int Link_PollStatus(int64_t intervalMs, int64_t transport) {
  std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
  if (LinkRunning.load() != 1 || plat::msNow() < LastPollTime.load() + intervalMs) {
    return 0;
  }
  LastPollTime.store(plat::msNow());
  return Link_SendReadRequest(0, transport);
}
