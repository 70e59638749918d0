// The simulated signature analyser: its registers and packet log, output
// modes, frame production and pacing on the simulated FTDI device (see
// orm_sim.h).  The physics is in orm_sim_board.cpp.
#include "sim/orm_sim.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>

#include "app/app.h"
#include "sim/ftdi_sim.h"
#include "sim/orm_sim_board.h"
#include "sim/register_packet.h"

namespace velk_sim::ormsim {

namespace {

constexpr int kRegisters = 32;
constexpr int64_t kSettleMs = 250;    // frames start this long after a (re)start
constexpr double kWireFramesPerSecond = 25000.0 / kFrameBytes; // 250,000 baud 8N1
constexpr double kRailVoltsPerCount = 0.0016121271;
constexpr uint32_t kBitStream = 2, kBitStatic = 16, kBitHighRange = 32;

enum class Output { None, Signature, Static };

struct State {
  std::mutex m;
  Options options;
  uint32_t reg[kRegisters] = {};
  std::vector<Packet> log;
  std::vector<uint8_t> rx; // a packet's bytes split over two writes
  int bad = 0;
  Pin defaultPin;
  std::map<int, Pin> pins;
  Probe probe = Probe::Settled;
  int buttons = 0, pressBits = 0, pressFrames = 0;
  bool silent = false;
  std::deque<ProbeStep> script;
  bool stepBegun = false;
  double streamFps = 0; // rate of the running stream, 0 none
  int settleFrames = 0;  // frames of the stream still withheld
  uint64_t produced = 0;
  double settling = 0;  // noise amplitude of the settling probe, volts
  uint32_t seed = 12345;
  // Faults for the next frame.
  bool badNext = false, dropNext = false, insertNext = false;
  uint16_t badWord = 0;
  bool oldStreamSent = false;
  std::vector<uint8_t> toFeed; // bytes for the receive queue once s.m is released
};

State& st() {
  static State* s = new State; // leaked: the stream thread may outlive a test
  return *s;
}

double random01(State& s) {
  s.seed ^= s.seed << 13;
  s.seed ^= s.seed >> 17;
  s.seed ^= s.seed << 5;
  return (s.seed & 0xFFFFFF) / 16777216.0;
}

Output outputOf(const State& s) {
  if ((s.reg[1] & kBitStatic) != 0) return Output::Static;
  if ((s.reg[1] & kBitStream) != 0) return Output::Signature;
  return Output::None;
}

int samplesPerPoint(const State& s) {
  const int64_t k = static_cast<int64_t>(SeenCode(s.reg[11])) * SeenCode(s.reg[12]);
  return static_cast<int>(std::clamp<int64_t>(k, 1, 100000));
}

double framesPerSecond(const State& s) {
  if (s.options.FixedFramesPerSecond > 0) return s.options.FixedFramesPerSecond;
  const double hertz = SeenCode(s.reg[14]), repeat = SeenCode(s.reg[12]);
  if (hertz <= 0 || repeat <= 0) return 12.5;
  return std::clamp(hertz / repeat, 1.0, kWireFramesPerSecond);
}

const DacLaw& outputLaw(const State& s) {
  return (s.reg[1] & kBitHighRange) != 0 ? s.options.Truth.HighRange : s.options.Truth.LowRange;
}

void setProbeLocked(State& s, Probe probe) {
  s.probe = probe;
  if (probe == Probe::Settling) {
    s.settling = 0.2;
  }
}

// The probe script's step for the frame about to be produced.  s.m is held.
void followScript(State& s) {
  if (s.script.empty()) return;
  ProbeStep& step = s.script.front();
  if (!s.stepBegun) {
    setProbeLocked(s, step.Position);
    if (step.HasPin) s.defaultPin = step.Touches;
    s.stepBegun = true;
  }
  if (--step.Frames <= 0) {
    s.script.pop_front();
    s.stepBegun = false;
  }
}

// One frame from the present state, faults applied.  s.m is held.
std::vector<uint8_t> produceLocked(State& s) {
  followScript(s);
  const int k = samplesPerPoint(s);
  std::array<int32_t, kPoints> adc0{}, adc1{};
  const Laws& laws = s.options.Truth;
  if (outputOf(s) == Output::Static) {
    const double v = DacVolts(outputLaw(s), s.reg[3]);
    adc0.fill(RawCount(laws.Adc0, v, k));
    adc1.fill(RawCount(laws.Adc1, v, k));
  } else {
    const double amplitude = static_cast<int32_t>(s.reg[6]) / 1000.0;
    const double ohms = std::max<double>(1, static_cast<int32_t>(s.reg[8]));
    auto found = s.pins.find(static_cast<int>(s.reg[16]));
    Pin pin = found != s.pins.end() ? found->second : s.defaultPin;
    if (s.probe == Probe::Lifted) pin = Pin{};
    const PinWave w = SolvePin(pin, amplitude, ohms, static_cast<int32_t>(s.reg[14]));
    double shift = 0, noise = 0;
    const double scale = std::max(std::abs(amplitude), 0.2);
    if (s.probe == Probe::Moving) {
      shift = (random01(s) - 0.5) * 0.2 * scale;
      noise = 0.02 * scale;
    } else if (s.probe == Probe::Settling) {
      noise = s.settling;
      s.settling /= 2;
    }
    for (int j = 0; j < kPoints; ++j) {
      const double u1 = w.Volts[j] + shift + (noise > 0 ? (random01(s) - 0.5) * 2 * noise : 0);
      const double u0 = u1 - w.Amperes[j] * ohms;
      adc0[j] = RawCount(laws.Adc0, u0, k);
      adc1[j] = RawCount(laws.Adc1, u1, k);
    }
  }
  const uint16_t buttons = static_cast<uint16_t>((s.buttons | s.pressBits) & 3);
  if (s.pressFrames > 0 && --s.pressFrames == 0) {
    s.pressBits = 0;
  }
  const uint16_t rail = static_cast<uint16_t>(std::lround(s.options.UsbRailVolts / kRailVoltsPerCount));
  std::array<uint16_t, 3> header = {static_cast<uint16_t>(s.produced), rail, buttons};
  ++s.produced;
  std::vector<uint8_t> bytes = EncodeFrame(header, adc0, adc1);
  if (s.badNext) {
    s.badNext = false;
    if (FrameSum(bytes.data()) == s.badWord) {
      bytes[1] ^= 1; // the words no longer add up to it
    }
    bytes[kFrameBytes - 2] = static_cast<uint8_t>(s.badWord >> 8);
    bytes[kFrameBytes - 1] = static_cast<uint8_t>(s.badWord);
  }
  if (s.dropNext) {
    s.dropNext = false;
    bytes.erase(bytes.begin() + 100);
  }
  if (s.insertNext) {
    s.insertNext = false;
    bytes.push_back(0x55);
  }
  return bytes;
}

// Frames withheld after an output (re)starts: the first one comes at least
// a quarter second after the write, wherever the write fell in a period.
int settleFramesAt(double framesPerSecond) {
  return static_cast<int>(std::floor(kSettleMs * framesPerSecond / 1000.0)) + 1;
}

// The stream's frame source: a frame in an output mode once it settled.
std::vector<uint8_t> streamSource(uint64_t) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (s.silent || outputOf(s) == Output::None) {
    return {};
  }
  if (s.settleFrames > 0) {
    --s.settleFrames;
    return {};
  }
  return produceLocked(s);
}

// Starts, changes or stops the real-time stream to match the registers.
// Called without s.m (the stream thread takes it in its source).
void followRate() {
  double want = 0;
  {
    State& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.options.Mode != Pacing::RealTime) return;
    want = framesPerSecond(s);
    if (want == s.streamFps) return;
    s.streamFps = want;
    if (s.settleFrames > 0) {
      s.settleFrames = settleFramesAt(want); // the new schedule starts now
    }
  }
  ftdisim::startStream(streamSource, want);
}

void onPacket(State& s, const ReceivedPacket& p) {
  s.log.push_back({ftdisim::clockMs(), p.write, p.address, p.value});
  if (!p.write || p.address < 0 || p.address >= kRegisters) {
    return;
  }
  s.reg[p.address] = p.value;
  if (p.address == 1 && outputOf(s) != Output::None) {
    // A (re)started output settles before its first frame.
    s.settleFrames = settleFramesAt(s.streamFps > 0 ? s.streamFps : framesPerSecond(s));
    if (!s.oldStreamSent && s.options.OldStreamBytes > 0) {
      // The earlier session's stream: a frame cut at its start, then whole
      // frames (good ones, of a level no board here gives).
      s.oldStreamSent = true;
      std::array<int32_t, kPoints> a{}, b{};
      a.fill(123456);
      b.fill(-123456);
      const std::vector<uint8_t> f = EncodeFrame({0xFFFF, 0, 0}, a, b);
      std::vector<uint8_t> old;
      while (old.size() < s.options.OldStreamBytes) old.insert(old.end(), f.begin(), f.end());
      s.toFeed.insert(s.toFeed.end(), old.end() - static_cast<std::ptrdiff_t>(s.options.OldStreamBytes), old.end());
    }
  }
}

void onWrite(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> feed;
  {
    State& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.bad += ScanRegisterPackets(s.rx, bytes, [&s](const ReceivedPacket& p) { onPacket(s, p); });
    feed.swap(s.toFeed);
  }
  if (!feed.empty()) ftdisim::feed(feed);
  followRate();
}

} // namespace

void start(const Options& options) {
  stop();
  State& s = st();
  {
    std::lock_guard<std::mutex> lk(s.m);
    s.options = options;
    std::fill(std::begin(s.reg), std::end(s.reg), 0);
    s.log.clear();
    s.rx.clear();
    s.bad = 0;
    s.defaultPin = Pin{};
    s.pins.clear();
    s.probe = Probe::Settled;
    s.buttons = s.pressBits = s.pressFrames = 0;
    s.silent = false;
    s.script.clear();
    s.stepBegun = false;
    s.settleFrames = 0;
    s.streamFps = 0;
    s.produced = 0;
    s.settling = 0;
    s.badNext = s.dropNext = s.insertNext = false;
    s.oldStreamSent = false;
    s.toFeed.clear();
  }
  ftdisim::setDescriptor(options.Manufacturer, options.Product);
  ftdisim::setUserArea(options.UserArea);
  ftdisim::setWriteHandler(onWrite);
  followRate();
}

void stop() {
  ftdisim::stopStream();
  ftdisim::setWriteHandler(nullptr);
  std::lock_guard<std::mutex> lk(st().m);
  st().streamFps = 0;
}

void startForLauncher(double framesPerSecond) {
  Options o;
  o.FixedFramesPerSecond = framesPerSecond;
  o.UserArea = CalFileFor(o.Truth, true);
  start(o);
  setPin({Part::Resistor, 1000, 1e-6});
  // The descriptor names the model the program runs as (set after start).
  ftdisim::setEepromHook([](int offset, bool write) {
    if (!write && offset == 81) {
      ftdisim::setDescriptor("Vantorix", "Vantorix " + activeinstrument);
    }
  });
}

void setPin(const Pin& pin) {
  std::lock_guard<std::mutex> lk(st().m);
  st().defaultPin = pin;
  st().pins.clear();
}

void setPinOnChannel(int sig, const Pin& pin) {
  std::lock_guard<std::mutex> lk(st().m);
  st().pins[sig] = pin;
}

void setProbe(Probe probe) {
  std::lock_guard<std::mutex> lk(st().m);
  setProbeLocked(st(), probe);
}

ProbeStep Lift(int frames) { return {Probe::Lifted, frames, false, {}}; }

ProbeStep Touch(const Pin& pin, int frames) { return {Probe::Settled, frames, true, pin}; }

void runProbeScript(const std::vector<ProbeStep>& steps) {
  std::lock_guard<std::mutex> lk(st().m);
  st().script.assign(steps.begin(), steps.end());
  st().stepBegun = false;
}

int probeStepsLeft() {
  std::lock_guard<std::mutex> lk(st().m);
  return static_cast<int>(st().script.size());
}

void setButtons(int bits) {
  std::lock_guard<std::mutex> lk(st().m);
  st().buttons = bits;
}

void pressButtons(int bits, int frames) {
  std::lock_guard<std::mutex> lk(st().m);
  st().pressBits = bits;
  st().pressFrames = frames;
}

void step(int n) {
  std::vector<uint8_t> bytes;
  {
    State& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.options.Mode != Pacing::Step || s.silent) return;
    for (int i = 0; i < n; ++i) {
      const std::vector<uint8_t> f = produceLocked(s);
      bytes.insert(bytes.end(), f.begin(), f.end());
    }
  }
  ftdisim::feed(bytes);
}

void setSilent(bool silent) {
  std::lock_guard<std::mutex> lk(st().m);
  st().silent = silent;
}

void badChecksumNext(uint16_t checksumWord) {
  std::lock_guard<std::mutex> lk(st().m);
  st().badNext = true;
  st().badWord = checksumWord;
}

void dropByteNext() {
  std::lock_guard<std::mutex> lk(st().m);
  st().dropNext = true;
}

void insertByteNext() {
  std::lock_guard<std::mutex> lk(st().m);
  st().insertNext = true;
}

void feedPartial(std::size_t bytes) {
  std::vector<uint8_t> out;
  {
    State& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    while (out.size() < bytes) {
      const std::vector<uint8_t> f = produceLocked(s);
      out.insert(out.end(), f.begin(), f.end());
    }
  }
  out.resize(bytes);
  ftdisim::feed(out);
}

std::vector<Packet> packets() {
  std::lock_guard<std::mutex> lk(st().m);
  return st().log;
}

void clearPackets() {
  std::lock_guard<std::mutex> lk(st().m);
  st().log.clear();
}

int badPackets() {
  std::lock_guard<std::mutex> lk(st().m);
  return st().bad;
}

uint32_t registerValue(int address) {
  std::lock_guard<std::mutex> lk(st().m);
  return address >= 0 && address < kRegisters ? st().reg[address] : 0;
}

int dacCode(int address) { return SeenCode(registerValue(address)); }

bool staticOutput() {
  std::lock_guard<std::mutex> lk(st().m);
  return outputOf(st()) == Output::Static;
}

double outputVolts() {
  std::lock_guard<std::mutex> lk(st().m);
  return DacVolts(outputLaw(st()), st().reg[3]);
}

double dcBiasVolts() {
  std::lock_guard<std::mutex> lk(st().m);
  return DacVolts(st().options.Truth.DcBias, st().reg[20]);
}

uint64_t framesProduced() {
  std::lock_guard<std::mutex> lk(st().m);
  return st().produced;
}

std::vector<uint8_t> FrameBytes() {
  std::lock_guard<std::mutex> lk(st().m);
  return produceLocked(st());
}

} // namespace velk_sim::ormsim
