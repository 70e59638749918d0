// A simulated DRX725 curve tracer on a pseudo-terminal.
//
// The program opens the simulator as "COM<n>" (VELK_COM<n> points at the
// pty's slave).  The simulator speaks the instrument's wire formats:
//  - host -> instrument: 8-byte register packets (byte 0 the address high
//    byte with bit 7 set for a write, byte 1 the address low byte, bytes 2-5
//    the value, bytes 6-7 the sum of the three big-endian words plus 0x5555);
//    a packet whose checksum fails is counted and the stream slides one byte.
//    Registers 0-31 are kept; a block (31 down to 0) is recorded when its
//    register 0 arrives; register 1 acts when written, in a block or alone.
//  - instrument -> host: 32-byte frames (drx_sim_device.h), streamed at the
//    frame period of registers 2 / 3, or one per register-0 read request.
// The inside (control word, ramps, part under test, calibration memory with
// erase and upload) is a DrxDevice.
//
// Device time advances by whole frame periods: paced by a clock (real time
// by default, any millisecond clock a test gives, times a speed factor), or
// only when a test calls step().  While the program has not read what was
// sent (port closed, consumer stalled) streamed frames are held back rather
// than piled up; step() waits for the program to drain first (for as long
// as a loaded machine may take, then holds the rest back).  A test that
// needs every frame (a whole calibration sequence on a loaded machine) makes
// paced device time wait for the program instead (waitForReader).
//
// All pty traffic runs on the simulator's own thread; the methods below may
// be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/drx_sim_device.h"
#include "sim/bounded_wait.h"
#include "sim/pty.h"
#include "sim/register_packet.h"
#include "sim/sim_actions.h"

namespace velk_sim {

struct DrxPacket {
  int64_t timeMs;  // simulator clock at arrival
  bool write;
  int address;
  uint32_t value;
};

struct DrxControlWrite {
  uint32_t value;
  bool inBlock; // came right after register 2 (a whole block), else alone
};

struct DrxSentFrame {
  DrxFrameFields fields;
  bool badChecksum = false;
  bool dropped = false; // generated but not sent (a lost frame)
};

// A snapshot of the device for assertions.
struct DrxDeviceState {
  int phase = 0, endCode = 0;
  bool running = false, highVoltage = false;
  int rampsStarted = 0, afterConnects = 0, erases = 0, refusedErases = 0;
  std::vector<DrxUpload> uploads;
  uint64_t walkPosition = 0;
  DrxAnalog analog;
};

class DrxSim {
public:
  enum class FrameMode { Stream, AnswerPolls };

  explicit DrxSim(int comNumber, const DrxCalibration& cal = DrxSimCalibration());
  ~DrxSim();
  DrxSim(const DrxSim&) = delete;
  DrxSim& operator=(const DrxSim&) = delete;

  bool ok() const { return pty_.ok(); }
  const std::string& devicePath() const { return pty_.slavePath(); }

  // ---- time and frames
  void setFrameMode(FrameMode mode);          // Stream (default)
  void setPaced(bool on);                     // device time follows the clock (default on)
  void setSpeed(double factor);               // device time runs factor x the clock (default 1)
  void setClock(std::function<int64_t()> ms); // default: a monotonic real-time clock
  // From now on paced device time stands still while the program has not
  // read what was sent, or while behind() holds (a test's look at how far
  // the program's own handling lags; may be empty): no streamed frame is
  // held back, and the ramps wait for the program however slowly a loaded
  // machine lets it read.  behind() runs on the simulator thread.
  void waitForReader(std::function<bool()> behind);
  // Advances device time by `frames` frame periods (paced or not); in Stream
  // mode sends each frame, waiting (15 s at most) for the program to read
  // what waits; a program that never reads has the frames held back.
  // step(0) returns once every setting made before it is in force.
  void step(int frames);

  // ---- the device
  void setDut(const DrxDut& dut);
  void setRamp(const DrxRampModel& ramp);
  void setCalMemory(const DrxCalMemory& memory);
  void setCalMemory(const std::vector<uint8_t>& bytes); // first 1024 bytes, zeros after
  DrxCalMemory calMemory() const;
  void setSyncBit(bool on);                          // default on
  void corruptCalByteOnce(int index, uint8_t value); // the next pass differs in one byte
  void showEndCode(int code, int frames);            // e.g. 9-13 while the ramp goes on
  void endRamp(int code);                            // e.g. 14 or 15
  const DrxCalibration& calibration() const { return cal_; }

  // Runs on the simulator thread for every generated frame, after the fault
  // settings below; may change the fields or mark it bad / dropped.
  // Setting a hook (or none) returns once no call of the one it replaces is
  // running, so whatever that one used may then go.
  using FrameHook = std::function<void(DrxSentFrame&)>;
  void setFrameHook(FrameHook hook);
  // Runs on the simulator thread after each block (register 0 written).
  using BlockHook = std::function<void(const DrxRegisters&)>;
  void setBlockHook(BlockHook hook);

  // ---- faults on the line
  void corruptNextFrames(int count); // checksum off by one
  void dropNextFrames(int count);    // generated (walk and counter move on) but not sent
  void insertStrayByte();            // one extra byte before the next frame
  void setSilent(bool on);           // no frames at all; device time goes on
  void burst(int frames);            // frames back to back, as fast as the pty takes them
  void sendBytes(std::vector<uint8_t> bytes);
  void hangUp();                     // closes the pty master: the adapter is gone
  // Faults on the line from now on (frames repeated, lost, bits flipped).
  void setLineFaults(const LineFaults& faults) { pty_.setFaults(faults); }
  // Hangs up right after the block that carries the `chunks`-th calibration
  // upload chunk from now on (the link lost in the middle of an UPLOAD).
  void hangUpAfterUploads(int chunks);

  // ---- observations
  DrxRegisters registers() const;
  int64_t reg(int n) const;
  uint32_t lastControl() const;
  std::vector<DrxPacket> packets() const;
  std::vector<DrxRegisters> blocks() const;
  int blockCount() const;
  std::vector<DrxControlWrite> controlWrites() const;
  int pollCount() const;
  int badPackets() const;
  int framesSent() const;
  int framesHeld() const; // streamed frames held back: the program was not reading
  std::size_t unreadBytes() const; // sent and not read by the program yet
  std::vector<DrxSentFrame> sentFrames() const; // the last 100,000 generated
  std::vector<uint8_t> hostBytes() const;
  DrxDeviceState state() const;
  void clearObservations();
  // Waits (real time) until pred() holds or timeoutMs passes.
  [[nodiscard]] bool waitFor(const std::function<bool()>& pred, int timeoutMs = kWaitBoundMs) const;
  // True once the first `total` bytes the program wrote to the line (counted
  // from this simulator's start, never cleared) have been handled, every
  // packet in them applied, or once the line is gone.
  bool handled(uint64_t total) const;

private:
  void run();
  int64_t clockMs() const;
  void handleBytes(const std::vector<uint8_t>& bytes);
  void handlePacket(const ReceivedPacket& packet);
  void slot(bool drainFirst);                 // one frame period (sim thread)
  void emitFrame(bool drainFirst, bool force); // one frame of the present state (sim thread)
  bool roomForFrame(bool drainFirst);
  bool readerBehind(const std::function<bool()>& behind) const;

  const DrxCalibration cal_;
  PtyPeer pty_;
  SimActions actions_; // work for the sim thread
  mutable std::mutex m_;
  std::mutex hookCall_; // held across a hook's call, and to replace a hook

  // Guarded by m_.
  DrxDevice device_;
  FrameMode mode_ = FrameMode::Stream;
  bool paced_ = true, silent_ = false, hungUp_ = false, repace_ = true, waitForReader_ = false;
  double speed_ = 1.0;
  std::function<int64_t()> clock_;
  std::function<bool()> readerBehind_;
  FrameHook frameHook_;
  BlockHook blockHook_;
  int corrupt_ = 0, drop_ = 0;
  bool strayByte_ = false;
  std::vector<DrxPacket> packets_;
  std::vector<DrxRegisters> blocks_;
  std::vector<DrxControlWrite> controlWrites_;
  std::vector<DrxSentFrame> sent_;
  std::vector<uint8_t> hostBytes_;
  uint64_t bytesHandled_ = 0;
  int polls_ = 0, badPackets_ = 0, framesSent_ = 0, framesHeld_ = 0;
  bool lastWasRegister2_ = false;
  int hangUpAtUploads_ = -1; // uploads() count that hangs up, -1 none

  // Sim thread only.
  std::vector<uint8_t> rx_;
  double nextSlotMs_ = 0.0;
  bool drainGaveUp_ = false;

  BoundedThread thread_;
};

} // namespace velk_sim
