// The simulated signature analyser (ORM310, ORM311B, ORM420, ORM460) on the
// simulated FTDI device (sim/ftdi_sim.h), with a simulated board under its
// probe.
//
// start() installs its write handler on the device (install the device
// first); the handler parses the program's 8-byte register packets (a packet
// whose checksum fails is counted and skipped), keeps registers 0..31 as the
// raw 32-bit values received (so a negative code sent by the truncating rule
// shows as such) and logs every packet with its device time, polls included.
//
// Output modes, from register 1: bit 4 set (the calibration wizard's 0x10 /
// 0x30) holds the outputs at the DC level register 3 drives through the DAC
// law (bit 5: the +/-10 V range), and register 20 drives the DC-bias output
// (ORM420/460); frames then carry that level as ADC readings.  Otherwise bit
// 1 set streams signature frames; neither: nothing is sent.  After every
// write of register 1 that (re)starts an output mode the frames of the
// next 0.25 s are withheld (the first comes 0.25-0.33 s later), as from an
// instrument that settles its generator first, so that the connection's
// flush 50 ms after it never cuts a frame.
//
// Signature frames: the generator drives register 6 mV peak through
// register 8 ohms into the probed pin; 64 points per period; channel 1 reads
// the pin voltage, channel 0 the pin voltage less the load current times the
// series resistance, so that (u1 - u0) / R is the load current.  Each
// channel turns volts into per-sample counts by its own true ADC law and
// sums register 11 x 12 samples per point.  The pin is chosen per scanner
// Sig channel (register 16).  A setting applies to frames produced after
// its packet arrived.
//
// Pacing: real time (frames at register 14 Hz / register 12 repeats, 10 or
// 12.5 a second, on the device clock; or a fixed rate) or steps (frames only
// when a test calls step()).  Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk_sim::ormsim {

// ---------------------------------------------------------------- the instrument's own laws
// Per-sample ADC count = volts x CountsPerVolt + OffsetCounts (rounded).
struct AdcLaw {
  double CountsPerVolt = 1024;
  double OffsetCounts = 0;
};
// Output volts = (code - ZeroCode) / CodesPerVolt, code being the low 16
// bits of the register as a signed number (what the DAC sees).
struct DacLaw {
  double ZeroCode = 0;
  double CodesPerVolt = 1;
};
struct Laws {
  AdcLaw Adc0{1024.5, 7};
  AdcLaw Adc1{1019.25, -12};
  DacLaw LowRange{1115.5, 28434.5};  // register 1 bit 5 clear: +/-1 V steps
  DacLaw HighRange{1093, 2785.2};    // bit 5 set: +/-10 V steps
  DacLaw DcBias{16300, 1290};        // register 20
};

// ---------------------------------------------------------------- the board under the probe
enum class Part { Open, Short, Resistor, Diode, Capacitor, ResistorDiode };
struct Pin {
  Part Kind = Part::Open;
  double Ohms = 1000;     // Resistor, ResistorDiode
  double Farads = 1e-6;   // Capacitor
};
// Lifted: the probe in the air (an open pin); Settled: a steady signature;
// Settling: noise that halves with every frame; Moving: a new large random
// offset on every frame.
enum class Probe { Lifted, Settled, Settling, Moving };

enum class Pacing { RealTime, Step };

struct Options {
  std::string Manufacturer = "Vantorix";
  std::string Product = "Vantorix ORM310";
  Laws Truth;
  std::string UserArea;    // the EEPROM user area's file ("" blank)
  Pacing Mode = Pacing::RealTime;
  double FixedFramesPerSecond = 0; // > 0: this rate instead of the registers'
  double UsbRailVolts = 5.0;
  // Bytes of an earlier session's stream still coming in at the next
  // connection: the first write of register 1 after start() that starts an
  // output queues this many bytes at once (the tail of a frame, then whole
  // frames: any count but a multiple of 520 leaves the stream misaligned
  // for a reader that does not flush them).
  std::size_t OldStreamBytes = 0;
};

// Sets up the installed simulated device (descriptor, user area, write
// handler) and the instrument's state (registers 0, board: every channel
// open, probe settled, no faults).  Replaces an earlier start.
void start(const Options& options = Options{});
// Stops the stream and takes the write handler off the device.
void stop();
// The launcher's instrument: an ORM analyser whose descriptor follows the
// program's running model, a calibration matching its laws in the user
// area, a 1 kohm resistor on every channel, streaming in real time (or at
// a fixed rate of frames per second when one is given).
void startForLauncher(double framesPerSecond = 0);

// ---------------------------------------------------------------- the board
void setPin(const Pin& pin);              // every scanner channel
void setPinOnChannel(int sig, const Pin& pin);
void setProbe(Probe probe);
// The probe as an operator moves it along a plan: each step holds the probe
// (and, when given, the pin it touches, in place of the board's pin) for a
// number of frames produced, then the next step comes; after the last step
// everything stays as that step left it.  Frames withheld while an output
// settles do not count.  A new script replaces one still running.
struct ProbeStep {
  Probe Position = Probe::Settled;
  int Frames = 1;
  bool HasPin = false;
  Pin Touches;
};
ProbeStep Lift(int frames);
ProbeStep Touch(const Pin& pin, int frames); // settled on that pin
void runProbeScript(const std::vector<ProbeStep>& steps);
int probeStepsLeft();
// Front-panel buttons A (bit 0) and B (bit 1) of status word 2: held until
// changed; or held for the next `frames` frames, then released.
void setButtons(int bits);
void pressButtons(int bits, int frames);

// ---------------------------------------------------------------- pacing
// Step mode: produces n frames now (from the present state), whatever the
// output mode; real-time mode: nothing.
void step(int n = 1);
// Stops or resumes the output (a silent instrument), whatever the mode.
void setSilent(bool silent);

// ---------------------------------------------------------------- faults, on the next frame produced
void badChecksumNext(uint16_t checksumWord); // the frame carries this checksum word
void dropByteNext();                         // one byte of it is lost on the line
void insertByteNext();                       // a stray byte follows it
// Feeds the first `bytes` bytes of the next frames at once (1039: one frame
// and 519 bytes of the next); the rest of the cut frame is lost.
void feedPartial(std::size_t bytes);

// ---------------------------------------------------------------- what the program sent
struct Packet {
  int64_t AtMs = 0; // device clock
  bool Write = false;
  int Address = 0;
  uint32_t Value = 0; // as received
};
std::vector<Packet> packets();
void clearPackets();
int badPackets();                 // packets whose checksum failed
uint32_t registerValue(int address); // 0..31, raw
// The code a DAC register carries as the instrument reads it: the low 16
// bits as a signed number.
int dacCode(int address);

// ---------------------------------------------------------------- what a DVM would read
bool staticOutput();   // register 1 bit 4 set
double outputVolts();  // the main output in static mode (register 3)
double dcBiasVolts();  // the DC-bias output (register 20)
// Frames produced so far (each counted once, whatever became of it).
uint64_t framesProduced();

// ---------------------------------------------------------------- helpers
// An ORM_cal.txt whose ADC points match `truth` and whose DAC points put the
// outputs at +/-10, +/-1 and 0 V (codes as the program sends them).
std::string CalFileFor(const Laws& truth, bool dcBias);
// One frame of the simulated board as bytes (for tables and benchmarks).
std::vector<uint8_t> FrameBytes();

} // namespace velk_sim::ormsim
