// Simulated JOT310 picoammeter (see jot_sim.h).
#include "sim/jot_sim.h"

#include <poll.h>

#include <chrono>
#include <cmath>

namespace velk_sim {

namespace {

// Plays the instrument's end of the serial line on one thread: run() does the posted actions,
// sends a stream frame when it is due, then waits for host bytes. Those bytes are cut into packets
// that fill the registers, and a write to register 0 files them all as one block, which may start
// the stream. Settings and counters are shared with callers under m_, which is released before a
// hook or a pty call runs. Hook calls are covered by hookCall_ instead, locked before m_ wherever
// both are needed.
constexpr int kPacketBytes = 8;
constexpr int kFrameBytes = 16;
// Waiting for the reader, the stream holds back while this many frames are
// on the line unread.
constexpr std::size_t kUnreadFramesHeld = 64;
constexpr int kLoopMs = 100; // longest wait; posted actions wake the thread at once
constexpr int64_t kBitConnect = 0x2000;

int64_t nowMs() { return SteadyMs(); }

} // namespace

// An rl outside 0 to 3 falls back to the smallest scale. For example rl 1 with pga 8 gives 2e-5 /
// 10 = 2e-6 A.
double JotSimFullScale(int64_t rl, int64_t pga) {
  static const double scale[4] = {0.002, 0.00002, 2e-7, 2e-9};
  const double base = scale[(rl >= 0 && rl <= 3) ? rl : 3];
  return pga == 8 ? base / 10.0 : base;
}

JotCalPoint JotSimCalibration(int range) {
  // Entry 0 is a filler so that ranges 1 to 8 index directly; any other range reads as range 1.
  static const double fullScale[9] = {0, 0.002, 2e-4, 2e-5, 2e-6, 2e-7, 2e-8, 2e-9, 2e-10};
  const double fs = fullScale[(range >= 1 && range <= 8) ? range : 1];
  return JotCalPoint{-8000000, 8000000, fs, -fs};
}

int32_t JotSimAdcCode(double amps, double fullScale) {
  const double code = std::nearbyint(-amps / fullScale * 8e6);
  // The comparisons are negated so that a NaN saturates too, and they come before the cast because
  // converting an out-of-range double is undefined. Half of full scale gives -4000000; saturation
  // starts at about 1.05 times full scale.
  if (!(code < 8388607.0)) {
    return 8388607;
  }
  if (!(code > -8388608.0)) {
    return -8388608;
  }
  return static_cast<int32_t>(code);
}

// The thread starts in the body, once every member that run() uses has been constructed.
JotSim::JotSim(int comNumber) : pty_(comNumber) { thread_ = BoundedThread([this] { run(); }); }

JotSim::~JotSim() {
  {
    // quit_ is set before the wake-up, so the pass that the wake-up causes already sees it and
    // returns.
    std::lock_guard<std::mutex> lock(m_);
    quit_ = true;
  }
  actions_.stop(); // releases waiting posts and wakes the thread
  thread_.joinWithin("the simulated picoammeter's thread");
}

// ---------------------------------------------------------------- settings

void JotSim::setStreaming(bool on) {
  {
    std::lock_guard<std::mutex> lock(m_);
    streaming_ = on;
  }
  actions_.wake(); // the stream starts or stops now, not after the current wait
}
void JotSim::setAnswerPolls(bool on) {
  std::lock_guard<std::mutex> lock(m_);
  answerPolls_ = on;
}
void JotSim::setFramePeriodMs(int ms) {
  {
    std::lock_guard<std::mutex> lock(m_);
    periodOverrideMs_ = ms > 0 ? ms : 0;
  }
  actions_.wake();
}
void JotSim::waitForReader(std::function<bool()> behind) {
  {
    std::lock_guard<std::mutex> lock(m_);
    readerBehind_ = std::move(behind);
  }
  actions_.wake();
}
void JotSim::setLoad(const JotLoad& load) {
  std::lock_guard<std::mutex> lock(m_);
  load_ = load;
}
void JotSim::setCurrent(std::optional<double> amps) {
  std::lock_guard<std::mutex> lock(m_);
  current_ = amps;
}
void JotSim::setAdcCode(std::optional<int32_t> code) {
  std::lock_guard<std::mutex> lock(m_);
  adcCode_ = code;
}
void JotSim::setDacCharacteristic(double mid, double codesPerVolt) {
  std::lock_guard<std::mutex> lock(m_);
  dacMid_ = mid;
  dacSlope_ = codesPerVolt;
}
void JotSim::setCoefficientWords(std::vector<uint16_t> words) {
  std::lock_guard<std::mutex> lock(m_);
  coefWords_ = std::move(words);
}
void JotSim::setFrameHook(FrameHook hook) {
  // Taking hookCall_ first waits out a running hook. A hook must therefore not set a hook itself:
  // its own thread already holds this mutex and would deadlock.
  std::lock_guard<std::mutex> calls(hookCall_);
  std::lock_guard<std::mutex> lock(m_);
  frameHook_ = std::move(hook);
}
void JotSim::setBlockHook(BlockHook hook) {
  std::lock_guard<std::mutex> calls(hookCall_);
  std::lock_guard<std::mutex> lock(m_);
  blockHook_ = std::move(hook);
}
void JotSim::corruptNextFrames(int count) {
  std::lock_guard<std::mutex> lock(m_);
  corrupt_ = count;
}
void JotSim::dropByteOfNextFrame() {
  std::lock_guard<std::mutex> lock(m_);
  dropByte_ = true;
}
void JotSim::extraByteBeforeNextFrame() {
  std::lock_guard<std::mutex> lock(m_);
  extraByte_ = true;
}
void JotSim::setSilent(bool on) {
  {
    std::lock_guard<std::mutex> lock(m_);
    silent_ = on;
  }
  actions_.wake(); // the stream starts or stops now, not after the current wait
}

// ---------------------------------------------------------------- actions

void JotSim::sendFrame() { actions_.post([this] { emitFrame(std::nullopt); }, "JotSim::sendFrame"); }
void JotSim::sendFrameWithAdc(int32_t code) {
  actions_.post([this, code] { emitFrame(code); }, "JotSim::sendFrameWithAdc");
}
void JotSim::sendBytes(std::vector<uint8_t> bytes) {
  actions_.post([this, bytes = std::move(bytes)] { pty_.write(bytes); }, "JotSim::sendBytes");
}
void JotSim::burst(int frames) {
  actions_.post([this, frames] {
    for (int i = 0; i < frames; ++i) {
      emitFrame(std::nullopt);
    }
  }, "JotSim::burst(" + std::to_string(frames) + ")");
}
void JotSim::hangUp() {
  actions_.post([this] {
    pty_.hangUp();
    std::lock_guard<std::mutex> lock(m_);
    hungUp_ = true;
  }, "JotSim::hangUp");
}

void JotSim::hangUpAfterStores(int transfers) {
  std::lock_guard<std::mutex> lock(m_);
  // The target is an absolute count: with 3 STORE blocks seen and transfers 2, the fifth one hangs
  // up.
  hangUpAtStores_ = storeBlocks_ + transfers;
}

// ---------------------------------------------------------------- observations

int64_t JotSim::reg(int n) const {
  std::lock_guard<std::mutex> lock(m_);
  return (n >= 0 && n < 32) ? regs_[static_cast<std::size_t>(n)] : 0;
}
std::vector<JotRegisters> JotSim::blocks() const {
  std::lock_guard<std::mutex> lock(m_);
  return blocks_;
}
int JotSim::blockCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return static_cast<int>(blocks_.size());
}
int JotSim::pollCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return polls_;
}
int JotSim::badPackets() const {
  std::lock_guard<std::mutex> lock(m_);
  return badPackets_;
}
int JotSim::framesSent() const {
  std::lock_guard<std::mutex> lock(m_);
  return framesSent_;
}
std::vector<uint8_t> JotSim::hostBytes() const {
  std::lock_guard<std::mutex> lock(m_);
  return hostBytes_;
}
void JotSim::clearObservations() {
  std::lock_guard<std::mutex> lock(m_);
  blocks_.clear();
  hostBytes_.clear();
  // bytesHandled_ and storeBlocks_ are left alone, because handled() and an armed hang-up count
  // from the start.
  polls_ = badPackets_ = framesSent_ = 0;
}
bool JotSim::streamingActive() const {
  std::lock_guard<std::mutex> lock(m_);
  return connected_;
}
double JotSim::sourceVolts() const {
  std::lock_guard<std::mutex> lock(m_);
  // With the default characteristic, code 16250 is (16250 - 15000) / 125 = 10 V.
  return (static_cast<double>(regs_[7]) - dacMid_) / dacSlope_;
}

bool JotSim::waitFor(const std::function<bool()>& pred, int timeoutMs) const {
  return WaitUntil(pred, timeoutMs);
}
bool JotSim::handled(uint64_t total) const {
  std::lock_guard<std::mutex> lock(m_);
  return bytesHandled_ >= total || hungUp_;
}

// ---------------------------------------------------------------- sim thread

void JotSim::run() {
  for (;;) {
    actions_.runPosted();
    bool stream = false;
    int64_t period = 500;
    std::function<bool()> behind;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (quit_) {
        return;
      }
      stream = streaming_ && connected_ && !silent_ && !hungUp_;
      behind = readerBehind_;
      // A register value of 10000 gives 100 ms; one below 100 divides to 0 and falls back to 500
      // ms.
      const int64_t p = regs_[2] / 100; // register 2 counts 10 us steps
      period = periodOverrideMs_ > 0 ? periodOverrideMs_ : p > 0 ? p : 500;
    }
    int64_t now = nowMs();
    int64_t wait = kLoopMs;
    if (stream) {
      // More than 64 frames (1024 bytes) unread, or behind() holding, puts the frame off by 1 ms
      // and tries again. behind() is called without m_, so it may use the simulator's own getters.
      if (now >= nextFrameMs_ && behind && (pty_.queuedForProgram() > kUnreadFramesHeld * static_cast<std::size_t>(kFrameBytes) || behind())) {
        nextFrameMs_ = now + 1; // the instrument's time waits for the program
      } else if (now >= nextFrameMs_) {
        emitFrame(std::nullopt);
        // Keep the rate; after a stall start again from now.
        nextFrameMs_ = (now - nextFrameMs_ > period) ? now + period : nextFrameMs_ + period;
      }
      // The clock is read again because sending took time, and an overdue frame still waits 1 ms
      // rather than a negative time.
      wait = std::min<int64_t>(wait, std::max<int64_t>(1, nextFrameMs_ - nowMs()));
    }
    bool gone;
    {
      std::lock_guard<std::mutex> lock(m_);
      gone = hungUp_;
    }
    // After a hang-up the pty is no longer read, but posted actions must still run, so only the
    // wake-up descriptor is polled. Without one, poll() is a plain sleep.
    if (gone) {
      pollfd pfd{actions_.wakeFd(), POLLIN, 0};
      ::poll(&pfd, actions_.wakeFd() >= 0 ? 1 : 0, static_cast<int>(wait));
      continue;
    }
    const std::vector<uint8_t> bytes = pty_.read(0, static_cast<int>(wait), actions_.wakeFd());
    if (!bytes.empty()) {
      handleBytes(bytes);
    }
  }
}

void JotSim::handleBytes(const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> lock(m_);
    hostBytes_.insert(hostBytes_.end(), bytes.begin(), bytes.end());
  }
  // rx_ keeps an unfinished packet for the next call: of 11 bytes in step, 8 are handled and 3
  // stay.
  rx_.insert(rx_.end(), bytes.begin(), bytes.end());
  std::size_t at = 0;
  while (rx_.size() - at >= kPacketBytes) {
    const auto packet = DecodeRegisterPacket(rx_.data() + at);
    if (!packet) {
      // Not a packet boundary: slide one byte.
      std::lock_guard<std::mutex> lock(m_);
      // This counts slides, not packets, so one damaged packet can add more than 1.
      ++badPackets_;
      ++at;
      continue;
    }
    handlePacket(*packet);
    at += kPacketBytes;
  }
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(at));
  std::lock_guard<std::mutex> lock(m_);
  // Added only after the packets are applied, so a caller that sees handled() come true also sees
  // their effect. Bytes of an unfinished packet count as well.
  bytesHandled_ += bytes.size();
}

void JotSim::handlePacket(const ReceivedPacket& packet) {
  const bool write = packet.write;
  const int address = packet.address;
  const uint32_t value = packet.value;
  if (!write) {
    bool answer;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (address == 0) {
        ++polls_;
      }
      answer = address == 0 && answerPolls_ && !silent_;
    }
    // Decided under m_ but sent after its release, since emitFrame() locks m_ itself.
    if (answer) {
      emitFrame(std::nullopt);
    }
    return;
  }
  if (address >= 32) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    regs_[static_cast<std::size_t>(address)] = value;
  }
  if (address == 0) {
    applyBlock(); // register 0 ends every block
  }
}

void JotSim::applyBlock() {
  // Held from before the hook is copied until its call ends, so a setter cannot return while the
  // old hook is still about to run.
  std::unique_lock<std::mutex> calls(hookCall_);
  BlockHook hook;
  JotRegisters regs;
  bool hangUpNow = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    blocks_.push_back(regs_);
    regs = regs_;
    hook = blockHook_;
    // The count goes up only when the STORE bit is set. The hang-up itself waits until the hook
    // has seen the block.
    if ((regs_[1] & 0x8000) != 0 && ++storeBlocks_ == hangUpAtStores_) {
      hangUpAtStores_ = -1;
      hangUpNow = true;
    }
    if (regs_[1] & kBitConnect) {
      // The connect pulse (re)starts the stream.
      connected_ = true;
      // The coefficient words restart at word 0, and the first frame is due at once.
      frameIndex_ = 0;
      nextFrameMs_ = nowMs();
    }
  }
  if (hook) {
    hook(regs);
  }
  calls.unlock();
  if (hangUpNow) {
    pty_.hangUp();
    std::lock_guard<std::mutex> lock(m_);
    hungUp_ = true;
  }
}

// A fixed code wins over a fixed current, which wins over the load. With the default load and DAC,
// code 16250 is 10 V across 10 megohms, 1e-6 A, and reads -4000000 at a full scale of 2e-6 A.
int32_t JotSim::modelCode() {
  std::lock_guard<std::mutex> lock(m_);
  if (adcCode_) {
    return *adcCode_;
  }
  const double fullScale = JotSimFullScale(regs_[3], regs_[4]);
  double amps;
  if (current_) {
    amps = *current_;
  } else if (regs_[6] == 1) {
    amps = load_.offsetAmps; // input shorted
  } else {
    const double volts = (static_cast<double>(regs_[7]) - dacMid_) / dacSlope_;
    amps = (load_.resistanceOhms > 0 ? volts / load_.resistanceOhms : 0.0) + load_.leakageAmps +
           load_.offsetAmps;
  }
  if (load_.noiseAmps > 0) {
    // The unsigned state wraps by design, and its fixed seed repeats the same noise in every run.
    // The top 24 bits scale to a factor from -1 to just under 1.
    noiseState_ = noiseState_ * 1664525u + 1013904223u;
    amps += load_.noiseAmps * ((noiseState_ >> 8) / 8388608.0 - 1.0);
  }
  return JotSimAdcCode(amps, fullScale);
}

void JotSim::emitFrame(std::optional<int32_t> adc) {
  // Computed before any lock is taken here, because modelCode() locks m_ too.
  const int32_t code = adc ? *adc : modelCode();
  uint16_t status = 0;
  uint16_t coef = 0;
  std::unique_lock<std::mutex> calls(hookCall_);
  FrameHook hook;
  bool drop, extra, corrupt;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!coefWords_.empty()) {
      const std::size_t i = frameIndex_ % coefWords_.size();
      // With three words, frames 0, 3 and 6 carry 0x3000 and the others 0x1000.
      status = static_cast<uint16_t>(0x1000 | (i == 0 ? 0x2000 : 0));
      coef = coefWords_[i];
    }
    hook = frameHook_;
    drop = dropByte_;
    extra = extraByte_;
    corrupt = corrupt_ > 0;
    // The one-shot faults are taken and cleared under one lock, so each spoils a single frame.
    dropByte_ = extraByte_ = false;
    if (corrupt_ > 0) {
      --corrupt_;
    }
    ++frameIndex_;
    ++framesSent_;
  }
  if (hook) {
    hook(status, coef);
  }
  calls.unlock();
  std::vector<uint8_t> f(kFrameBytes, 0);
  f[0] = static_cast<uint8_t>(status >> 8);
  f[1] = static_cast<uint8_t>(status);
  f[2] = static_cast<uint8_t>(coef >> 8);
  f[3] = static_cast<uint8_t>(coef);
  // Masking keeps the 24-bit two's complement, sent high byte first: -4000000 becomes C2 F7 00.
  const uint32_t word = static_cast<uint32_t>(code) & 0xFFFFFFu;
  f[6] = static_cast<uint8_t>(word >> 16);
  f[7] = static_cast<uint8_t>(word >> 8);
  f[8] = static_cast<uint8_t>(word);
  unsigned sum = 0;
  for (int i = 0; i < 15; ++i) {
    sum += f[static_cast<std::size_t>(i)];
  }
  f[15] = static_cast<uint8_t>(sum + (corrupt ? 1 : 0));
  // The faults come after the checksum, so it still describes the whole frame. A drop takes the
  // middle ADC byte and leaves 15 bytes; with a stray byte as well, 16 go out but shifted.
  if (drop) {
    f.erase(f.begin() + 7);
  }
  if (extra) {
    f.insert(f.begin(), 0x5A);
  }
  pty_.write(f);
}

} // namespace velk_sim
