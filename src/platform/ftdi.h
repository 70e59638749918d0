// The FTDI driver interface: a table of operations in the shape of the D2XX
// driver calls the program makes, each returning a status (0 = ok).
//
// The real backend drives the first 0403:6015 device through libftdi1; tests
// install a simulated device.  The table holds plain functions, so family and
// core code can use it without seeing libftdi or libusb.  The link makes every
// call but waitInput under its transport mutex; each backend keeps its own
// state consistent under its own lock as well, since waitInput runs beside the
// other calls.
#pragma once

#include <cstdint>

namespace plat::ftdi {

using Status = int;
enum : Status {
  Ok = 0,
  InvalidHandle = 1,
  DeviceNotFound = 2,
  DeviceNotOpened = 3,
  IoError = 4,
  InvalidParameter = 6,
  EepromReadFailed = 11,
  EepromWriteFailed = 12,
  OtherError = 18,
  LibraryMissing = 100, // the driver could not be loaded
};

using Handle = int64_t; // 0 = none

constexpr uint16_t kVendorId = 0x0403;
constexpr uint16_t kProductId = 0x6015;
constexpr int kEepromWords = 1024;

struct Backend {
  // Loads the driver (once; later calls report the first result).
  bool (*load)();
  Status (*createDeviceInfoList)(uint32_t* count);
  Status (*setVidPid)(uint32_t vid, uint32_t pid);
  // serial and description: 64-byte buffers.
  Status (*getDeviceInfoDetail)(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                uint32_t* locationId, char* serial, char* description, Handle* handle);
  Status (*open)(int index, Handle* handle);
  Status (*setBaudRate)(Handle h, uint32_t baud);
  Status (*setDataCharacteristics)(Handle h, uint8_t wordLength, uint8_t stopBits, uint8_t parity);
  Status (*setFlowControl)(Handle h, uint16_t mode, uint8_t xon, uint8_t xoff);
  // USB transfer sizes: inSize bounds a request for received data (the
  // libftdi backend reads in requests of a few packets, so that data reaches
  // the queue promptly), outSize splits writes.
  Status (*setUsbParameters)(Handle h, uint32_t inSize, uint32_t outSize);
  // Receive queue count (bytes waiting), transmit queue count, event status.
  Status (*getStatus)(Handle h, uint32_t* rxQueue, uint32_t* txQueue, uint32_t* events);
  // Reads up to count bytes of what has arrived (never waits for more).
  Status (*read)(Handle h, void* buffer, uint32_t count, uint32_t* bytesRead);
  Status (*write)(Handle h, const void* buffer, uint32_t count, uint32_t* bytesWritten);
  Status (*readEE)(Handle h, uint32_t wordOffset, uint16_t* value);
  Status (*writeEE)(Handle h, uint32_t wordOffset, uint16_t value);
  Status (*close)(Handle h);
  // Sleeps until received bytes are queued, timeoutMs passes, the handle is
  // closed, or the calling worker thread (platform/thread.h) is asked to park
  // (it parks, then the wait returns) or is woken.  Leaves the bytes queued
  // in *rxQueue.  Ok with a count of 0 means the time ran out or the thread
  // was woken; InvalidHandle comes at once for a handle that is not (or no
  // longer) open; a device that has failed (unplugged) sleeps out the time
  // and reports IoError, so that a caller's loop never spins.  Holds nothing
  // that another call needs while it sleeps.
  Status (*waitInput)(Handle h, uint32_t timeoutMs, uint32_t* rxQueue);
};

// The backend in use: the installed one, or libftdi1.
const Backend& backend();
// Installs a backend (tests: the simulated device); nullptr restores libftdi1.
void installBackend(const Backend* b);
const Backend& libftdiBackend();

} // namespace plat::ftdi
