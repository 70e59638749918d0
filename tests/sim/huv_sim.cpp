// Simulated HUV72Z voltage reference (see huv_sim.h).
#include "sim/huv_sim.h"

#include <poll.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>

namespace velk_sim {

namespace {

// Simulates the instrument's side of a serial line: one thread sends model frames at a set period
// and decodes the packets the host writes back. Callers change settings and read results under m_,
// while work that touches the pty is posted to the sim thread, which alone uses pty_ once it runs.
// Each pass of run() does the posted actions, copies the settings, sends a frame if one is due,
// then waits for host bytes. A stored control word changes the EEPROM array that later frames
// report. Methods that post must not hold m_, since the sim thread needs it before they can
// return.
constexpr int kPacketBytes = 8;
constexpr int kLoopMs = 100; // longest wait; posted actions wake the thread at once

// Clamps before narrowing, so a reading of 70000 is sent as 65535 and does not wrap to 4464.
uint16_t limit16(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); }

} // namespace

// ---------------------------------------------------------------- wire

uint8_t HuvFrameChecksum(const uint8_t* frame) {
  // Only bytes 0-6 are read, so the sum can be taken while byte 7 is still unset. The start value
  // makes seven zero bytes sum to 0x55, so a frame of eight zeros does not pass.
  unsigned sum = 0x55;
  for (int i = 0; i < kHuvFrameBytes - 1; ++i) {
    sum += frame[i];
  }
  return static_cast<uint8_t>(sum & 0xFF);
}

std::array<uint8_t, kHuvFrameBytes> BuildHuvFrame(const HuvFrameFields& f) {
  std::array<uint8_t, kHuvFrameBytes> b{};
  b[0] = f.mode;
  b[1] = static_cast<uint8_t>(f.adc & 0xFF);
  b[2] = static_cast<uint8_t>(f.adc >> 8);
  b[3] = f.address;
  b[4] = f.data;
  b[5] = static_cast<uint8_t>(f.pwm & 0xFF);
  b[6] = static_cast<uint8_t>(f.pwm >> 8);
  b[7] = HuvFrameChecksum(b.data());
  return b;
}

std::optional<HuvStore> HuvControlWordStore(uint32_t word) {
  // All four flag bits must be set; other bits of the low byte are ignored. For example 0x123405AC
  // gives location 5 and data 0x1234, and 0x45 in bits 8-15 also gives 5 because of the mask.
  if ((word & kHuvWriteFlag) != kHuvWriteFlag) {
    return std::nullopt;
  }
  return HuvStore{static_cast<int>((word >> 8) & 63), static_cast<uint16_t>(word >> 16)};
}

int HuvRamp::at(uint64_t frame) const {
  if (step == 0 || from == to) {
    return from;
  }
  // The sign of step is dropped, as the direction comes from the two ends. From 0 to 10 by 3 there
  // are 10 / 3 + 1 = 4 values, 0, 3, 6 and 9, and frame 4 is 0 again. The 64-bit type keeps the
  // differences from overflowing int.
  const int64_t stride = std::llabs(static_cast<int64_t>(step));
  const int64_t values = std::llabs(static_cast<int64_t>(to) - from) / stride + 1;
  const int64_t direction = to > from ? 1 : -1;
  return static_cast<int>(from + direction * stride * static_cast<int64_t>(frame % static_cast<uint64_t>(values)));
}

// ---------------------------------------------------------------- life

HuvSim::HuvSim(int comNumber, int framePeriodMs)
    : comNumber_(comNumber), pty_(std::make_unique<PtyPeer>(comNumber)), periodMs_(framePeriodMs) {
  ok_ = pty_->ok();
  path_ = pty_->slavePath();
  // A pty that failed to open counts as hung up, so run() does not read from it.
  hungUp_ = !ok_;
  nextFrameMs_ = SteadyMs();
  // Started last: run() uses the fields set above, which are written here without the lock.
  thread_ = BoundedThread([this] { run(); });
}

// The thread has to end before pty_ is freed, because run() and the posted actions use it without
// a lock.
HuvSim::~HuvSim() {
  {
    std::lock_guard<std::mutex> lock(m_);
    quit_ = true;
  }
  actions_.stop();
  thread_.joinWithin("the simulated voltage reference's thread");
  pty_.reset();
}

bool HuvSim::ok() const {
  std::lock_guard<std::mutex> lock(m_);
  return ok_;
}

std::string HuvSim::devicePath() const {
  std::lock_guard<std::mutex> lock(m_);
  return path_;
}

// ---------------------------------------------------------------- behaviour

void HuvSim::setFramePeriod(int ms) {
  {
    std::lock_guard<std::mutex> lock(m_);
    // A negative period becomes 0, which stops the timed frames.
    periodMs_ = std::max(ms, 0);
  }
  actions_.wake(); // the new rate holds from now, not after the current wait
}
void HuvSim::setMode(uint8_t mode) {
  std::lock_guard<std::mutex> lock(m_);
  mode_ = mode;
}
void HuvSim::setEchoControlBits(bool on) {
  std::lock_guard<std::mutex> lock(m_);
  echo_ = on;
}
void HuvSim::setAdc(HuvRamp ramp) {
  std::lock_guard<std::mutex> lock(m_);
  adc_ = ramp;
  // The ramp is read at modelFrame_ - adcStart_, so the next frame gets at(0), the first value.
  adcStart_ = modelFrame_;
}
void HuvSim::setPwm(HuvRamp ramp) {
  std::lock_guard<std::mutex> lock(m_);
  pwm_ = ramp;
  pwmStart_ = modelFrame_;
}
void HuvSim::setReportedBytes(int count) {
  std::lock_guard<std::mutex> lock(m_);
  reported_ = std::clamp(count, 1, kHuvEepromBytes);
  // Brings the next address back into a smaller range: going from 256 to 128 with address 200 due
  // goes on at 72.
  nextAddress_ %= reported_;
}
void HuvSim::setEeprom(const std::array<uint8_t, kHuvEepromBytes>& bytes) {
  std::lock_guard<std::mutex> lock(m_);
  eeprom_ = bytes;
}
void HuvSim::setLocation(int n, uint16_t value) {
  if (n < 0 || n >= kHuvLocations) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_);
  // Location 5 with 0x1234 puts 0x34 in byte 10 and 0x12 in byte 11. The range check above keeps
  // 2n + 1 at 127 or less.
  eeprom_[static_cast<std::size_t>(2 * n)] = static_cast<uint8_t>(value & 0xFF);
  eeprom_[static_cast<std::size_t>(2 * n + 1)] = static_cast<uint8_t>(value >> 8);
}

void HuvSim::sendFrames(int count) {
  // Calls emitFrame() directly, so period, silence and slow start do not hold these frames back. A
  // frame lost to a full queue or a hang-up is not sent again.
  actions_.post([this, count] {
    for (int i = 0; i < count; ++i) {
      emitFrame();
    }
  }, "HuvSim::sendFrames(" + std::to_string(count) + ")");
}
void HuvSim::sendBytes(std::vector<uint8_t> bytes) {
  actions_.post([this, bytes = std::move(bytes)] { pty_->write(bytes); }, "HuvSim::sendBytes");
}

// ---------------------------------------------------------------- faults

void HuvSim::dropByteOfNextFrame(int index) {
  std::lock_guard<std::mutex> lock(m_);
  dropIndex_ = std::clamp(index, 0, kHuvFrameBytes - 1);
}
void HuvSim::insertByteBeforeNextFrame(uint8_t value) {
  std::lock_guard<std::mutex> lock(m_);
  insert_ = value;
}
void HuvSim::corruptNextFrames(int count) {
  std::lock_guard<std::mutex> lock(m_);
  corrupt_ = std::max(count, 0);
}
void HuvSim::setSilent(bool on) {
  {
    std::lock_guard<std::mutex> lock(m_);
    silent_ = on;
  }
  // The empty action runs at the start of a pass, when a frame begun under the old setting has
  // already gone out. The lock is released first, as run() needs it.
  actions_.post([] {}, "HuvSim::setSilent"); // a pass that has read it
}
void HuvSim::slowStart(int delayMs) {
  {
    std::lock_guard<std::mutex> lock(m_);
    // Address and ramps restart under the same lock as the quiet time, so no frame sees one
    // without the other. EEPROM and control word are kept.
    restartModel();
    quietUntilMs_ = SteadyMs() + std::max(delayMs, 0);
  }
  actions_.post([] {}, "HuvSim::slowStart"); // a pass that has read it
}
void HuvSim::hangUp() {
  actions_.post([this] {
    // Done on the sim thread, so the master cannot close in the middle of a read or write there.
    pty_->hangUp();
    std::lock_guard<std::mutex> lock(m_);
    hungUp_ = true;
    ok_ = false;
  }, "HuvSim::hangUp");
}
bool HuvSim::replug() {
  actions_.post([this] {
    pty_.reset(); // clears VELK_COM<n> before the new pty sets it
    pty_ = std::make_unique<PtyPeer>(comNumber_);
    // Part of a packet from the old line must not join up with bytes from the new one.
    rx_.clear();
    rxLost_ = false;
    std::lock_guard<std::mutex> lock(m_);
    pty_->setFaults(lineFaults_);
    ok_ = pty_->ok();
    hungUp_ = !ok_;
    path_ = pty_->slavePath();
  }, "HuvSim::replug");
  return ok();
}

void HuvSim::setLineFaults(const LineFaults& faults) {
  {
    std::lock_guard<std::mutex> lock(m_);
    lineFaults_ = faults;
  }
  // The copy in lineFaults_ is for replug(); this applies the faults to the present pty.
  actions_.post([this, faults] { pty_->setFaults(faults); }, "HuvSim::setLineFaults");
}
void HuvSim::setWornLocation(int n) {
  std::lock_guard<std::mutex> lock(m_);
  worn_ = n;
}

void HuvSim::restartModel() {
  // modelFrame_ keeps counting; moving both starts up to it puts the ramps back at frame 0.
  nextAddress_ = 0;
  adcStart_ = pwmStart_ = modelFrame_;
}

// ---------------------------------------------------------------- observations

std::array<uint8_t, kHuvEepromBytes> HuvSim::eeprom() const {
  std::lock_guard<std::mutex> lock(m_);
  return eeprom_;
}
uint16_t HuvSim::location(int n) const {
  if (n < 0 || n >= kHuvLocations) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_);
  return static_cast<uint16_t>(eeprom_[static_cast<std::size_t>(2 * n)] |
                               (eeprom_[static_cast<std::size_t>(2 * n + 1)] << 8));
}
uint32_t HuvSim::controlWord() const {
  std::lock_guard<std::mutex> lock(m_);
  return controlWord_;
}
std::vector<HuvPacketRecord> HuvSim::packets() const {
  std::lock_guard<std::mutex> lock(m_);
  return packets_;
}
std::vector<HuvPacketRecord> HuvSim::stores() const {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<HuvPacketRecord> out;
  // Includes stores to a worn location, which handlePacket() marks as stored although the EEPROM
  // stays as it was.
  std::copy_if(packets_.begin(), packets_.end(), std::back_inserter(out),
               [](const HuvPacketRecord& r) { return r.stored; });
  return out;
}
int HuvSim::badPackets() const {
  std::lock_guard<std::mutex> lock(m_);
  return badPackets_;
}
int HuvSim::framesSent() const {
  std::lock_guard<std::mutex> lock(m_);
  return framesSent_;
}
std::array<uint8_t, kHuvFrameBytes> HuvSim::lastFrame() const {
  std::lock_guard<std::mutex> lock(m_);
  return lastFrame_;
}
std::vector<uint8_t> HuvSim::hostBytes() const {
  std::lock_guard<std::mutex> lock(m_);
  return hostBytes_;
}
void HuvSim::clearObservations() {
  std::lock_guard<std::mutex> lock(m_);
  // The EEPROM, the last control word and the last frame are left alone.
  packets_.clear();
  hostBytes_.clear();
  badPackets_ = framesSent_ = 0;
}
bool HuvSim::waitFor(const std::function<bool()>& pred, int timeoutMs) const {
  // m_ is not held here, so pred may call the locking observers above.
  return WaitUntil(pred, timeoutMs);
}

// ---------------------------------------------------------------- sim thread

void HuvSim::run() {
  for (;;) {
    actions_.runPosted();
    int64_t period, quietUntil;
    bool streaming, gone;
    {
      // One consistent copy of the settings per pass. The lock ends with this block because
      // emitFrame() and handlePacket() take m_ themselves.
      std::lock_guard<std::mutex> lock(m_);
      if (quit_) {
        return;
      }
      period = periodMs_;
      quietUntil = quietUntilMs_;
      gone = hungUp_;
      streaming = period > 0 && !silent_ && !gone;
    }
    int64_t wait = kLoopMs;
    if (streaming) {
      const int64_t now = SteadyMs();
      if (now < quietUntil) {
        nextFrameMs_ = quietUntil; // slow start: the first frame when it ends
      } else if (nextFrameMs_ > now + period) {
        nextFrameMs_ = now; // a quiet spell cut short, or a shorter period: at once
      }
      // With a period of 20 and a frame due at 1000, sending at 1005 makes the next one due at
      // 1020. Sending at 1050 is more than a period late, so the next is due at 1070 and no burst
      // makes up for the gap.
      if (now >= nextFrameMs_) {
        emitFrame();
        // Keep the rate; after a stall start again from now.
        nextFrameMs_ = (now - nextFrameMs_ > period) ? now + period : nextFrameMs_ + period;
      }
      // Reads the clock again, as sending took time. The lower limit of 1 ms keeps a late frame
      // from turning the wait into a busy loop.
      wait = std::clamp<int64_t>(nextFrameMs_ - SteadyMs(), 1, kLoopMs);
    }
    if (gone) {
      // With the line gone there is nothing to read, so only a posted action such as replug() or
      // the timeout ends this wait.
      pollfd pfd{actions_.wakeFd(), POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(wait));
      continue;
    }
    const std::vector<uint8_t> bytes = pty_->read(0, static_cast<int>(wait), actions_.wakeFd());
    if (!bytes.empty()) {
      handleBytes(bytes.data(), bytes.size());
    }
  }
}

void HuvSim::handleBytes(const uint8_t* data, std::size_t size) {
  {
    std::lock_guard<std::mutex> lock(m_);
    hostBytes_.insert(hostBytes_.end(), data, data + size);
  }
  rx_.insert(rx_.end(), data, data + size);
  // Counts the bytes used up, so rx_ is erased once at the end. Of 20 good bytes, 16 make two
  // packets and 4 wait for the next read.
  std::size_t at = 0;
  while (rx_.size() - at >= kPacketBytes) {
    const auto packet = DecodeRegisterPacket(rx_.data() + at);
    if (!packet) {
      // Not a packet: slide one byte; the run of rejected windows counts once.
      if (!rxLost_) {
        std::lock_guard<std::mutex> lock(m_);
        ++badPackets_;
        // Kept between calls, so damage split over two reads still counts once. One stray byte
        // before a good packet costs one count, then the window at offset 1 decodes.
        rxLost_ = true;
      }
      ++at;
      continue;
    }
    rxLost_ = false;
    handlePacket(*packet);
    at += kPacketBytes;
  }
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(at));
}

void HuvSim::handlePacket(const ReceivedPacket& packet) {
  HuvPacketRecord r;
  r.timeMs = SteadyMs();
  r.write = packet.write;
  r.address = packet.address;
  r.value = packet.value;
  std::lock_guard<std::mutex> lock(m_);
  if (r.write && r.address == 1) {
    // Kept for every write to register 1, stored or not, since the echoed mode bits come from it.
    controlWord_ = r.value;
    if (const auto store = HuvControlWordStore(r.value)) {
      r.stored = true;
      r.store = *store;
      if (store->location == worn_) {
        packets_.push_back(r); // taken, but the cell keeps what it held
        return;
      }
      // The location is at most 63, so host stores reach bytes 0-127 only.
      eeprom_[static_cast<std::size_t>(2 * store->location)] = static_cast<uint8_t>(store->data & 0xFF);
      eeprom_[static_cast<std::size_t>(2 * store->location + 1)] = static_cast<uint8_t>(store->data >> 8);
    }
  }
  packets_.push_back(r);
}

bool HuvSim::emitFrame() {
  const bool unread = pty_->queuedForProgram() > kHuvMaxUnreadBytes;
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> lock(m_);
    HuvFrameFields f;
    // Mode 5 with a control word ending in binary 10 is sent as 6.
    f.mode = echo_ ? static_cast<uint8_t>((mode_ & ~3u) | (controlWord_ & 3u)) : mode_;
    f.adc = limit16(adc_.at(modelFrame_ - adcStart_));
    f.pwm = limit16(pwm_.at(modelFrame_ - pwmStart_));
    f.address = static_cast<uint8_t>(nextAddress_);
    f.data = eeprom_[static_cast<std::size_t>(nextAddress_)];
    // The model moves on before the loss check, so a reader sees a gap in the addresses after lost
    // frames. Pending faults wait for a frame that is really sent.
    nextAddress_ = (nextAddress_ + 1) % reported_;
    ++modelFrame_;
    if (unread || hungUp_) {
      return false; // the instrument goes on; its frame goes nowhere
    }
    lastFrame_ = BuildHuvFrame(f);
    bytes.assign(lastFrame_.begin(), lastFrame_.end());
    // The faults go in this order because the drop index refers to the untouched 8-byte frame;
    // inserting first would shift it.
    if (corrupt_ > 0) {
      --corrupt_;
      bytes[kHuvFrameBytes - 1] = static_cast<uint8_t>(bytes[kHuvFrameBytes - 1] + 1);
    }
    if (dropIndex_ >= 0) {
      bytes.erase(bytes.begin() + dropIndex_);
      dropIndex_ = -1;
    }
    if (insert_) {
      bytes.insert(bytes.begin(), *insert_);
      insert_.reset();
    }
    ++framesSent_;
  }
  // Written after m_ is released, so observers are not held up by the pty.
  return pty_->write(bytes);
}

} // namespace velk_sim
