// A simulated WEL310 power analyser behind the simulated FTDI device
// (sim/ftdi_sim.h), which the program opens as its D2XX instrument.
//
// It speaks the instrument's wire formats:
//  - host -> instrument: 8-byte register packets (checksum checked, bad ones
//    counted); registers 0..15 are kept and every write is logged with the
//    device clock's time.  Register 1 is the run mode (1 then 6 starts the
//    stream, 0 stops it); register 4 the samples per update (400..8000);
//    register 12 bit 0 the current range (1: 4 A), bit 5 the automatic
//    fundamental (else the frequency of register 11's word), bits 8 and 9
//    the voltage and current DC filters (bit 4, the IIR filter, changes
//    nothing here); registers 7 and 5 the voltage and current DC offset
//    words, and register 14 the calibration commands (0x11 and 9 measure
//    the voltage or current DC offset of the converter, plus the input's DC
//    while its DC filter is off, and make it the new offset word; 1
//    resumes; 6, 8, 9 and 10, the DC gains, are only recorded);
//  - instrument -> host: 4-byte records (tag, 24-bit value, most significant
//    byte first): sample pairs 0xaf (current) + 0xb0 (voltage) at 4000 a
//    second, and after every register-4 samples one update: 0x81 (the
//    current DC offset word), 0x83 (the voltage DC offset word), 0x8c Urms,
//    0x8b Irms, 0x8a P1, 0x9b S1, 0x98 Q1, 0x99 PF, 0x8d frequency, at a 1 s
//    period also 0x9d Ph and 0x9e Pf, and last 0x9f Qf.
// Values are encoded by inverting the host's conversions with the
// coefficients given by setCalibration (the text it puts in the EEPROM's
// user area), so that a program that loaded that text reads back what the
// waveform (or the fixed readings) say, to the resolution of the words.
// With a hidden truth set (setTruth) the instrument encodes with its own
// converter gains and offsets instead, whatever the EEPROM holds: only a
// calibration that finds them makes the program read true values.  The
// user area keeps what the program writes into it, for the next connect.
//
// The stream runs on the simulated device's streaming thread, paced by its
// clock: real time, or a manual clock (ftdisim::useManualClock before the
// simulator is made, or restartStream after) that only advanceClock moves.
// Faults: inserted or dropped bytes, extra records (all-zero fillers, a
// resynchronisation record, unknown tags), silence, bursts of queued
// updates; the device's own switches (absent, unplugged, failing calls) are
// ftdisim's.  Every method may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velk_sim {

// The calibration text in the EEPROM and the coefficients the encoding
// uses (clamped to -1..+1 as the host clamps them).
struct WelSimCalibration {
  std::string calDate = "07/Mar/2026@10:15:00";
  double vdcOffset = 0.0;
  double vrmsGain = 0.0001;     // volts per count
  double idc04Offset = 0.0;
  double idc20Offset = 0.0;
  double irms04Gain = 0.000001; // amperes per count, 4 A range
  double irms20Gain = 0.000005; // 20 A range
};
// The seven lines of WEL_cal.txt for these coefficients, each ended by CR LF.
std::string WelSimCalText(const WelSimCalibration& cal);

// The instrument's own converters, which a calibration has to find: volts
// and amperes per count of the rms readings (the samples: twice that), and
// the DC offsets in counts that the offset calibrations measure with the
// inputs shorted.
struct WelSimTruth {
  double voltsPerCount = 0.0001;
  double amps04PerCount = 0.000001;
  double amps20PerCount = 0.000005;
  int32_t voltageDcCounts = 0;
  int32_t current04DcCounts = 0;
  int32_t current20DcCounts = 0;
};

// The circuit the instrument measures.
struct WelSimWaveform {
  double frequency = 50.0;
  double voltsRms = 230.0;          // fundamental
  double ampsRms = 5.0;             // fundamental
  double lagDegrees = 0.0;          // the current's lag behind the voltage
  // Harmonics: order and rms as a fraction of the fundamental.
  std::vector<std::pair<int, double>> voltageHarmonics;
  std::vector<std::pair<int, double>> currentHarmonics;
  double voltsDc = 0.0;
  double ampsDc = 0.0;
  bool halfWaveCurrent = false;     // current flows in the positive half-cycles only
  // The converters' noise: each sample word moves by up to this many counts
  // either way.  A noiseless waveform repeats its words every cycle, and a
  // stream that lost its record boundary might then never show the zero
  // bytes that realign it.
  int noiseCounts = 8;
};

// What one update reports.
struct WelSimReadings {
  double urms = 0, irms = 0;
  double p1 = 0, s1 = 0, q1 = 0, pf = 0;
  double frequency = 0;
  double ph = 0, pfund = 0, qfund = 0; // harmonic and fundamental powers
};
// The readings of a waveform, measured over one cycle (DC filters: the
// voltage's or current's DC left out).
WelSimReadings WelSimMeasure(const WelSimWaveform& w, bool voltageDcFilter, bool currentDcFilter);

// One received register write.
struct WelSimPacket {
  int64_t atMs = 0; // device clock
  int write = 0;    // which write call brought it (0, 1, ...)
  int address = 0;
  uint32_t value = 0;
};

class WelSim {
public:
  // Sets up the installed simulated device (ftdisim::install() first): the
  // descriptor, a calibration text in the user area, the write handler and
  // the stream.
  WelSim();
  ~WelSim();
  WelSim(const WelSim&) = delete;
  WelSim& operator=(const WelSim&) = delete;

  // ---- EEPROM user area and coefficients
  void setCalibration(const WelSimCalibration& cal); // text and coefficients
  void setUserAreaText(const std::string& text);    // the text only ("": every word 0)
  void setUserAreaBlank();                          // every word 0xFFFF
  WelSimCalibration calibration() const;
  // The hidden converters (nullopt: encode with the calibration's
  // coefficients, as at the start).
  void setTruth(std::optional<WelSimTruth> truth);
  // The user area's text (its bytes up to the first 0).
  static std::string userAreaText();

  // ---- what is measured
  void setWaveform(const WelSimWaveform& w);
  // Fixed readings for the update records instead of the waveform's (the
  // sample pairs still follow the waveform); nullopt: the waveform's.
  void setReadings(std::optional<WelSimReadings> r);

  // ---- the stream
  void restartStream(); // pacing from the device clock's present reading
  void setSilent(bool on);   // nothing is sent while on (the run mode stays)
  // Faults on the next frame sent: bytes in front of it, bytes dropped from
  // its start, records after it.
  void insertBytes(std::vector<uint8_t> bytes);
  void dropBytes(int count);
  void appendRecords(std::vector<uint8_t> records);
  // Queues `updates` whole updates at once (with their sample pairs),
  // whatever the run mode: a burst the program finds waiting.
  void burst(int updates);

  // ---- records, for tests that feed the program themselves
  static std::vector<uint8_t> Record(uint8_t tag, uint32_t value);
  // The records of one update at the present settings and readings.
  std::vector<uint8_t> updateRecords();

  // ---- what it received
  std::vector<WelSimPacket> packets() const;
  std::array<uint32_t, 16> registers() const;
  int badPackets() const;
  int runMode() const;      // register 1 as last written
  bool streaming() const;   // 1 then 6 written, not stopped since
  uint64_t updatesSent() const;
  uint64_t pairsSent() const;

private:
  struct Pending {
    std::vector<uint8_t> insert;
    int drop = 0;
    std::vector<uint8_t> append;
  };
  std::vector<uint8_t> frame(uint64_t n);
  void onWrite(const std::vector<uint8_t>& bytes);
  void writeUserAreaLocked(const std::string& text);
  std::vector<uint8_t> pairLocked();
  std::vector<uint8_t> updateLocked();
  int64_t samplesPerUpdateLocked() const;
  double noiseLocked();
  int32_t converterCurrentDcLocked() const;

  mutable std::mutex m_;
  WelSimCalibration cal_;
  std::optional<WelSimTruth> truth_;
  WelSimWaveform wave_;
  std::optional<WelSimReadings> readings_;
  std::array<uint32_t, 16> regs_{};
  std::vector<uint8_t> rx_; // packet bytes not yet whole
  std::vector<WelSimPacket> packets_;
  int writes_ = 0;
  int bad_ = 0;
  bool armed_ = false, streaming_ = false, silent_ = false;
  int32_t voltageOffsetWord_ = 0, currentOffsetWord_ = 0;
  uint64_t sample_ = 0;      // sample pairs generated (the waveform's time)
  int64_t sinceUpdate_ = 0;  // pairs since the last update
  uint64_t updates_ = 0, pairs_ = 0;
  uint32_t noiseState_ = 0x9E3779B9u; // xorshift
  Pending pending_;
};

// The launcher's power analyser (sim/launcher): 230 V 50 Hz, 5 A lagging
// 30 degrees with a 5 % third harmonic, streaming once connected.
void WelSim_StartForLauncher();

} // namespace velk_sim
