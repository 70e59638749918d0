// The simulated WEL310 power analyser (see wel_sim.h).
#include "sim/wel_sim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "sim/ftdi_sim.h"
#include "sim/register_packet.h"

namespace velk_sim {

namespace sim = ftdisim;

namespace {

// Simulates the analyser behind a simulated FTDI device. Host writes arrive in onWrite(), which
// fills regs_ and switches the stream on or off; the stream calls frame() for one current and
// voltage sample pair at a time, with a block of computed readings after each full update period.
// Both are converted to counts with scales from the calibration or from a separate truth. m_
// guards the shared state, and methods ending in Locked expect the caller to hold it.
constexpr double kPairsPerSecond = 4000.0;
constexpr double kFullScale = 8388607.0;
constexpr int kCyclePoints = 4000; // points of the one-cycle measurement

std::string number(double v) {
  char buf[64];
  // Fixed format without a precision writes the shortest digits that read back as the same double,
  // with no exponent and no locale.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// An unsigned reading, rounded and held to 24 bits.
uint32_t unsignedWord(double x) {
  if (!std::isfinite(x)) {
    return 0;
  }
  // Clamped before the cast, since converting a negative or too large double to an unsigned
  // integer is undefined.
  return static_cast<uint32_t>(std::clamp(std::nearbyint(x), 0.0, 16777215.0));
}

// A signed reading as its 24-bit two's complement.
uint32_t signedWord(double x) {
  if (!std::isfinite(x)) {
    return 0;
  }
  const auto v = static_cast<int32_t>(std::clamp(std::nearbyint(x), -8388608.0, 8388607.0));
  // The mask keeps the low 24 bits: -1 becomes 0xFFFFFF.
  return static_cast<uint32_t>(v) & 0xFFFFFFu;
}

int32_t signedOf(uint32_t u) {
  u &= 0xFFFFFFu;
  // Undoes signedWord(): 0xFFFFFF is 16777215, less 16777216 gives -1. Bits above the 24th are
  // ignored.
  return u > 0x7FFFFFu ? static_cast<int32_t>(u) - 16777216 : static_cast<int32_t>(u);
}

// Physical value to counts; a zero scale gives 0 instead of a division by zero.
double ratio(double x, float scale) { return scale != 0.0f ? x / static_cast<double>(scale) : 0.0; }

// The scales as the host makes them from the text: single precision,
// clamped to -1..+1, power scales V x I x 2^25.
struct Scales {
  float volts = 0, amps = 0, power = 0;
};
Scales scalesOf(const WelSimCalibration& c, const std::optional<WelSimTruth>& truth, bool range4A) {
  Scales s;
  // A truth replaces the calibration's gains, so the counts can disagree with the text the host
  // reads.
  if (truth) {
    s.volts = static_cast<float>(truth->voltsPerCount);
    s.amps = static_cast<float>(range4A ? truth->amps04PerCount : truth->amps20PerCount);
  } else {
    s.volts = static_cast<float>(std::clamp(c.vrmsGain, -1.0, 1.0));
    s.amps = static_cast<float>(std::clamp(range4A ? c.irms04Gain : c.irms20Gain, -1.0, 1.0));
  }
  // With 1e-4 V and 1e-5 A per count the power scale is about 0.03355 W, so 1000 W reads about
  // 29802 counts.
  s.power = s.volts * s.amps * 33554432.0f;
  return s;
}

// The waveform at phase theta (radians of the fundamental).
double voltsAt(const WelSimWaveform& w, double theta, bool dcFilter) {
  // RMS to peak: 230 V gives about 325.3 V. Each harmonic's part is a fraction of the fundamental.
  double v = std::sqrt(2.0) * w.voltsRms * std::sin(theta);
  for (const auto& [order, part] : w.voltageHarmonics) {
    v += std::sqrt(2.0) * w.voltsRms * part * std::sin(order * theta);
  }
  return dcFilter ? v : v + w.voltsDc;
}
double ampsAt(const WelSimWaveform& w, double theta, bool dcFilter) {
  const double lag = w.lagDegrees * std::numbers::pi / 180.0;
  double i = std::sqrt(2.0) * w.ampsRms * std::sin(theta - lag);
  for (const auto& [order, part] : w.currentHarmonics) {
    // The lag is multiplied by the order too, which shifts the whole waveform without changing its
    // shape: 30 degrees moves the third harmonic by 90 of its own.
    i += std::sqrt(2.0) * w.ampsRms * part * std::sin(order * (theta - lag));
  }
  // The cut follows the voltage's fundamental, not the lagging current, and comes before the DC
  // part, which therefore remains in the blanked half.
  if (w.halfWaveCurrent && std::sin(theta) < 0) {
    i = 0.0;
  }
  return dcFilter ? i : i + w.ampsDc;
}

} // namespace

std::string WelSimCalText(const WelSimCalibration& c) {
  return "CALdate=" + c.calDate + "\r\nVDCoffset=" + number(c.vdcOffset) + "\r\nVRMSgain=" + number(c.vrmsGain) +
         "\r\nIDC04Aoffset=" + number(c.idc04Offset) + "\r\nIDC20Aoffset=" + number(c.idc20Offset) +
         "\r\nIRMS04Again=" + number(c.irms04Gain) + "\r\nIRMS20Again=" + number(c.irms20Gain) + "\r\n";
}

// Sums one cycle at evenly spaced points. Means of the squares and of v times i give RMS values
// and active power; products with sine and cosine pick out the fundamental's two components.
WelSimReadings WelSimMeasure(const WelSimWaveform& w, bool voltageDcFilter, bool currentDcFilter) {
  double vv = 0, ii = 0, vi = 0, va = 0, vb = 0, ia = 0, ib = 0;
  for (int k = 0; k < kCyclePoints; ++k) {
    const double theta = 2.0 * std::numbers::pi * k / kCyclePoints;
    const double v = voltsAt(w, theta, voltageDcFilter);
    const double i = ampsAt(w, theta, currentDcFilter);
    vv += v * v;
    ii += i * i;
    vi += v * i;
    va += v * std::sin(theta);
    vb += v * std::cos(theta);
    ia += i * std::sin(theta);
    ib += i * std::cos(theta);
  }
  const double n = kCyclePoints;
  va *= 2 / n, vb *= 2 / n, ia *= 2 / n, ib *= 2 / n; // peak phasors, sine reference
  WelSimReadings r;
  r.urms = std::sqrt(vv / n);
  r.irms = std::sqrt(ii / n);
  r.p1 = vi / n;
  r.s1 = r.urms * r.irms;
  r.pfund = (va * ia + vb * ib) / 2;
  // For 230 V and 1 A lagging by 30 degrees, vb is 0 and ib negative: pfund is about 199.2 and
  // qfund +115.
  r.qfund = (vb * ia - va * ib) / 2; // positive for a lagging current
  r.ph = r.p1 - r.pfund;
  // Rounding can make the difference slightly negative for an in-phase load, so it is held at 0
  // before the root. The sign comes from qfund.
  r.q1 = std::copysign(std::sqrt(std::max(r.s1 * r.s1 - r.p1 * r.p1, 0.0)), r.qfund);
  r.pf = r.s1 > 0 ? r.p1 / r.s1 : 0.0;
  r.frequency = w.frequency;
  return r;
}

// ---------------------------------------------------------------- set-up

WelSim::WelSim() {
  sim::setDescriptor("Vantorix Ltd", "WEL310 Power Analyser");
  setCalibration(WelSimCalibration{});
  sim::setWriteHandler([this](const std::vector<uint8_t>& bytes) { onWrite(bytes); });
  // Started last, when the calibration and write handler are in place. Frames stay empty until the
  // host arms and runs the stream.
  restartStream();
}

WelSim::~WelSim() {
  // The stream and the write handler both hold this pointer, so both are detached before the
  // members go.
  sim::stopStream();
  sim::setWriteHandler(nullptr);
}

void WelSim::writeUserAreaLocked(const std::string& text) { sim::setUserArea(text); }

void WelSim::setCalibration(const WelSimCalibration& cal) {
  std::lock_guard<std::mutex> lk(m_);
  cal_ = cal;
  // cal_ and the stored text change under one lock; setUserAreaText() changes the text alone and
  // leaves the scales as they are.
  writeUserAreaLocked(WelSimCalText(cal));
}

void WelSim::setUserAreaText(const std::string& text) {
  std::lock_guard<std::mutex> lk(m_);
  writeUserAreaLocked(text);
}

void WelSim::setUserAreaBlank() {
  // These are the 896 words, 1792 bytes, that userAreaText() reads back.
  for (int w = 128; w <= 1023; ++w) {
    sim::setEepromWord(w, 0xFFFF);
  }
}

WelSimCalibration WelSim::calibration() const {
  std::lock_guard<std::mutex> lk(m_);
  return cal_;
}

void WelSim::setTruth(std::optional<WelSimTruth> truth) {
  std::lock_guard<std::mutex> lk(m_);
  truth_ = truth;
}

std::string WelSim::userAreaText() {
  std::string text;
  for (int w = 128; w <= 1023; ++w) {
    const uint16_t word = sim::eepromWord(w);
    // Low byte first: the word 0x4143 yields C, then A. The text ends at the first zero byte.
    for (const auto byte : {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)}) {
      if (byte == 0) {
        return text;
      }
      text += byte;
    }
  }
  return text;
}

int32_t WelSim::converterCurrentDcLocked() const {
  if (!truth_) {
    return 0;
  }
  return (regs_[12] & 0x1) != 0 ? truth_->current04DcCounts : truth_->current20DcCounts;
}

void WelSim::setWaveform(const WelSimWaveform& w) {
  std::lock_guard<std::mutex> lk(m_);
  wave_ = w;
}

void WelSim::setReadings(std::optional<WelSimReadings> r) {
  std::lock_guard<std::mutex> lk(m_);
  // Fixed readings replace the computed ones in updates; the sample pairs still follow the
  // waveform. An empty optional returns to computed readings.
  readings_ = r;
}

// ---------------------------------------------------------------- the stream

void WelSim::restartStream() {
  sim::startStream([this](uint64_t n) { return frame(n); }, kPairsPerSecond);
}

void WelSim::setSilent(bool on) {
  std::lock_guard<std::mutex> lk(m_);
  silent_ = on;
}

void WelSim::insertBytes(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lk(m_);
  pending_.insert.insert(pending_.insert.end(), bytes.begin(), bytes.end());
}

void WelSim::dropBytes(int count) {
  std::lock_guard<std::mutex> lk(m_);
  // Requests add up, and a negative count adds nothing.
  pending_.drop += std::max(count, 0);
}

void WelSim::appendRecords(std::vector<uint8_t> records) {
  std::lock_guard<std::mutex> lk(m_);
  pending_.append.insert(pending_.append.end(), records.begin(), records.end());
}

void WelSim::burst(int updates) {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> lk(m_);
    for (int u = 0; u < updates; ++u) {
      const int64_t pairs = samplesPerUpdateLocked();
      for (int64_t p = 0; p < pairs; ++p) {
        const std::vector<uint8_t> pair = pairLocked();
        bytes.insert(bytes.end(), pair.begin(), pair.end());
      }
      const std::vector<uint8_t> update = updateLocked();
      bytes.insert(bytes.end(), update.begin(), update.end());
    }
  }
  // Fed after the lock is released. Two updates of 4000 pairs make 64000 sample bytes and two
  // blocks of 48 bytes.
  sim::feed(bytes);
}

std::vector<uint8_t> WelSim::frame(uint64_t) {
  std::lock_guard<std::mutex> lk(m_);
  // Returning here leaves the sample position, update count and pending bytes untouched, so they
  // carry on when the stream does.
  if (!streaming_ || silent_) {
    return {};
  }
  std::vector<uint8_t> out = pairLocked();
  if (++sinceUpdate_ >= samplesPerUpdateLocked()) {
    sinceUpdate_ = 0;
    const std::vector<uint8_t> update = updateLocked();
    out.insert(out.end(), update.begin(), update.end());
  }
  if (pending_.drop > 0) {
    // A drop larger than the frame carries over: 10 bytes against 8-byte frames takes 8, then 2.
    // It comes before the insertions, so inserted and appended bytes are not dropped.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(pending_.drop), out.size());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.drop -= static_cast<int>(n);
  }
  out.insert(out.begin(), pending_.insert.begin(), pending_.insert.end());
  out.insert(out.end(), pending_.append.begin(), pending_.append.end());
  pending_.insert.clear();
  pending_.append.clear();
  return out;
}

int64_t WelSim::samplesPerUpdateLocked() const {
  const uint32_t n = regs_[4];
  // At 4000 pairs a second the accepted range means an update every 0.1 to 2 seconds; other values
  // count as 4000.
  return n >= 400 && n <= 8000 ? n : 4000;
}

std::vector<uint8_t> WelSim::Record(uint8_t tag, uint32_t value) {
  // Tag, then the value's low 24 bits, high byte first: tag 0x8c with 0x123456 gives 8c 12 34 56.
  return {tag, static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

std::vector<uint8_t> WelSim::pairLocked() {
  const bool range4A = (regs_[12] & 0x1) != 0;
  const Scales s = scalesOf(cal_, truth_, range4A);
  // Phase comes from the running sample number, so a 50 Hz wave repeats every 80 pairs.
  const double theta = 2.0 * std::numbers::pi * wave_.frequency * static_cast<double>(sample_) / kPairsPerSecond;
  ++sample_;
  ++pairs_;
  const double volts = voltsAt(wave_, theta, (regs_[12] & 0x100) != 0);
  const double amps = ampsAt(wave_, theta, (regs_[12] & 0x200) != 0);
  // Current goes first and negated, and both channels carry half the scaled value: 1 A at 1e-5 A
  // per count gives -50000 before noise.
  std::vector<uint8_t> out = Record(0xaf, signedWord(-ratio(amps, s.amps) / 2.0 + noiseLocked()));
  const std::vector<uint8_t> v = Record(0xb0, signedWord(ratio(volts, s.volts) / 2.0 + noiseLocked()));
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

double WelSim::noiseLocked() {
  // The state must not be zero, because shifts and xors would keep it there. The sequence repeats
  // for the same starting state.
  noiseState_ ^= noiseState_ << 13;
  noiseState_ ^= noiseState_ >> 17;
  noiseState_ ^= noiseState_ << 5;
  // noiseCounts 3 gives a span of 7, so remainders 0 to 6 become -3 to +3. Zero or less gives no
  // noise.
  const int span = 2 * std::max(wave_.noiseCounts, 0) + 1;
  return static_cast<double>(static_cast<int>(noiseState_ % static_cast<uint32_t>(span)) - std::max(wave_.noiseCounts, 0));
}

std::vector<uint8_t> WelSim::updateLocked() {
  const bool range4A = (regs_[12] & 0x1) != 0;
  const bool vFilter = (regs_[12] & 0x100) != 0, iFilter = (regs_[12] & 0x200) != 0;
  const Scales s = scalesOf(cal_, truth_, range4A);
  WelSimReadings r = readings_ ? *readings_ : WelSimMeasure(wave_, vFilter, iFilter);
  if (!readings_ && (regs_[12] & 0x20) == 0) {
    // With bit 0x20 clear the frequency comes from register 11: 104858 gives about 50.0002 Hz.
    r.frequency = regs_[11] * 4000.0 / 8388608.0; // fixed fundamental
  }
  std::vector<uint8_t> out;
  auto add = [&out](uint8_t tag, uint32_t value) {
    const std::vector<uint8_t> rec = Record(tag, value);
    out.insert(out.end(), rec.begin(), rec.end());
  };
  // The live DC readings are the offset words the converters use now.
  add(0x81, signedWord(currentOffsetWord_));
  add(0x83, signedWord(voltageOffsetWord_));
  add(0x8c, unsignedWord(ratio(r.urms, s.volts)));
  add(0x8b, unsignedWord(ratio(r.irms, s.amps)));
  // Active and fundamental powers and the power factor are sent negated, in keeping with the
  // negated current samples; s1 and q1 are not.
  add(0x8a, signedWord(-ratio(r.p1, s.power)));
  add(0x9b, signedWord(ratio(r.s1, s.power)));
  add(0x98, signedWord(ratio(r.q1, s.power)));
  add(0x99, signedWord(-r.pf * kFullScale));
  // 50 Hz is 0.0125 of 4000, so the word is 104858 after rounding.
  add(0x8d, unsignedWord(r.frequency / 4000.0 * kFullScale));
  // These two records are sent only at exactly 4000 samples per update, making 12 records instead
  // of 10.
  if (samplesPerUpdateLocked() == 4000) {
    add(0x9d, signedWord(-ratio(r.ph, s.power)));
    add(0x9e, signedWord(-ratio(r.pfund, s.power)));
  }
  add(0x9f, signedWord(-ratio(r.qfund, s.power)));
  ++updates_;
  return out;
}

std::vector<uint8_t> WelSim::updateRecords() {
  std::lock_guard<std::mutex> lk(m_);
  return updateLocked();
}

// ---------------------------------------------------------------- packets in

void WelSim::onWrite(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lk(m_);
  // Packets that arrive in one write share its number and time in the log.
  const int write = writes_++;
  const int64_t at = sim::clockMs();
  const bool range4A = (regs_[12] & 0x1) != 0;
  const Scales s = scalesOf(cal_, truth_, range4A);
  bad_ += ScanRegisterPackets(rx_, bytes, [&](const ReceivedPacket& p) {
    // Read requests and addresses beyond the 16 registers are neither stored nor logged.
    if (!p.write || p.address > 15) {
      return;
    }
    regs_[p.address] = p.value;
    packets_.push_back({at, write, p.address, p.value});
    switch (p.address) {
    case 1:
      if (p.value == 1) {
        armed_ = true;
      } else if (p.value == 6 && armed_) {
        if (!streaming_) {
          sinceUpdate_ = 0;
        }
        streaming_ = true;
      } else if (p.value == 0) {
        armed_ = streaming_ = false;
      }
      break;
    case 5:
      currentOffsetWord_ = signedOf(p.value);
      break;
    case 7:
      voltageOffsetWord_ = signedOf(p.value);
      break;
    case 14: {
      // Offset calibration: the converter's own DC, and the input's while
      // its DC filter is off, becomes the offset word.
      const bool vFilter = (regs_[12] & 0x100) != 0, iFilter = (regs_[12] & 0x200) != 0;
      if (p.value == 0x11) {
        // Same halving as in the sample pairs: 2 V DC at 1e-4 V per count is 10000, and a
        // converter offset of 5 makes it 10005.
        const double input = vFilter ? 0.0 : ratio(wave_.voltsDc, s.volts) / 2.0;
        const int32_t converter = truth_ ? truth_->voltageDcCounts : 0;
        voltageOffsetWord_ = static_cast<int32_t>(std::nearbyint(converter + input));
      } else if (p.value == 9) {
        // Negated like the current samples. The result goes to the offset word; register 5 keeps
        // what the host last wrote.
        const double input = iFilter ? 0.0 : -ratio(wave_.ampsDc, s.amps) / 2.0;
        currentOffsetWord_ = static_cast<int32_t>(std::nearbyint(converterCurrentDcLocked() + input));
      }
      break;
    }
    default:
      break;
    }
  });
}

std::vector<WelSimPacket> WelSim::packets() const {
  std::lock_guard<std::mutex> lk(m_);
  return packets_;
}

std::array<uint32_t, 16> WelSim::registers() const {
  std::lock_guard<std::mutex> lk(m_);
  return regs_;
}

int WelSim::badPackets() const {
  std::lock_guard<std::mutex> lk(m_);
  return bad_;
}

int WelSim::runMode() const {
  std::lock_guard<std::mutex> lk(m_);
  // The last value written to register 1, which can be 6 without a running stream if nothing armed
  // it.
  return static_cast<int>(regs_[1]);
}

bool WelSim::streaming() const {
  std::lock_guard<std::mutex> lk(m_);
  // Stays true while setSilent() holds the frames back.
  return streaming_;
}

uint64_t WelSim::updatesSent() const {
  std::lock_guard<std::mutex> lk(m_);
  // Counts updates as they are built, so burst() and updateRecords() add to it as well.
  return updates_;
}

uint64_t WelSim::pairsSent() const {
  std::lock_guard<std::mutex> lk(m_);
  return pairs_;
}

// The simulator is created on the first call and never deleted, so its handlers stay valid until
// exit. The load lags by 30 degrees and has a 5 percent third harmonic.
void WelSim_StartForLauncher() {
  static WelSim* sim = new WelSim; // runs until the program ends
  WelSimWaveform w;
  w.lagDegrees = 30.0;
  w.currentHarmonics = {{3, 0.05}};
  sim->setWaveform(w);
}

} // namespace velk_sim
