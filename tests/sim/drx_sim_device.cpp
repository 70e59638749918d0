// The simulated curve tracer's inside (see drx_sim_device.h).
#include "sim/drx_sim_device.h"

#include <algorithm>
#include <cmath>

namespace velk_sim {

namespace {

// Runs the instrument as a state machine stepped once per frame period: register writes come in,
// frame fields go out. A write to register 1 starts, stops or queues a ramp at once; tick() then
// moves the ramp through its phases, and each path ends in updateAnalog(), which derives the
// voltages and currents from the registers, the part and the ramp level. nextFrame() converts
// those stored values to ADC codes, so a driver calls tick() first and nextFrame() after it.
// Writes to the other registers reach the analog values at the next tick or control write.
// DrxEncodeFrame() then lays the fields out as bytes.
void putBig(uint8_t* at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    at[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
  }
}

} // namespace

// ---------------------------------------------------------------- part model

double DrxDutCollectorAmps(const DrxDut& dut, double vc, double ib, int polarity) {
  switch (dut.kind) {
  case DrxDutKind::Open:
  case DrxDutKind::BaseToCollector:
    return 0.0;
  case DrxDutKind::Resistor:
    return dut.ohms > 0.0 ? vc / dut.ohms : 0.0;
  case DrxDutKind::Transistor:
    break;
  }
  // Mirrors a negative drive into the positive quadrant, so one formula serves both polarities.
  // With beta 100, ib -1e-5 A, vc -5 V and polarity -1, ibOn is 1e-5 and vcOn is 5, and the result
  // is about -1 mA.
  const double ibOn = polarity * ib;
  const double vcOn = polarity * vc;
  if (ibOn <= 0.0 || vcOn <= 0.0 || dut.vt <= 0.0) {
    return 0.0;
  }
  return polarity * dut.beta * ibOn * (1.0 - std::exp(-vcOn / dut.vt));
}

double DrxDutBaseAmps(const DrxDut& dut, double vb, int polarity) {
  if (dut.kind != DrxDutKind::Transistor || dut.baseOhms <= 0.0) {
    return 0.0;
  }
  // Drive above the base-emitter drop, taken in the polarity's direction. With the default part,
  // 1.65 V leaves 1.0 V over 10000 ohm, so 1e-4 A; below the drop no current flows.
  const double over = polarity * vb - dut.vbe;
  return over > 0.0 ? polarity * over / dut.baseOhms : 0.0;
}

// ---------------------------------------------------------------- frames

uint16_t DrxFrameChecksum(const uint8_t* bytes30) {
  // Fifteen words plus the start value stay below 2^20, so the sum cannot overflow before it is
  // cut to 16 bits. Thirty zero bytes give 0x5555.
  unsigned sum = 0x5555u;
  for (int k = 0; k < 15; ++k) {
    sum += (static_cast<unsigned>(bytes30[2 * k]) << 8) | bytes30[2 * k + 1];
  }
  return static_cast<uint16_t>(sum & 0xFFFF);
}

std::array<uint8_t, kDrxFrameBytes> DrxEncodeFrame(const DrxFrameFields& f, bool badChecksum) {
  // Zero-filled so that bytes 24-29, which nothing below sets, enter the checksum as zeros.
  std::array<uint8_t, kDrxFrameBytes> b{};
  putBig(&b[0], f.status, 2);
  putBig(&b[2], f.dataWord, 2);
  putBig(&b[4], static_cast<uint32_t>(f.ic), 4);
  putBig(&b[8], static_cast<uint32_t>(f.vc), 4);
  putBig(&b[12], static_cast<uint32_t>(f.vr), 4);
  putBig(&b[16], static_cast<uint32_t>(f.vb), 4);
  putBig(&b[20], f.seq, 4);
  // Must come after the other fields are in place, as it sums them. The added 1 wraps at 16 bits,
  // so a bad checksum differs from the right one even at 0xFFFF.
  const uint16_t sum = static_cast<uint16_t>(DrxFrameChecksum(b.data()) + (badChecksum ? 1 : 0));
  putBig(&b[30], sum, 2);
  return b;
}

// ---------------------------------------------------------------- device

DrxDevice::DrxDevice(const DrxCalibration& cal) : cal_(cal) {
  // Memory starts as the image of the same calibration that converts the values. setCalibration()
  // later replaces the conversion pairs alone and leaves this memory as it is.
  const std::vector<uint8_t> image = DrxCalFileBytes(cal.lines);
  std::copy(image.begin(), image.end(), memory_.begin());
}

double DrxDevice::framePeriodSeconds() const {
  double s = 0.02;
  if (regs_[2] > 0) {
    s = static_cast<double>(regs_[2]) * kDrxTickSeconds;
  } else if (regs_[3] > 0) {
    s = 1.0 / static_cast<double>(regs_[3]);
  }
  return std::min(s, 10.0); // an absurd period must not stall the simulator
}

std::array<int, 4> DrxDevice::sampleCounts() const {
  if (regs_[4] == 104) { // the 80 us pulse timing
    return {1, 1, 1, 1};
  }
  return {5, 5, 1, 5};
}

void DrxDevice::writeRegister(int address, uint32_t value) {
  if (address < 0 || address >= kDrxRegisters) {
    return;
  }
  // Erase and upload read registers 30 and 31 as they stand when register 1 is written, so the
  // host has to write those two first.
  regs_[static_cast<std::size_t>(address)] = value;
  if (address == 1) {
    applyControl(value);
  }
}

void DrxDevice::applyControl(uint32_t v) {
  // The whole word is replaced: high voltage, step and clamp bits hold until the next control
  // write, while the bits tested below act once per write.
  control_ = v;
  if (v & kDrxAfterConnect) {
    ++afterConnects_;
  }
  // Cleared before the stop bits are handled, so a write with both reset and stop on an active
  // ramp leaves end code 1. rampEnded_ stays set, so a discharge still follows.
  if (v & kDrxResetStopFlags) {
    endCode_ = 0;
  }
  if (v & kDrxErase) {
    // Only with the key in register 30: a stale erase bit does nothing.
    if (regs_[30] == kDrxEraseKey) {
      memory_.fill(kDrxErasedByte);
      ++erases_;
    } else {
      ++refusedErases_;
    }
  }
  if (v & kDrxUpload) {
    // Register 31 goes in lowest byte first: 0x44332211 at index 8 puts 0x11 in byte 8 and 0x44 in
    // byte 11. The highest index that fits is 1020; others change no memory but are still logged
    // in uploads_.
    const int64_t index = regs_[30];
    if (index >= 0 && index <= kDrxCalBytes - 4) {
      for (int k = 0; k < 4; ++k) {
        memory_[static_cast<std::size_t>(index + k)] = static_cast<uint8_t>(regs_[31] >> (8 * k));
      }
    }
    uploads_.push_back({index, regs_[31]});
  }
  if (v & kDrxStartOneShot) {
    running_ = true;
  }
  // False once the ramp has ended, so a late stop does not replace the code that ended it.
  const bool active = (phase_ == 1 || phase_ == 2) && !rampEnded_;
  if (v & kDrxStopOneShot) {
    running_ = false;
    if (active) {
      endRamp(1);
    }
  }
  if (v & kDrxStop) {
    pendingRun_ = false;
    if (active) {
      endRamp(1);
    }
  }
  // Handled after the stop bits: a write with both stop and run ends the active ramp and queues a
  // new one. A run during an active ramp is ignored.
  if (v & kDrxRun) {
    if (phase_ == 0) {
      startRamp();
    } else if (phase_ == 3 || rampEnded_) {
      pendingRun_ = true; // starts once the discharge is over
    }
  }
  updateAnalog();
}

void DrxDevice::startRamp() {
  phase_ = 1;
  phaseFrames_ = 0;
  endCode_ = 0;
  rampEnded_ = false;
  pendingRun_ = false;
  // Held for the whole ramp and its discharge, so a change of register 25 on the way does not flip
  // the drive.
  polarity_ = regs_[25] == 1 ? -1 : 1;
  rampVolts_ = 0.0;
  ++rampsStarted_;
}

void DrxDevice::endRamp(int code) {
  endCode_ = code & 15;
  // The phase stays as it is until the next tick, so one frame still shows the ramp together with
  // its end code. A second call replaces the code but keeps the first end voltage.
  if ((phase_ == 1 || phase_ == 2) && !rampEnded_) {
    rampEnded_ = true;
    endVolts_ = rampVolts_;
  }
}

void DrxDevice::showEndCode(int code, int frames) {
  shownCode_ = code & 15;
  shownFrames_ = frames;
}

void DrxDevice::corruptCalByteOnce(int index, uint8_t value) {
  corruptIndex_ = index;
  corruptValue_ = value;
}

void DrxDevice::tick() {
  ++phaseFrames_;
  if ((phase_ == 1 || phase_ == 2) && rampEnded_) {
    phase_ = 3; // the frame that carried the end code was the ramp's last
    phaseFrames_ = 1;
  }
  // With prepareFrames 3, counts 1 to 3 stay in phase 1 and the fourth tick becomes ramp frame 1.
  if (phase_ == 1 && phaseFrames_ > ramp_.prepareFrames) {
    phase_ = 2;
    phaseFrames_ = 1;
  }
  if (phase_ == 3) {
    // Falls in equal steps to zero: from 9 V with 3 frames the levels are 6, 3 and 0 V, then idle.
    // With 0 frames the count of 1 is already past d, so the division is not reached.
    const int d = ramp_.dischargeFrames;
    if (phaseFrames_ > d) {
      phase_ = 0;
      phaseFrames_ = 0;
      rampVolts_ = 0.0;
      if (pendingRun_) {
        startRamp();
      }
    } else {
      rampVolts_ = endVolts_ * static_cast<double>(d - phaseFrames_) / d;
    }
  }
  if (phase_ != 2) {
    updateAnalog();
    return;
  }

  // Ramping: the level rises toward the Vc limit of the polarity.
  const DrxPair& vcPair = cal_.pairs.vc;
  const int64_t vcLimit = DrxDecodeLimitCode(regs_[polarity_ > 0 ? 13 : 12]);
  const double limitVolts = static_cast<double>(vcLimit) * vcPair.gain + vcPair.offset;
  // Without high voltage or the running flag the level stays at 0 V, yet the frames still count
  // toward the timeout.
  const bool live = running_ && highVoltage();
  const int k = phaseFrames_;
  // For a 50 V limit and 100 ramp frames, frame 20 gives 10 V. Beyond rampFrames the level keeps
  // rising until the supply's compliance holds it.
  double level = live ? limitVolts * k / std::max(1, ramp_.rampFrames) : 0.0;
  level = std::clamp(level, -ramp_.maxVolts, ramp_.maxVolts);
  rampVolts_ = level;
  // The limit checks below need the current at this new level, not the previous frame's.
  updateAnalog();

  const int range = static_cast<int>(std::clamp<int64_t>(regs_[23], 0, 3));
  const int32_t icCode = DrxAdcCode(cal_.pairs.ic[range], analog_.ic);
  const int32_t vcCode = DrxAdcCode(vcPair, analog_.vc);
  // The current limit is tested first, so it decides the code when both limits are reached in one
  // frame. Negative ramps compare downward because their codes fall.
  if (polarity_ > 0) {
    if (icCode >= DrxDecodeLimitCode(regs_[15])) {
      endRamp(6);
    } else if (vcCode >= vcLimit) {
      endRamp(4);
    }
  } else {
    if (icCode <= DrxDecodeLimitCode(regs_[14])) {
      endRamp(5);
    } else if (vcCode <= vcLimit) {
      endRamp(3);
    }
  }
  const int64_t timeout = ramp_.timeoutFrames > 0 ? ramp_.timeoutFrames : ramp_.timeoutFrames == 0 ? regs_[5] : 0;
  if (!rampEnded_ && timeout > 0 && k >= timeout) {
    endRamp(2);
  }
}

void DrxDevice::updateAnalog() {
  DrxAnalog a;
  const bool ramping = phase_ == 1 || phase_ == 2;
  a.stepActive = (control_ & kDrxStepForceActive) ? true : (control_ & kDrxStepForceIdle) ? false : ramping;
  a.clamped = (control_ & kDrxClampForceOn)    ? true
              : (control_ & kDrxClampForceOff) ? false
                                               : (control_ & kDrxClampOnIdle) != 0 && !a.stepActive;
  // Idle follows register 25 directly; otherwise the polarity latched at the start of the ramp
  // counts.
  const int polarity = phase_ == 0 ? (regs_[25] == 1 ? -1 : 1) : polarity_;
  const double code = static_cast<double>(a.stepActive ? regs_[17] : regs_[16]);
  if (a.clamped) {
    a.vb = a.ib = 0.0;
  } else if (regs_[26] == 0) { // voltage step mode
    a.vb = DrxDacQuantity(a.stepActive ? cal_.pairs.vbActiveDac : cal_.pairs.vbOffsetDac, code);
    a.ib = DrxDutBaseAmps(dut_, a.vb, polarity);
  } else { // current step mode
    const int range = static_cast<int>(std::clamp<int64_t>(regs_[24], 0, 3));
    a.ib = DrxDacQuantity(a.stepActive ? cal_.pairs.ibActiveDac[range] : cal_.pairs.ibOffsetDac[range], code);
    a.vb = (dut_.kind == DrxDutKind::Transistor && a.ib != 0.0) ? (a.ib > 0 ? dut_.vbe : -dut_.vbe) : 0.0;
  }
  a.vc = a.vr = rampVolts_;
  // Needs vb settled first, hence after the step generator. Vr still reports the ramp.
  if (dut_.kind == DrxDutKind::BaseToCollector) {
    a.vc = a.vb;
  }
  a.ic = DrxDutCollectorAmps(dut_, a.vc, a.ib, polarity);
  if (dut_.parasiticOhms > 0.0) {
    a.ic += a.vc / dut_.parasiticOhms;
  }
  analog_ = a;
}

int32_t DrxDevice::noisy(int32_t code) {
  if (dut_.noiseCodes <= 0) {
    return code;
  }
  // The unsigned state wraps by design, and the fixed seed makes runs repeatable. For 3 noise
  // codes the span is 7, giving offsets from -3 to 3.
  noiseState_ = noiseState_ * 1664525u + 1013904223u;
  const int64_t span = 2 * static_cast<int64_t>(dut_.noiseCodes) + 1;
  const int64_t v = code + static_cast<int64_t>(noiseState_ >> 8) % span - dut_.noiseCodes;
  return static_cast<int32_t>(std::clamp<int64_t>(v, -8388607, 8388607));
}

DrxFrameFields DrxDevice::nextFrame() {
  DrxFrameFields f;
  const std::array<int, 4> n = sampleCounts();
  const int range = static_cast<int>(std::clamp<int64_t>(regs_[23], 0, 3));
  // Noise is added once and then multiplied, so the sum stands for equal samples. Five full-scale
  // codes still fit in int32.
  f.ic = noisy(DrxAdcCode(cal_.pairs.ic[range], analog_.ic)) * n[0];
  f.vc = noisy(DrxAdcCode(cal_.pairs.vc, analog_.vc)) * n[1];
  f.vr = DrxAdcCode(cal_.pairs.vc, analog_.vr) * n[2];
  f.vb = DrxAdcCode(cal_.pairs.vb, analog_.vb) * n[3];

  int shown = endCode_;
  if (shownFrames_ > 0) {
    shown = shownCode_;
    --shownFrames_;
  }
  // 512 pairs make one pass over the memory. A planted byte replaces the value sent, not the
  // stored one, and is used up here.
  const std::size_t pair = static_cast<std::size_t>(walk_ % (kDrxCalBytes / 2));
  uint8_t lo = memory_[2 * pair], hi = memory_[2 * pair + 1];
  if (corruptIndex_ == static_cast<int>(2 * pair)) {
    lo = corruptValue_;
    corruptIndex_ = -1;
  } else if (corruptIndex_ == static_cast<int>(2 * pair + 1)) {
    hi = corruptValue_;
    corruptIndex_ = -1;
  }
  f.dataWord = static_cast<uint16_t>((hi << 8) | lo);
  f.status = static_cast<uint16_t>((phase_ & 3) | (highVoltage() ? 0x4 : 0) | (running_ ? 0x8 : 0) |
                                   (shown << 4) | (syncBit_ && pair == 0 ? 0x8000 : 0));
  f.seq = seq_++;
  ++walk_;
  return f;
}

} // namespace velk_sim
