// A simulated JOT310 picoammeter on a pseudo-terminal.
//
// The program opens the simulator as "COM<n>" (VELK_COM<n> points at the
// pty's slave).  The simulator speaks the instrument's wire formats:
//  - host -> instrument: 8-byte register packets (write bit, 16-bit sum
//    checksum); registers 0-31 are kept, and a block is applied when its
//    last packet (register 0) arrives, the host sending 31 down to 0;
//  - instrument -> host: 16-byte frames (status word, coefficient word, ADC
//    sample, sum checksum), streamed at the sample period of register 2
//    after a connect pulse, and/or one per register-0 read request.
// A load model turns the source DAC code, the range and the input into an
// ADC code; faults can be injected on the frames.
//
// All pty traffic runs on the simulator's own thread; the methods below may
// be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sim/bounded_wait.h"
#include "sim/pty.h"
#include "sim/register_packet.h"
#include "sim/sim_actions.h"

namespace velk_sim {

using JotRegisters = std::array<int64_t, 32>;

// What sits on the picoammeter's terminals.
struct JotLoad {
  double resistanceOhms = 10e6; // from the source to the input; <= 0: nothing connected
  double leakageAmps = 0.0;     // added to the load current
  double offsetAmps = 0.0;      // input offset, also with the input shorted
  double noiseAmps = 0.0;       // uniform noise, +- this much
};

// A calibration that matches the simulator's ADC: for range r, +full scale
// reads -8,000,000 and -full scale +8,000,000 (a positive current gives a
// negative code).
struct JotCalPoint {
  int32_t adcPos, adcNeg;
  double curPos, curNeg;
};
JotCalPoint JotSimCalibration(int range);
// Full scale (A) of the range selected by RL / PGA (registers 3 and 4).
double JotSimFullScale(int64_t rl, int64_t pga);
// The ADC code for a current in a full scale, saturating at 24 bits.
int32_t JotSimAdcCode(double amps, double fullScale);

class JotSim {
public:
  explicit JotSim(int comNumber);
  ~JotSim();
  JotSim(const JotSim&) = delete;
  JotSim& operator=(const JotSim&) = delete;

  bool ok() const { return pty_.ok(); }
  const std::string& devicePath() const { return pty_.slavePath(); }

  // ---- behaviour
  void setStreaming(bool on);   // frames at the sample period after a connect pulse (on)
  void setAnswerPolls(bool on); // one frame per register-0 read request (off)
  // Streams at this period instead of register 2's (0, the default: the
  // register's, as the instrument does), so that a demonstration or test
  // loads the coefficient block in seconds: at 10 Hz one pass of the block
  // (256 words, each followed by a gap frame) takes 51 s.
  void setFramePeriodMs(int ms);
  // From now on the stream's next frame waits while the program has not read
  // what was sent, or while behind() holds (a test's look at how far the
  // program's own handling lags; runs on the simulator thread): at a fast
  // frame period the instrument's time then
  // waits for a program a loaded machine slows down, instead of its frames
  // being lost.  Empty: frames keep their period.
  void waitForReader(std::function<bool()> behind);
  void setLoad(const JotLoad& load);
  void setCurrent(std::optional<double> amps);  // fixed input current, overrides the load
  void setAdcCode(std::optional<int32_t> code); // fixed ADC code, overrides everything
  // Source DAC: code = mid + volts x slope (defaults 15000 and 125 codes/V).
  void setDacCharacteristic(double mid, double codesPerVolt);
  // Coefficient words streamed with status bit 12 (bit 13 on word 0), one per
  // frame, cyclically.  Empty (the default): status bits 12/13 stay clear.
  void setCoefficientWords(std::vector<uint16_t> words);
  // Optional decoration of every frame's status and coefficient words
  // (replaces the coefficient stream above).  Runs on the simulator thread.
  // Setting a hook (or none) returns once no call of the one it replaces is
  // running, so whatever that one used may then go.
  using FrameHook = std::function<void(uint16_t& status, uint16_t& coefWord)>;
  void setFrameHook(FrameHook hook);
  // Called on the simulator thread after each applied block.
  using BlockHook = std::function<void(const JotRegisters& regs)>;
  void setBlockHook(BlockHook hook);

  // ---- frames on demand (streaming or not); each returns once written
  void sendFrame();                   // one frame from the model
  void sendFrameWithAdc(int32_t code);
  void sendBytes(std::vector<uint8_t> bytes);
  void burst(int frames);             // frames back to back

  // ---- faults on the next frames
  void corruptNextFrames(int count);  // wrong checksum byte
  void dropByteOfNextFrame();         // the next frame loses one byte
  void extraByteBeforeNextFrame();    // one stray byte before the next frame
  void setSilent(bool on);            // no frames at all
  void hangUp();                      // closes the pty master; returns once done
  // Hangs up right after the block that carries the `transfers`-th STORE
  // transfer (register 1 bit 15) from now on: the link lost in a STORE.
  void hangUpAfterStores(int transfers);
  // Faults on the line from now on (frames repeated, lost, bits flipped).
  void setLineFaults(const LineFaults& faults) { pty_.setFaults(faults); }

  // ---- observations
  int64_t reg(int n) const;
  std::vector<JotRegisters> blocks() const; // every applied block, in order
  int blockCount() const;
  int pollCount() const;
  int badPackets() const;
  int framesSent() const;
  std::vector<uint8_t> hostBytes() const; // everything the host wrote
  void clearObservations();
  bool streamingActive() const; // a connect pulse has started the stream
  double sourceVolts() const;   // from register 7 and the DAC characteristic
  // Waits (real time) until pred() holds or timeoutMs passes.
  [[nodiscard]] bool waitFor(const std::function<bool()>& pred, int timeoutMs = kWaitBoundMs) const;
  // True once the first `total` bytes the program wrote to the line (counted
  // from this simulator's start, never cleared) have been handled, every
  // packet in them applied, or once the line is gone.
  bool handled(uint64_t total) const;

private:
  void run();
  void handleBytes(const std::vector<uint8_t>& bytes);
  void handlePacket(const ReceivedPacket& packet);
  void applyBlock();
  void emitFrame(std::optional<int32_t> adc);
  int32_t modelCode();

  PtyPeer pty_;
  SimActions actions_; // work posted to the sim thread, and its wake-up
  mutable std::mutex m_;
  std::mutex hookCall_; // held across a hook's call, and to replace a hook
  bool quit_ = false;

  // Guarded by m_ (observations, settings).
  JotRegisters regs_{};
  std::vector<JotRegisters> blocks_;
  std::vector<uint8_t> hostBytes_;
  uint64_t bytesHandled_ = 0;
  int polls_ = 0, badPackets_ = 0, framesSent_ = 0;
  bool streaming_ = true, answerPolls_ = false, silent_ = false, connected_ = false;
  int periodOverrideMs_ = 0;
  std::function<bool()> readerBehind_;
  JotLoad load_;
  std::optional<double> current_;
  std::optional<int32_t> adcCode_;
  double dacMid_ = 15000.0, dacSlope_ = 125.0;
  std::vector<uint16_t> coefWords_;
  FrameHook frameHook_;
  BlockHook blockHook_;
  int corrupt_ = 0;
  bool dropByte_ = false, extraByte_ = false;
  bool hungUp_ = false;
  int storeBlocks_ = 0;       // blocks with the STORE bit
  int hangUpAtStores_ = -1;   // storeBlocks_ count that hangs up, -1 none

  // Sim thread only.
  std::vector<uint8_t> rx_;
  uint64_t frameIndex_ = 0;
  uint32_t noiseState_ = 12345;
  int64_t nextFrameMs_ = 0;

  BoundedThread thread_;
};

} // namespace velk_sim
