// A simulated FTDI device behind the driver interface (platform/ftdi.h).
//
// install() puts it in place of libftdi1 and resets it.  Switches make the
// driver or the device misbehave; family simulators feed the receive queue
// (at once, or from the streaming thread at a frame rate) and watch what the
// program writes (a write handler may answer at once).  The device supports
// the driver's input wait like the real backend: a waiter wakes when bytes
// become readable, when its handle is closed, and on its thread's pause or
// wake.  Everything here is thread-safe.
//
// The device has a clock of its own (clockMs): real time since install() by
// default, or a manual clock that only advanceClock() moves.  It stamps the
// writes, paces the stream and times the latency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velk_sim::ftdisim {

void install();   // installs the simulated backend and resets it
void uninstall(); // stops the stream, back to libftdi1
// Device closed, stream stopped, switches off, queues and records empty,
// EEPROM blank, real clock from now, no latency.
void reset();

// ---------------------------------------------------------------- switches
void setLibraryMissing(bool on); // load() fails
// The device's USB serial number and product text as the driver lists them
// (another instrument: other strings; "" for a device that gives none).
inline constexpr const char* kDefaultSerialNumber = "VX000001";
inline constexpr const char* kDefaultProductText = "Vantorix instrument";
void setDeviceStrings(const std::string& serialNumber, const std::string& productText);
void setNoDevice(bool on);       // no device: the device list is empty and open fails
void setOpenFails(bool on);      // the device is listed but cannot be opened
// Unplugging (on) kills the open handle: every call on it fails with an I/O
// error (close still succeeds), what was queued or in flight is lost, a
// waiter wakes, and the device cannot be opened.  Plugging back in (off)
// lets the device be opened again; the dead handle stays dead until closed.
// A running stream goes on meanwhile, its frames lost while no live handle
// is open.
void setUnplugged(bool on);
// Short counts: the status call reports at most statusMax of the bytes
// queued, a read returns at most readMax bytes (0: no limit).
void limitStatusCount(uint32_t statusMax);
void limitReadCount(uint32_t readMax);
// The next n status calls (or reads) fail with an I/O error, the device
// otherwise working on; -1 fails every one until the next call with 0.
void failStatusCalls(int n);
void failReadCalls(int n);

// ---------------------------------------------------------------- clock
int64_t clockMs();
void useManualClock(int64_t startMs); // the clock stands at startMs until advanced
void advanceClock(int64_t ms);        // manual clock only; releases due bytes and frames
void useRealClock();                  // real time again, continuing from the current reading

// ---------------------------------------------------------------- receive side
// Bytes sent by the instrument become readable latencyMs after they were fed
// (0, the default: at once), in the order fed.
void setLatencyMs(int64_t latencyMs);
void feed(const void* data, std::size_t size);
void feed(const std::vector<uint8_t>& bytes);
std::size_t queued(); // readable now (bytes still in flight not counted)
// Threads sleeping in the input wait now (tests wait for 1 before acting).
int waitersInInput();

// The streaming thread: frame n (0, 1, 2, ...) is due framesPerSecond-paced
// from the start on the device clock; the thread asks source(n) for its bytes
// (outside the simulator's lock, so the source may call in here) and feeds
// them while a live handle is open, through the latency.  Frames due while
// the device is closed or unplugged are asked for and lost, as an
// instrument's output is while nobody listens.  The thread wakes at most once
// a millisecond and then sends every frame that is due.  Replaces a running
// stream; an empty result sends nothing for that frame.
using FrameSource = std::function<std::vector<uint8_t>(uint64_t frameNumber)>;
void startStream(FrameSource source, double framesPerSecond);
void stopStream();
uint64_t framesStreamed(); // frames that reached the receive queue
// Returns once the streaming thread has sent every frame due by the device
// clock as it was at the call (on a manual clock: all there will be until
// the next advance); at once when no stream runs.  False when the thread
// did not within kWaitBoundMs.
[[nodiscard]] bool streamCaughtUp();

// ---------------------------------------------------------------- what the program wrote
// One entry per write call (0-byte writes included), stamped with clockMs().
struct TimedWrite {
  int64_t atMs = 0;
  std::vector<uint8_t> bytes;
};
std::vector<TimedWrite> timedWrites();
std::vector<std::vector<uint8_t>> writes();
std::vector<uint8_t> writtenBytes(); // all writes joined
void clearWrites();
// Called after each write with its bytes (outside the simulator's lock).
void setWriteHandler(std::function<void(const std::vector<uint8_t>&)> handler);

// Configuration as last set, and a log of every driver call by name
// ("open", "setBaudRate 250000", "setDataCharacteristics 8 0 0",
// "setFlowControl 0 0 0", "setUsbParameters 32768 32768", "close", ...).
struct Config {
  bool open = false;
  uint32_t baud = 0;
  int wordLength = -1, stopBits = -1, parity = -1;
  int flowControl = -1;
  uint32_t inSize = 0, outSize = 0;
  int opens = 0, closes = 0;
};
Config config();
std::vector<std::string> calls();

// ---------------------------------------------------------------- EEPROM: 1024 words
uint16_t eepromWord(int offset);
void setEepromWord(int offset, uint16_t value);
// Descriptor texts, one character per word: manufacturer from word 81 (14
// words), product from word 95 (25 words); unused words 0.
void setDescriptor(const std::string& manufacturer, const std::string& product);
// The user area (words 128..1023): bytes two a word, low byte first, the rest
// 0; at most 1792 bytes are kept.
void setUserArea(const std::string& bytes);
// Offsets of the words written, in order.
std::vector<int> eepromWriteOrder();
// Each word access takes this long (0, the default: no time), as a control
// transfer to the chip does (about a millisecond).
void setEepromWordTimeUs(int64_t us);
// Called before each word access with its offset, on the accessing thread
// (inside the program's transport lock: it must not wait for another thread
// that needs the link).
void setEepromHook(std::function<void(int offset, bool write)> hook);
// Fault injection: reads / writes of this word (and, with `andAfter`, of every
// later word) fail.  -1 clears.
void failEepromReadAt(int offset, bool andAfter = false);
void failEepromWriteAt(int offset, bool andAfter = false);
// The cable pulled in the middle of a store: when the write of this word
// comes, the device is unplugged (setUnplugged(true)) before the word is
// kept, so the EEPROM holds the new words before it and the old ones from
// it on.  Once; -1 clears.  setUnplugged(false) plugs it back in.
void unplugAtEepromWrite(int offset);
// Forgets the offsets of the words written so far (eepromWriteOrder).
void clearEepromWriteOrder();

} // namespace velk_sim::ftdisim
