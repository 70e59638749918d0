// The simulated curve tracer's inside: its register file, control word, ramp
// engine, step generator, part under test and calibration memory, and the
// 32-byte frame it reports.  No I/O and no threads: DrxSim (drx_sim.h) owns
// one and drives it under its lock; tests may also drive one directly.
//
// Frame (instrument -> host), 32 bytes, multi-byte fields big-endian:
//   0-1   status: bits 0-1 ramp phase (0 idle, 1 preparing, 2 ramping,
//         3 discharging), bit 2 high voltage on (control bit 16), bit 3
//         running, bits 4-7 end code, bit 15 on the first pair of the
//         calibration memory
//   2-3   data word: calibration memory bytes 2p+1 (high) and 2p (low), the
//         pair p moving on by one with every frame sent
//   4-19  sums of Ic, Vc, Vr and Vb ADC codes (int32), each code times its
//         sample count (5, 5, 1, 5 at the 300 us pulse width; all 1 at 80 us)
//   20-29 filler: bytes 20-23 count the frames (the host does not use them)
//   30-31 checksum: the fifteen big-endian words of bytes 0-29 plus 0x5555,
//         modulo 65536
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/drx_sim_calibration.h"

namespace velk_sim {

constexpr int kDrxFrameBytes = 32;
constexpr int kDrxRegisters = 32;
constexpr double kDrxTickSeconds = 4.26667e-5; // unit of register 2
constexpr uint8_t kDrxErasedByte = 0xFF;       // calibration memory after an erase
constexpr int64_t kDrxEraseKey = 0xAA55;       // register 30 with the erase bit

// Register 1 bits.
constexpr uint32_t kDrxRun = 0x1, kDrxStop = 0x2, kDrxStartOneShot = 0x4, kDrxStopOneShot = 0x8;
constexpr uint32_t kDrxResetStopFlags = 0x10;
constexpr uint32_t kDrxStepForceActive = 0x20, kDrxStepForceIdle = 0x40, kDrxStepPulsed = 0x80;
constexpr uint32_t kDrxClampForceOn = 0x100, kDrxClampForceOff = 0x200, kDrxClampOnIdle = 0x400;
constexpr uint32_t kDrxCollectorPulsed = 0x800, kDrxAfterConnect = 0x2000;
constexpr uint32_t kDrxErase = 0x4000, kDrxUpload = 0x8000, kDrxHighVoltage = 0x10000;

using DrxRegisters = std::array<int64_t, kDrxRegisters>; // values as received (0..0xFFFFFFFF)
using DrxCalMemory = std::array<uint8_t, kDrxCalBytes>;

// What sits between the collector, base and emitter terminals.  A
// BaseToCollector link joins the base and collector terminals (the
// calibration fixture's "BG&CE to V"): the collector ADC reads the step
// generator's output and no collector current flows.
enum class DrxDutKind { Transistor, Resistor, Open, BaseToCollector };
struct DrxDut {
  DrxDutKind kind = DrxDutKind::Transistor;
  double beta = 100.0;       // transistor: Ic = beta x Ib x (1 - exp(-Vc / vt))
  double vt = 0.2;           // volts
  double vbe = 0.65;         // base-emitter drop: Vb read in current step mode
  double baseOhms = 10000.0; // voltage step mode: Ib = (Vb - vbe) / baseOhms
  double ohms = 1000.0;      // resistor: Ic = Vc / ohms
  int noiseCodes = 0;        // uniform noise of +- this many codes on Ic and Vc
  // The instrument's own parasitic resistance across the collector input
  // (0: none): the Ic ADC also counts Vc / parasiticOhms, so a resistor R
  // reads as R in parallel with it.
  double parasiticOhms = 0.0;
};
// Collector current (A) at collector voltage vc and base current ib.
// polarity +1 (register 25 = 0) or -1: the part is driven mirrored.
double DrxDutCollectorAmps(const DrxDut& dut, double vc, double ib, int polarity);
// Base current (A) that a step voltage vb drives into the part.
double DrxDutBaseAmps(const DrxDut& dut, double vb, int polarity);

// How a ramp runs, in frame periods.
struct DrxRampModel {
  int prepareFrames = 3;     // phase 1 frames before the ramp
  int rampFrames = 100;      // phase 2 frames from 0 V to the Vc limit
  int dischargeFrames = 3;   // phase 3 frames after the ramp
  int timeoutFrames = 0;     // ramp frames before end code 2; 0: register 5; < 0: none
  double maxVolts = 100.0;   // the collector supply's compliance
};

struct DrxFrameFields {
  uint16_t status = 0;
  uint16_t dataWord = 0;
  int32_t ic = 0, vc = 0, vr = 0, vb = 0; // sums
  uint32_t seq = 0;                       // frame counter in bytes 20-23
};
uint16_t DrxFrameChecksum(const uint8_t* bytes30);
std::array<uint8_t, kDrxFrameBytes> DrxEncodeFrame(const DrxFrameFields& f, bool badChecksum = false);

// The model's present analog values (before they become codes).
struct DrxAnalog {
  double vc = 0, vr = 0, ic = 0, vb = 0, ib = 0;
  bool stepActive = false; // the step generator shows its active (step) DAC
  bool clamped = false;    // the base is clamped
};

struct DrxUpload {
  int64_t index; // register 30
  int64_t data;  // register 31
};

class DrxDevice {
public:
  explicit DrxDevice(const DrxCalibration& cal);

  // A register write from the host (addresses 0-31; others are ignored).
  // Register 1 acts at once (see applyControl).
  void writeRegister(int address, uint32_t value);
  // One frame period of device time.
  void tick();
  // The frame for the present state; moves the calibration walk on.
  DrxFrameFields nextFrame();
  // The frame period (s) from register 2 (ticks), else register 3 (Hz),
  // else 50 Hz.
  double framePeriodSeconds() const;

  // Settings.
  void setDut(const DrxDut& dut) { dut_ = dut; }
  const DrxDut& dut() const { return dut_; }
  void setRamp(const DrxRampModel& ramp) { ramp_ = ramp; }
  void setCalibration(const DrxCalibration& cal) { cal_ = cal; }
  const DrxCalibration& calibration() const { return cal_; }
  void setCalMemory(const DrxCalMemory& m) { memory_ = m; }
  const DrxCalMemory& calMemory() const { return memory_; }
  void setSyncBit(bool on) { syncBit_ = on; }
  // The next frame that carries byte `index` carries `value` in its place.
  void corruptCalByteOnce(int index, uint8_t value);
  // The next `frames` frames show `code` as end code; the ramp goes on.
  void showEndCode(int code, int frames);
  // Ends the ramp now with `code` (when idle: only sets the end code).
  void endRamp(int code);

  // State.
  const DrxRegisters& registers() const { return regs_; }
  uint32_t control() const { return control_; }
  int phase() const { return phase_; }
  int endCode() const { return endCode_; }
  bool running() const { return running_; }
  bool highVoltage() const { return (control_ & kDrxHighVoltage) != 0; }
  int rampsStarted() const { return rampsStarted_; }
  int afterConnects() const { return afterConnects_; }
  int erases() const { return erases_; }
  int refusedErases() const { return refusedErases_; }
  const std::vector<DrxUpload>& uploads() const { return uploads_; }
  uint64_t walkPosition() const { return walk_; }
  const DrxAnalog& analog() const { return analog_; }
  // Sample counts (Ic, Vc, Vr, Vb) for the pulse width in register 4.
  std::array<int, 4> sampleCounts() const;

private:
  void applyControl(uint32_t value);
  void startRamp();
  void updateAnalog();
  int32_t noisy(int32_t code);

  DrxCalibration cal_;
  DrxDut dut_;
  DrxRampModel ramp_;
  DrxRegisters regs_{};
  uint32_t control_ = 0;
  DrxCalMemory memory_{};

  int phase_ = 0;
  int phaseFrames_ = 0;
  int endCode_ = 0;
  bool rampEnded_ = false;  // the ramp's end code is set; discharge follows
  bool pendingRun_ = false; // a run asked for while discharging
  bool running_ = false;
  int polarity_ = 1;
  double rampVolts_ = 0.0;  // ramp level (Vr)
  double endVolts_ = 0.0;   // level at the end of the ramp, for the discharge
  DrxAnalog analog_;

  int rampsStarted_ = 0, afterConnects_ = 0, erases_ = 0, refusedErases_ = 0;
  std::vector<DrxUpload> uploads_;

  uint64_t walk_ = 0;
  uint32_t seq_ = 0;
  bool syncBit_ = true;
  int corruptIndex_ = -1;
  uint8_t corruptValue_ = 0;
  int shownCode_ = 0, shownFrames_ = 0;
  uint32_t noiseState_ = 12345;
};

} // namespace velk_sim
