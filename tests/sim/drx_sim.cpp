// Simulated DRX725 curve tracer on a pty (see drx_sim.h).
#include "sim/drx_sim.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velk_sim {

namespace {

constexpr double kLoopMs = 100.0;       // longest wait; posted actions wake the thread at once
constexpr double kInjectedClockMs = 5.0; // a test clock may jump: look at it this often
constexpr int kMaxSlotsPerPass = 256;   // then read the host's packets before going on
// With 32-byte frames this is room for 64: a frame still goes out when 2016 bytes are queued,
// since 2016 + 32 = 2048, but not when 2017 are.
constexpr std::size_t kMaxQueued = 2048; // unread bytes beyond which streamed frames are held
// How long a step waits for the program to read: far beyond a loaded
// machine's pauses, and within the bound of the step's own post.
constexpr int kDrainWaitMs = kWaitBoundMs / 2;
constexpr std::size_t kSentKept = 100000;
constexpr uint8_t kStrayByte = 0xA5;

} // namespace

DrxSim::DrxSim(int comNumber, const DrxCalibration& cal) : cal_(cal), pty_(comNumber), device_(cal) {
  // Started in the constructor's body, when every member has been built, because run() uses them
  // at once.
  thread_ = BoundedThread([this] { run(); });
}

DrxSim::~DrxSim() {
  // Must come before the join: run() leaves its loop when it sees stopped(), and a join without it
  // would run out its bound and abort the process.
  actions_.stop();
  thread_.joinWithin("the simulated DRX725's thread");
}

int64_t DrxSim::clockMs() const {
  // The clock is copied under m_ and called after the lock is released, so a test's clock may
  // itself call methods that take m_.
  std::function<int64_t()> f;
  {
    std::lock_guard<std::mutex> lock(m_);
    f = clock_;
  }
  return f ? f() : SteadyMs();
}

// ---------------------------------------------------------------- settings

void DrxSim::setFrameMode(FrameMode mode) {
  std::lock_guard<std::mutex> lock(m_);
  mode_ = mode;
}
void DrxSim::setPaced(bool on) {
  {
    std::lock_guard<std::mutex> lock(m_);
    paced_ = on;
    // Makes run() count the next slot from the present clock; otherwise the time spent unpaced
    // would be made up as a rush of slots.
    repace_ = true;
  }
  actions_.wake();
}
void DrxSim::setSpeed(double factor) {
  {
    std::lock_guard<std::mutex> lock(m_);
    // The floor keeps run()'s division by speed_ finite; zero, negative and NaN factors all end up
    // as 1e-6.
    speed_ = factor > 1e-6 ? factor : 1e-6;
    repace_ = true;
  }
  actions_.wake();
}
void DrxSim::setClock(std::function<int64_t()> ms) {
  {
    std::lock_guard<std::mutex> lock(m_);
    clock_ = std::move(ms);
    // The new clock may count from another origin, so the slot time worked out on the old one
    // means nothing and is set anew.
    repace_ = true;
  }
  actions_.wake();
}
void DrxSim::waitForReader(std::function<bool()> behind) {
  {
    std::lock_guard<std::mutex> lock(m_);
    waitForReader_ = true;
    readerBehind_ = std::move(behind);
  }
  actions_.wake();
}
void DrxSim::setDut(const DrxDut& dut) {
  std::lock_guard<std::mutex> lock(m_);
  device_.setDut(dut);
}
void DrxSim::setRamp(const DrxRampModel& ramp) {
  std::lock_guard<std::mutex> lock(m_);
  device_.setRamp(ramp);
}
void DrxSim::setCalMemory(const DrxCalMemory& memory) {
  std::lock_guard<std::mutex> lock(m_);
  device_.setCalMemory(memory);
}
void DrxSim::setCalMemory(const std::vector<uint8_t>& bytes) {
  DrxCalMemory memory{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), memory.size()), memory.begin());
  setCalMemory(memory);
}
DrxCalMemory DrxSim::calMemory() const {
  std::lock_guard<std::mutex> lock(m_);
  return device_.calMemory();
}
void DrxSim::setSyncBit(bool on) {
  std::lock_guard<std::mutex> lock(m_);
  device_.setSyncBit(on);
}
void DrxSim::corruptCalByteOnce(int index, uint8_t value) {
  std::lock_guard<std::mutex> lock(m_);
  device_.corruptCalByteOnce(index, value);
}
void DrxSim::showEndCode(int code, int frames) {
  std::lock_guard<std::mutex> lock(m_);
  device_.showEndCode(code, frames);
}
void DrxSim::endRamp(int code) {
  std::lock_guard<std::mutex> lock(m_);
  device_.endRamp(code);
}
void DrxSim::setFrameHook(FrameHook hook) {
  // hookCall_ is held while a hook runs, so taking it waits for a running call to end. It comes
  // before m_, the order handlePacket() and emitFrame() use too; the reverse could deadlock. A
  // hook must not set hooks itself, as its own thread already holds hookCall_.
  std::lock_guard<std::mutex> calls(hookCall_);
  std::lock_guard<std::mutex> lock(m_);
  frameHook_ = std::move(hook);
}
void DrxSim::setBlockHook(BlockHook hook) {
  std::lock_guard<std::mutex> calls(hookCall_);
  std::lock_guard<std::mutex> lock(m_);
  blockHook_ = std::move(hook);
}
void DrxSim::corruptNextFrames(int count) {
  std::lock_guard<std::mutex> lock(m_);
  // Replaces what was left of an earlier count rather than adding to it. emitFrame() uses up one
  // per generated frame, dropped ones included.
  corrupt_ = count;
}
void DrxSim::dropNextFrames(int count) {
  std::lock_guard<std::mutex> lock(m_);
  drop_ = count;
}
void DrxSim::insertStrayByte() {
  std::lock_guard<std::mutex> lock(m_);
  strayByte_ = true;
}
void DrxSim::setSilent(bool on) {
  std::lock_guard<std::mutex> lock(m_);
  silent_ = on;
}

// ---------------------------------------------------------------- actions

void DrxSim::step(int frames) {
  actions_.post([this, frames] {
    // One step waits for the reader until a single drain times out. With nothing queued and nobody
    // reading, step(100) in Stream mode sends 64 frames, waits 15 s at the 65th, then counts that
    // one and the other 35 as held; device time still moves on by 100 periods.
    drainGaveUp_ = false;
    for (int i = 0; i < frames; ++i) {
      slot(true);
    }
  }, "DrxSim::step(" + std::to_string(frames) + ")");
}
void DrxSim::burst(int frames) {
  actions_.post([this, frames] {
    for (int i = 0; i < frames; ++i) {
      // Forced frames skip the room check and do not tick the device. They also go out in
      // AnswerPolls mode and while silent, which slot() would not allow.
      emitFrame(false, true);
    }
  }, "DrxSim::burst(" + std::to_string(frames) + ")");
}
void DrxSim::sendBytes(std::vector<uint8_t> bytes) {
  actions_.post([this, bytes = std::move(bytes)] { pty_.write(bytes); }, "DrxSim::sendBytes");
}
void DrxSim::hangUpAfterUploads(int chunks) {
  std::lock_guard<std::mutex> lock(m_);
  // Kept as an absolute total: with 3 uploads done, chunks = 2 gives 5, which handlePacket()
  // compares with the device's count at the end of a block.
  hangUpAtUploads_ = static_cast<int>(device_.uploads().size()) + chunks;
}
void DrxSim::hangUp() {
  actions_.post([this] {
    pty_.hangUp();
    std::lock_guard<std::mutex> lock(m_);
    // Tells run() to stop reading the pty and pacing the device, and ends waits on handled(), as
    // no more bytes will come.
    hungUp_ = true;
  }, "DrxSim::hangUp");
}

// ---------------------------------------------------------------- observations

DrxRegisters DrxSim::registers() const {
  std::lock_guard<std::mutex> lock(m_);
  return device_.registers();
}
int64_t DrxSim::reg(int n) const {
  std::lock_guard<std::mutex> lock(m_);
  return (n >= 0 && n < kDrxRegisters) ? device_.registers()[static_cast<std::size_t>(n)] : 0;
}
uint32_t DrxSim::lastControl() const {
  std::lock_guard<std::mutex> lock(m_);
  return device_.control();
}
std::vector<DrxPacket> DrxSim::packets() const {
  std::lock_guard<std::mutex> lock(m_);
  return packets_;
}
std::vector<DrxRegisters> DrxSim::blocks() const {
  std::lock_guard<std::mutex> lock(m_);
  return blocks_;
}
int DrxSim::blockCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return static_cast<int>(blocks_.size());
}
std::vector<DrxControlWrite> DrxSim::controlWrites() const {
  std::lock_guard<std::mutex> lock(m_);
  return controlWrites_;
}
int DrxSim::pollCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return polls_;
}
int DrxSim::badPackets() const {
  std::lock_guard<std::mutex> lock(m_);
  return badPackets_;
}
int DrxSim::framesSent() const {
  std::lock_guard<std::mutex> lock(m_);
  return framesSent_;
}
int DrxSim::framesHeld() const {
  std::lock_guard<std::mutex> lock(m_);
  return framesHeld_;
}
std::size_t DrxSim::unreadBytes() const { return pty_.queuedForProgram(); }
std::vector<DrxSentFrame> DrxSim::sentFrames() const {
  std::lock_guard<std::mutex> lock(m_);
  return sent_;
}
std::vector<uint8_t> DrxSim::hostBytes() const {
  std::lock_guard<std::mutex> lock(m_);
  return hostBytes_;
}
DrxDeviceState DrxSim::state() const {
  std::lock_guard<std::mutex> lock(m_);
  DrxDeviceState s;
  s.phase = device_.phase();
  s.endCode = device_.endCode();
  s.running = device_.running();
  s.highVoltage = device_.highVoltage();
  s.rampsStarted = device_.rampsStarted();
  s.afterConnects = device_.afterConnects();
  s.erases = device_.erases();
  s.refusedErases = device_.refusedErases();
  s.uploads = device_.uploads();
  s.walkPosition = device_.walkPosition();
  s.analog = device_.analog();
  return s;
}
void DrxSim::clearObservations() {
  std::lock_guard<std::mutex> lock(m_);
  packets_.clear();
  blocks_.clear();
  controlWrites_.clear();
  sent_.clear();
  hostBytes_.clear();
  // bytesHandled_ and the device's own counts are left alone: handled() and hangUpAtUploads_
  // compare against running totals.
  polls_ = badPackets_ = framesSent_ = framesHeld_ = 0;
}

bool DrxSim::waitFor(const std::function<bool()>& pred, int timeoutMs) const {
  // m_ is not held here, so pred may call the observers above.
  return WaitUntil(pred, timeoutMs);
}
bool DrxSim::handled(uint64_t total) const {
  std::lock_guard<std::mutex> lock(m_);
  return bytesHandled_ >= total || hungUp_;
}

// ---------------------------------------------------------------- sim thread

void DrxSim::run() {
  // One pass takes the posted actions, copies the settings, runs the slots that are due, runs the
  // actions, then sleeps in a read of the pty until bytes, a wake or the next slot.
  for (;;) {
    // Cleared before stopped() and take() are asked; cleared after them, the wake for work posted
    // in between would be lost.
    actions_.drainWake();
    if (actions_.stopped()) {
      break;
    }
    // Taken before the settings are read: the settings made before a post
    // are in force when its action runs.
    const std::vector<std::function<void()>> actions = actions_.take();
    bool paced, gone, repace, injected, waitForReader;
    double periodMs;
    std::function<bool()> behind;
    {
      std::lock_guard<std::mutex> lock(m_);
      paced = paced_;
      waitForReader = waitForReader_;
      behind = readerBehind_;
      gone = hungUp_;
      repace = repace_;
      repace_ = false;
      injected = static_cast<bool>(clock_);
      // Clock time per frame: a device period of 50 ms at speed 10 gives 5 ms. Worked out anew in
      // each pass, so a register write that changes the period counts from the next one.
      periodMs = device_.framePeriodSeconds() * 1000.0 / speed_;
    }
    // Pacing first, then the actions: once a posted action is done, the
    // settings posted before it are in force (tests use step(0) so).
    double wait = kLoopMs;
    if (paced && !gone) {
      const double now = static_cast<double>(clockMs());
      if (repace) {
        nextSlotMs_ = now + periodMs;
      }
      int slots = 0;
      // Catches up on the slots that fell due, against one reading of the clock. With a period of
      // 20, a next slot at 100 and now = 145, it runs the slots for 100, 120 and 140, leaves 160
      // as the next and so waits 15 ms.
      while (now >= nextSlotMs_ && slots < kMaxSlotsPerPass) {
        if (waitForReader && readerBehind(behind)) {
          nextSlotMs_ = now + periodMs; // device time waits; look again a period later
          break;
        }
        slot(false);
        nextSlotMs_ += periodMs;
        ++slots;
      }
      // Still over a second behind after a full pass: the missed device time is given up rather
      // than replayed.
      if (now - nextSlotMs_ > 1000.0) {
        nextSlotMs_ = now + periodMs; // after a stall, go on from now
      }
      // A full pass may have more slots due, so it does not sleep: the read below just picks up
      // what the host has sent.
      wait = slots == kMaxSlotsPerPass ? 0.0 : std::clamp(nextSlotMs_ - now, 0.0, kLoopMs);
      if (injected) {
        wait = std::min(wait, kInjectedClockMs);
      }
    }
    for (const auto& action : actions) {
      // Called without m_, which the actions take themselves.
      action();
    }
    if (!actions.empty()) {
      std::lock_guard<std::mutex> lock(m_);
      // An action may have hung up the line since the settings were copied, and then the pty must
      // not be read below.
      gone = hungUp_;
    }
    actions_.done(actions.size());
    // Rounded up: a wait of 0.4 ms cut to 0 would make the loop spin until the slot is due.
    const int waitMs = static_cast<int>(std::ceil(wait));
    if (gone) {
      // With the line gone the loop keeps running, so posted actions and the stop are still
      // served.
      actions_.idle(waitMs);
      continue;
    }
    const std::vector<uint8_t> bytes = pty_.read(0, waitMs, actions_.wakeFd());
    if (!bytes.empty()) {
      handleBytes(bytes);
    }
  }
}

void DrxSim::handleBytes(const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> lock(m_);
    hostBytes_.insert(hostBytes_.end(), bytes.begin(), bytes.end());
  }
  // Runs without m_, since handlePacket() takes it for each packet.
  const int bad = ScanRegisterPackets(rx_, bytes, [this](const ReceivedPacket& p) { handlePacket(p); });
  std::lock_guard<std::mutex> lock(m_);
  badPackets_ += bad;
  // Raised after the packets have been applied, so a test that sees handled() return true also
  // sees their effects.
  bytesHandled_ += bytes.size();
}

// Records one packet and applies it to the device under m_, then does what must happen outside
// that lock: the block hook, a planned hang-up, the answer to a poll.
void DrxSim::handlePacket(const ReceivedPacket& packet) {
  const int64_t now = clockMs();
  const bool write = packet.write;
  const int address = packet.address;
  const uint32_t value = packet.value;
  bool answer = false;
  bool hangUpNow = false;
  std::unique_lock<std::mutex> calls(hookCall_);
  BlockHook hook;
  DrxRegisters regs{};
  {
    std::lock_guard<std::mutex> lock(m_);
    packets_.push_back({now, write, address, value});
    if (!write) {
      if (address == 0) {
        ++polls_;
        answer = mode_ == FrameMode::AnswerPolls && !silent_;
      }
    } else {
      if (address == 1) {
        controlWrites_.push_back({value, lastWasRegister2_});
      }
      device_.writeRegister(address, value);
      if (address == 0) { // register 0 ends every block
        // Copied after writeRegister(), so the recorded block includes the register 0 value just
        // written.
        blocks_.push_back(device_.registers());
        regs = device_.registers();
        hook = blockHook_;
        if (hangUpAtUploads_ >= 0 && static_cast<int>(device_.uploads().size()) >= hangUpAtUploads_) {
          hangUpAtUploads_ = -1;
          hangUpNow = true;
        }
      }
    }
    // Any other packet in between clears this: writes to 2 then 1 count as in a block, but 2, a
    // read, then 1 do not.
    lastWasRegister2_ = write && address == 2;
  }
  if (hook) {
    hook(regs);
  }
  // Released before emitFrame(), which locks hookCall_ again; the mutex is not recursive.
  calls.unlock();
  if (hangUpNow) {
    pty_.hangUp();
    std::lock_guard<std::mutex> lock(m_);
    hungUp_ = true;
    return;
  }
  if (answer) {
    emitFrame(false, false);
  }
}

void DrxSim::slot(bool drainFirst) {
  bool stream;
  {
    std::lock_guard<std::mutex> lock(m_);
    // Ticks before the frame is built, and also when none is sent, so device time goes on while
    // silent or polled.
    device_.tick();
    stream = mode_ == FrameMode::Stream && !silent_ && !hungUp_;
  }
  if (stream) {
    emitFrame(drainFirst, false);
  }
}

bool DrxSim::readerBehind(const std::function<bool()>& behind) const {
  return pty_.queuedForProgram() + kDrxFrameBytes > kMaxQueued || (behind && behind());
}

bool DrxSim::roomForFrame(bool drainFirst) {
  if (pty_.queuedForProgram() + kDrxFrameBytes <= kMaxQueued) {
    return true;
  }
  // Paced slots do not wait here, because this thread must get back to reading the host's packets.
  if (!drainFirst || drainGaveUp_) {
    return false;
  }
  // Measured on the steady clock, not clockMs(): a test's clock may stand still and the deadline
  // would never come.
  const int64_t deadline = SteadyMs() + kDrainWaitMs;
  while (pty_.queuedForProgram() + kDrxFrameBytes > kMaxQueued) {
    if (SteadyMs() >= deadline) {
      drainGaveUp_ = true; // nobody reads: the rest of this step does not wait
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void DrxSim::emitFrame(bool drainFirst, bool force) {
  // A held frame returns before nextFrame(), so the counts of frames to corrupt or drop are not
  // used up by it.
  if (!force && !roomForFrame(drainFirst)) {
    std::lock_guard<std::mutex> lock(m_);
    ++framesHeld_;
    return;
  }
  DrxSentFrame frame;
  std::unique_lock<std::mutex> calls(hookCall_);
  FrameHook hook;
  {
    std::lock_guard<std::mutex> lock(m_);
    frame.fields = device_.nextFrame();
    frame.badChecksum = corrupt_ > 0;
    frame.dropped = drop_ > 0;
    // Both counts go down on the same frame: with one of each set, a single frame is marked bad
    // and dropped, and the next is normal.
    corrupt_ = std::max(0, corrupt_ - 1);
    drop_ = std::max(0, drop_ - 1);
    hook = frameHook_;
  }
  if (hook) {
    // Called without m_, so the hook may use the observers and settings; its changes to the frame
    // are what is recorded and encoded below.
    hook(frame);
  }
  calls.unlock();
  bool stray = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    // Trimmed in bulk, so the erase is rare: at 200,000 entries the oldest 100,000 go, and between
    // trims the list holds more than 100,000.
    if (sent_.size() >= 2 * kSentKept) {
      sent_.erase(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(kSentKept));
    }
    sent_.push_back(frame);
    if (!frame.dropped) {
      ++framesSent_;
      // The stray byte stays pending through dropped frames and goes out ahead of the next one
      // really sent.
      stray = strayByte_;
      strayByte_ = false;
    }
  }
  if (frame.dropped) {
    return;
  }
  const std::array<uint8_t, kDrxFrameBytes> bytes = DrxEncodeFrame(frame.fields, frame.badChecksum);
  std::vector<uint8_t> out;
  out.reserve(kDrxFrameBytes + 1);
  if (stray) {
    out.push_back(kStrayByte);
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  pty_.write(out);
}

} // namespace velk_sim
