// What the pty instrument simulators share: their thread's action queue
// (work posted from any thread runs on the simulator thread, which also
// owns the pty) and the scan of the host's 8-byte register packets.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace velk_sim {

class SimActions {
public:
  SimActions();
  ~SimActions();
  SimActions(const SimActions&) = delete;
  SimActions& operator=(const SimActions&) = delete;

  // Readable while work waits: the simulator thread's waits watch it.
  int wakeFd() const { return wakeFd_; }
  // Ends the simulator thread's present wait at once.
  void wake();
  // Simulator thread, at the top of its loop: clears the wake-up.
  void drainWake();
  // Simulator thread, with nothing to read: waits up to ms or a wake-up.
  void idle(int ms);

  // Any thread: runs action on the simulator thread and returns once it has
  // run (or at once when the simulator has stopped).
  void post(std::function<void()> action);
  // Simulator thread: what was posted since the last call; then done().
  std::vector<std::function<void()>> take();
  void done(std::size_t count);

  // Any thread: the simulator loop is to end; posters stop waiting.
  void stop();
  bool stopped() const;

private:
  int wakeFd_ = -1; // eventfd
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> actions_;
  uint64_t posted_ = 0, done_ = 0;
  bool stopped_ = false;
};

// Monotonic real-time milliseconds.
int64_t SimSteadyMs();
// Waits (real time) until pred() holds or timeoutMs passes.
bool SimWaitFor(const std::function<bool()>& pred, int timeoutMs);

// A register packet from the host: byte 0 the address high byte with bit 7
// set for a write, byte 1 the address low byte, bytes 2-5 the value (most
// significant first), bytes 6-7 the sum of the three big-endian words before
// them plus 0x5555.
struct HostPacket {
  bool write;
  int address;
  uint32_t value;
};
// Appends bytes to rx and splits it into packets: calls onPacket for each
// good one, slides one byte past each position where the sum fails, and
// keeps an incomplete tail in rx.  Returns the number of failed positions.
int ScanRegisterPackets(std::vector<uint8_t>& rx, const std::vector<uint8_t>& bytes,
                        const std::function<void(const HostPacket&)>& onPacket);

} // namespace velk_sim
