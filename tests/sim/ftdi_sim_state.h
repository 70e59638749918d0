// The simulated FTDI device's state, shared by its driver calls
// (ftdi_sim.cpp) and its clock, receive path and stream (ftdi_sim_stream.cpp).
#pragma once

#include "sim/ftdi_sim.h"

#include "platform/ftdi.h"
#include "platform/thread.h"
#include "sim/bounded_wait.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velk_sim::ftdisim {

namespace drv = plat::ftdi;

// Bytes fed and not yet readable (the latency).
struct InFlight {
  int64_t releaseUs = 0;
  std::vector<uint8_t> bytes;
};

struct State {
  std::mutex m;
  // Switches.
  bool libraryMissing = false, noDevice = false, openFails = false, unplugged = false;
  bool handleDead = false; // the open handle was unplugged
  uint32_t statusMax = 0, readMax = 0;
  int statusFailures = 0, readFailures = 0;
  // The device.
  drv::Handle handle = 0;
  drv::Handle nextHandle = 0x5000;
  std::string serialNumber = kDefaultSerialNumber, productText = kDefaultProductText;
  std::deque<uint8_t> rx;
  std::deque<InFlight> inFlight;
  int64_t latencyUs = 0;
  plat::WakeSignal input; // signalled when bytes become readable, on unplug and on close
  int waiters = 0;        // threads inside the input wait
  // The clock: real time since `epoch` plus `offsetUs`, or manual.
  bool manualClock = false;
  int64_t manualUs = 0;
  int64_t offsetUs = 0;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
  // The stream.
  BoundedThread streamThread;
  std::condition_variable streamCv; // with m: a stop, a new clock reading
  bool streamStop = false;
  uint64_t streamGeneration = 0; // a stream thread runs only while its own is current
  uint64_t streamed = 0;
  uint64_t streamWaits = 0; // waits of the stream thread with nothing due
  // What the program did.
  std::vector<TimedWrite> writes;
  std::function<void(const std::vector<uint8_t>&)> writeHandler;
  Config config;
  std::vector<std::string> calls;
  uint16_t eeprom[drv::kEepromWords] = {};
  std::vector<int> eepromWriteOrder;
  int failReadAt = -1, failWriteAt = -1;
  int unplugAtWrite = -1;
  bool failReadAfter = false, failWriteAfter = false;
  int64_t eepromWordUs = 0;
  std::function<void(int, bool)> eepromHook;
};

State& st(); // leaked: a communication thread may outlive the test

// With s.m held: the device clock in microseconds; moves bytes whose latency
// has passed into rx (signalling waiters); checks an open, live handle.
int64_t clockUsLocked(State& s);
void releaseDueLocked(State& s);
drv::Status checkLocked(State& s, drv::Handle h);
// With s.m held: bytes from the instrument, through the latency.
void sendLocked(State& s, const uint8_t* data, std::size_t size);

// The input wait of the driver table.
drv::Status simWaitInput(drv::Handle h, uint32_t timeoutMs, uint32_t* rxQueue);
// Stops the streaming thread (joins it unless called from it).
void stopStreamThread();

} // namespace velk_sim::ftdisim
