// A simulated HUV72Z voltage reference on a pseudo-terminal.
//
// The program opens the simulator as "COM<n>" (VELK_COM<n> points at the
// pty's slave) at 9600 baud, 8N1; a pty ignores the rate, so frames arrive
// as fast as the simulator writes them.  The simulator speaks the
// instrument's wire formats:
//  - instrument -> host: 8-byte frames, unasked, every period (20 ms by
//    default; the real instrument sends one every 10-50 ms):
//      0 mode, 1 ADC low, 2 ADC high, 3 EEPROM byte address, 4 EEPROM byte,
//      5 PWM low, 6 PWM high, 7 checksum = (sum of bytes 0-6 + 0x55) mod 256;
//    the EEPROM is reported round-robin, one byte per frame, over addresses
//    0-127 (or 0-255 to exercise a wider mirror);
//  - host -> instrument: 8-byte register packets (write bit, 16-bit sum
//    checksum).  Register 1 is the control word: with the write flag 0xAC
//    in its low byte it stores bits 16-31 at location (bits 8-15) & 63, that
//    is EEPROM bytes 2n (low) and 2n + 1 (high).
//
// While nobody reads the port (the program has it closed) the instrument's
// frames are lost once a few kilobytes wait, as with a real adapter, so the
// simulator never blocks on a full pty and never writes part of a frame.
//
// All pty traffic runs on the simulator's own thread; the methods below may
// be called from any thread.  Actions that write (sendFrames, sendBytes,
// hangUp, replug) return once done.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/bounded_wait.h"
#include "sim/pty.h"
#include "sim/register_packet.h"
#include "sim/sim_actions.h"

namespace velk_sim {

constexpr int kHuvBaud = 9600;       // the rate the program opens the port at
constexpr int kHuvFrameBytes = 8;
constexpr int kHuvEepromBytes = 256; // addresses a frame can name
constexpr int kHuvLocations = 64;    // 16-bit locations at bytes 0-127
constexpr uint8_t kHuvWriteFlag = 0xAC;
// Frames beyond this many bytes the program has not read are lost, as
// nobody is listening.
constexpr std::size_t kHuvMaxUnreadBytes = 3072;

// The fields of one frame, as the instrument fills them.
struct HuvFrameFields {
  uint8_t mode = 0;
  uint16_t adc = 0;
  uint8_t address = 0; // EEPROM byte address
  uint8_t data = 0;    // the byte stored there
  uint16_t pwm = 0;
};

// (sum of bytes 0-6 + 0x55) mod 256.
uint8_t HuvFrameChecksum(const uint8_t* frame);
// The 8 bytes of a frame, checksum included.
std::array<uint8_t, kHuvFrameBytes> BuildHuvFrame(const HuvFrameFields& fields);

// What a control word asks the instrument to store: location (bits 8-15) & 63
// and the data in bits 16-31, when all four bits of the write flag are set.
struct HuvStore {
  int location = 0;
  uint16_t data = 0;
};
std::optional<HuvStore> HuvControlWordStore(uint32_t word);

// A scripted reading: a sawtooth from `from` towards `to` (both included) in
// steps of |step| per frame, starting again at `from` after `to`; step 0 (or
// from == to) holds `from`.  Values are limited to 0-65535 when sent.
struct HuvRamp {
  int from = 0;
  int to = 0;
  int step = 0;
  static HuvRamp Fixed(int value) { return HuvRamp{value, value, 0}; }
  int at(uint64_t frame) const; // the value of the frame-th frame since the ramp was set
};

// One register packet as it arrived.
struct HuvPacketRecord {
  int64_t timeMs = 0; // steady clock (plat::msNow's base when no test clock is set)
  int address = 0;
  uint32_t value = 0;
  bool write = false;
  bool stored = false; // a control word that stored a location
  HuvStore store;      // when stored
};

class HuvSim {
public:
  // Opens the pty, sets VELK_COM<comNumber> and starts streaming.
  explicit HuvSim(int comNumber, int framePeriodMs = 20);
  ~HuvSim(); // stops the thread, hangs up and clears VELK_COM<n>
  HuvSim(const HuvSim&) = delete;
  HuvSim& operator=(const HuvSim&) = delete;

  bool ok() const;
  std::string devicePath() const; // the slave the program opens (changes on replug)
  int comNumber() const { return comNumber_; }

  // ---- behaviour
  void setFramePeriod(int ms);   // 0: no frames unless asked for with sendFrames
  void setMode(uint8_t mode);
  // On: bits 0/1 of the last control word replace bits 0/1 of the mode byte.
  void setEchoControlBits(bool on);
  void setAdc(HuvRamp ramp);     // both restart from their first value
  void setPwm(HuvRamp ramp);
  void setReportedBytes(int count); // round-robin over 0..count-1: 128 (default) or 256
  void setEeprom(const std::array<uint8_t, kHuvEepromBytes>& bytes);
  void setLocation(int n, uint16_t value); // bytes 2n and 2n + 1

  // ---- frames on demand (whatever the period); return once written
  void sendFrames(int count); // from the model, back to back
  void sendBytes(std::vector<uint8_t> bytes);

  // ---- faults
  void dropByteOfNextFrame(int index = 3);       // the next frame loses this byte
  void insertByteBeforeNextFrame(uint8_t value = 0xA5);
  void corruptNextFrames(int count);             // checksum byte off by one
  // No frames: the host's readouts freeze.  Returns once in force: no frame
  // of the former setting comes after.
  void setSilent(bool on);
  // A slow start: the instrument restarts and sends nothing for delayMs,
  // then streams from EEPROM address 0 with the ramps at their start.
  // Returns once in force, as setSilent.
  void slowStart(int delayMs);
  void hangUp();  // closes the pty master (an unplugged adapter)
  bool replug();  // a fresh pty behind the same COM number; the EEPROM and line faults are kept
  // Faults on the line from now on (frames repeated, lost, bits flipped in
  // either direction); kept across replug.
  void setLineFaults(const LineFaults& faults);
  // A worn cell: stores to location n (0..63) are taken but change nothing;
  // -1: none.
  void setWornLocation(int n);

  // ---- observations
  std::array<uint8_t, kHuvEepromBytes> eeprom() const;
  uint16_t location(int n) const;
  uint32_t controlWord() const;                  // the last value written to register 1
  std::vector<HuvPacketRecord> packets() const;  // every good packet, in order
  std::vector<HuvPacketRecord> stores() const;   // those that stored a location
  int badPackets() const; // one per damaged packet (a run of rejected 8-byte windows)
  int framesSent() const; // frames written to the pty (faulty ones included)
  std::array<uint8_t, kHuvFrameBytes> lastFrame() const; // as built, before any fault
  std::vector<uint8_t> hostBytes() const;        // everything the host wrote
  void clearObservations();                      // packets, counts, host bytes
  // Waits (real time) until pred() holds or timeoutMs passes.
  [[nodiscard]] bool waitFor(const std::function<bool()>& pred, int timeoutMs = kWaitBoundMs) const;

private:
  void run();
  void handleBytes(const uint8_t* data, std::size_t size);
  void handlePacket(const ReceivedPacket& packet);
  bool emitFrame(); // false when the frame was lost (nobody reading)
  void restartModel(); // round-robin and ramps from their start (m_ held)

  const int comNumber_;
  std::unique_ptr<PtyPeer> pty_; // sim thread after construction
  SimActions actions_;
  mutable std::mutex m_;

  // Guarded by m_.
  bool quit_ = false;
  bool ok_ = false;
  std::string path_;
  int periodMs_;
  uint8_t mode_ = 0;
  bool echo_ = false;
  HuvRamp adc_ = HuvRamp::Fixed(512);
  HuvRamp pwm_ = HuvRamp::Fixed(32768);
  uint64_t adcStart_ = 0, pwmStart_ = 0; // model frame at which each ramp was set
  uint64_t modelFrame_ = 0;              // frames the model produced (lost ones too)
  int reported_ = 128, nextAddress_ = 0;
  std::array<uint8_t, kHuvEepromBytes> eeprom_{};
  uint32_t controlWord_ = 0;
  std::vector<HuvPacketRecord> packets_;
  std::vector<uint8_t> hostBytes_;
  int badPackets_ = 0, framesSent_ = 0;
  std::array<uint8_t, kHuvFrameBytes> lastFrame_{};
  int dropIndex_ = -1, corrupt_ = 0;
  LineFaults lineFaults_;
  int worn_ = -1;
  std::optional<uint8_t> insert_;
  bool silent_ = false, hungUp_ = false;
  int64_t quietUntilMs_ = 0; // slow start

  // Sim thread only.
  std::vector<uint8_t> rx_;
  bool rxLost_ = false; // inside a run of rejected windows
  int64_t nextFrameMs_ = 0;

  BoundedThread thread_;
};

} // namespace velk_sim
