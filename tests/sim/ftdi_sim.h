// A simulated FTDI device behind the driver interface (platform/ftdi.h).
//
// install() puts it in place of libftdi1 and resets it.  Switches make the
// driver or the device misbehave; family simulators feed the receive queue
// and watch what the program writes (a write handler may answer at once).
// Everything here is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velk_sim::ftdisim {

void install();   // installs the simulated backend and resets it
void uninstall(); // back to libftdi1
void reset();     // device closed, switches off, queues and records empty, EEPROM blank

// Switches.
void setLibraryMissing(bool on); // load() fails
void setNoDevice(bool on);       // no device: the device list is empty and open fails
void setOpenFails(bool on);      // the device is listed but cannot be opened
void setUnplugged(bool on);      // every call on an open handle fails (I/O error)

// The receive queue (bytes the instrument sends).
void feed(const void* data, std::size_t size);
void feed(const std::vector<uint8_t>& bytes);
std::size_t queued();

// What the program wrote: one entry per write call (0-byte writes included).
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

// EEPROM: 1024 words.
uint16_t eepromWord(int offset);
void setEepromWord(int offset, uint16_t value);
// Descriptor texts, one character per word: manufacturer from word 81,
// product from word 95.
void setDescriptor(const std::string& manufacturer, const std::string& product);
// Offsets of the words written, in order.
std::vector<int> eepromWriteOrder();
// Fault injection: reads / writes of this word (and, with `andAfter`, of every
// later word) fail.  -1 clears.
void failEepromReadAt(int offset, bool andAfter = false);
void failEepromWriteAt(int offset, bool andAfter = false);

} // namespace velk_sim::ftdisim
