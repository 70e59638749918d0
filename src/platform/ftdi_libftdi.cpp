// The FTDI driver interface over libftdi1 (with libusb-1.0 underneath).
//
// Only the first 0403:6015 device is driven.  libftdi has no receive-queue
// count, so the backend keeps a software queue: while the device is open a
// reader thread blocks in bulk reads of the chip, which answers every request
// after its latency timer (16 ms unless set otherwise) even when it has
// nothing, strips the chip's two status bytes from each packet, appends the
// data to the queue and signals waiters.  A status call reports the queue's
// length, a read takes from it, and waitInput sleeps on the signal.
// EEPROM words are read with ftdi_read_eeprom_location and written with a raw
// vendor control transfer, because libftdi refuses single-word writes on the
// FT-X chips.
#include "platform/ftdi.h"
#include "platform/fault.h"
#include "platform/thread.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::ftdi {
namespace {

constexpr std::size_t kMaxQueued = 4u << 20; // drop beyond this rather than grow without end
// One bulk request of the reader: at most this many packets, so that a
// stream at 250 kbaud reaches the queue every ~20 ms rather than when a
// 32 KB request has filled.  The chip ends a request sooner by itself when
// its latency timer runs out.
constexpr int kReaderPackets = 8;
constexpr unsigned kReaderTimeoutMs = 1000; // beyond the longest latency timer (255 ms)
constexpr int kStatusBytes = 2;             // at the start of every packet from the chip

// The one open device: touched under its mutex by whichever thread calls.
struct Device {
  std::mutex m;
  ftdi_context* ctx = nullptr;
  Handle handle = 0;
  Handle nextHandle = 1;
  uint16_t vid = kVendorId, pid = kProductId;
  uint32_t inTransfer = 32768; // largest request the program allows (setUsbParameters)
  std::deque<uint8_t> queue;
  bool failed = false;                // the reader met an I/O error: the device is gone
  std::shared_ptr<WakeSignal> input;  // signalled on new bytes, a failure and a close
  std::thread reader;
  std::atomic<bool> readerStop{false};
};

Device& device() {
  static Device* d = new Device; // leaked: a link may still run at exit
  return *d;
}

bool valid(Device& d, Handle h) { return d.ctx != nullptr && h != 0 && h == d.handle; }

// Appends the data of one bulk transfer, packet by packet without the status
// bytes.  d.m is held.
void queueTransfer(Device& d, const unsigned char* buf, int length, int packetSize) {
  for (int at = 0; at < length; at += packetSize) {
    int packet = std::min(packetSize, length - at);
    if (packet <= kStatusBytes) {
      continue;
    }
    std::size_t n = static_cast<std::size_t>(packet - kStatusBytes);
    if (d.queue.size() + n <= kMaxQueued) {
      d.queue.insert(d.queue.end(), buf + at + kStatusBytes, buf + at + packet);
    }
  }
}

// The reader thread of one open device: ctx stays valid until close has
// joined it.  Every request ends within the chip's latency timer.
void readerLoop(Device& d, ftdi_context* ctx) {
  plat::installFaultStackForThisThread();
  const int packetSize = ctx->max_packet_size > kStatusBytes ? ctx->max_packet_size : 64;
  std::vector<unsigned char> buf(static_cast<std::size_t>(packetSize * kReaderPackets));
  while (!d.readerStop.load()) {
    int request = 0;
    {
      std::lock_guard<std::mutex> lk(d.m);
      request = static_cast<int>(std::min<uint32_t>(d.inTransfer, static_cast<uint32_t>(buf.size())));
    }
    request = std::max(packetSize, request / packetSize * packetSize);
    int got = 0;
    // libftdi names the endpoints from the chip's side: out_ep is the one
    // the host reads.
    int rc = libusb_bulk_transfer(ctx->usb_dev, static_cast<unsigned char>(ctx->out_ep), buf.data(), request, &got,
                                  kReaderTimeoutMs);
    std::lock_guard<std::mutex> lk(d.m);
    if (got > 0) {
      std::size_t before = d.queue.size();
      queueTransfer(d, buf.data(), got, packetSize);
      if (d.queue.size() != before) {
        d.input->signal();
      }
    }
    if (rc < 0 && rc != LIBUSB_ERROR_TIMEOUT && rc != LIBUSB_ERROR_INTERRUPTED) {
      d.failed = true;
      d.input->signal();
      return;
    }
  }
}

// Stops and joins the reader; lk holds d.m and is released meanwhile.
void stopReader(Device& d, std::unique_lock<std::mutex>& lk) {
  if (!d.reader.joinable()) {
    return;
  }
  d.readerStop.store(true);
  std::thread t = std::move(d.reader);
  lk.unlock();
  t.join();
  lk.lock();
}

bool loadDriver() {
  static const bool loaded = [] {
    ftdi_context* probe = ftdi_new();
    if (probe == nullptr) {
      return false;
    }
    ftdi_free(probe);
    return true;
  }();
  return loaded;
}

Status createDeviceInfoList(uint32_t* count) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (count != nullptr) {
    *count = 0;
  }
  ftdi_context* probe = ftdi_new();
  if (probe == nullptr) {
    return OtherError;
  }
  ftdi_device_list* list = nullptr;
  int n = ftdi_usb_find_all(probe, &list, d.vid, d.pid);
  if (list != nullptr) {
    ftdi_list_free(&list);
  }
  ftdi_free(probe);
  if (n < 0) {
    return IoError;
  }
  if (count != nullptr) {
    *count = static_cast<uint32_t>(n);
  }
  return Ok;
}

Status setVidPid(uint32_t vid, uint32_t pid) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  d.vid = static_cast<uint16_t>(vid);
  d.pid = static_cast<uint16_t>(pid);
  return Ok;
}

// The serial number and product text of the index-th device into 64-byte
// buffers (left empty where the device does not say).  d.m is held.
void readDeviceStrings(Device& d, uint32_t index, char* serial, char* description) {
  ftdi_context* probe = ftdi_new();
  if (probe == nullptr) {
    return;
  }
  ftdi_device_list* list = nullptr;
  if (ftdi_usb_find_all(probe, &list, d.vid, d.pid) > 0) {
    ftdi_device_list* at = list;
    for (uint32_t i = 0; at != nullptr && i < index; ++i) {
      at = at->next;
    }
    if (at != nullptr) {
      char s[64] = {0}, p[64] = {0};
      if (ftdi_usb_get_strings(probe, at->dev, nullptr, 0, p, sizeof p, s, sizeof s) >= 0) {
        if (serial != nullptr) std::memcpy(serial, s, sizeof s);
        if (description != nullptr) std::memcpy(description, p, sizeof p);
      }
    }
  }
  if (list != nullptr) {
    ftdi_list_free(&list);
  }
  ftdi_free(probe);
}

Status getDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id, uint32_t* locationId,
                           char* serial, char* description, Handle* handle) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  for (uint32_t* cell : {flags, type, id, locationId}) {
    if (cell != nullptr) {
      *cell = 0;
    }
  }
  if (id != nullptr) {
    *id = (static_cast<uint32_t>(d.vid) << 16) | d.pid;
  }
  if (serial != nullptr) {
    serial[0] = '\0';
  }
  if (description != nullptr) {
    description[0] = '\0';
  }
  if (handle != nullptr) {
    *handle = index == 0 ? d.handle : 0;
  }
  // The device's USB serial number and product text, which tell one
  // instrument from another.  Asked only while the device is not open here:
  // libftdi opens it for the question.
  if (d.ctx == nullptr && (serial != nullptr || description != nullptr)) {
    readDeviceStrings(d, index, serial, description);
  }
  return Ok;
}

Status open(int index, Handle* handle) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (handle != nullptr) {
    *handle = 0;
  }
  if (d.ctx != nullptr) {
    return DeviceNotOpened; // already open: one user at a time
  }
  ftdi_context* ctx = ftdi_new();
  if (ctx == nullptr) {
    return OtherError;
  }
  if (ftdi_usb_open_desc_index(ctx, d.vid, d.pid, nullptr, nullptr, static_cast<unsigned>(index)) < 0) {
    ftdi_free(ctx);
    return DeviceNotOpened;
  }
  ctx->usb_read_timeout = 100;
  ctx->usb_write_timeout = 2000;
  ftdi_tcioflush(ctx);
  d.ctx = ctx;
  d.handle = d.nextHandle++;
  d.queue.clear();
  d.failed = false;
  d.inTransfer = 32768;
  d.input = std::make_shared<WakeSignal>();
  d.readerStop.store(false);
  try {
    d.reader = std::thread(readerLoop, std::ref(d), ctx);
  } catch (...) {
    d.failed = true; // no reader: input calls report the device as failed
  }
  if (handle != nullptr) {
    *handle = d.handle;
  }
  return Ok;
}

Status setBaudRate(Handle h, uint32_t baud) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (!valid(d, h)) return InvalidHandle;
  return ftdi_set_baudrate(d.ctx, static_cast<int>(baud)) < 0 ? InvalidParameter : Ok;
}

Status setDataCharacteristics(Handle h, uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (!valid(d, h)) return InvalidHandle;
  if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4) {
    return InvalidParameter;
  }
  int rc = ftdi_set_line_property(d.ctx, wordLength == 7 ? BITS_7 : BITS_8, stopBits == 0 ? STOP_BIT_1 : STOP_BIT_2,
                                  static_cast<ftdi_parity_type>(parity));
  return rc < 0 ? IoError : Ok;
}

Status setFlowControl(Handle h, uint16_t mode, uint8_t xon, uint8_t xoff) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (!valid(d, h)) return InvalidHandle;
  int rc = mode == SIO_XON_XOFF_HS ? ftdi_setflowctrl_xonxoff(d.ctx, xon, xoff) : ftdi_setflowctrl(d.ctx, mode);
  return rc < 0 ? IoError : Ok;
}

Status setUsbParameters(Handle h, uint32_t inSize, uint32_t outSize) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (!valid(d, h)) return InvalidHandle;
  if (inSize == 0 || ftdi_write_data_set_chunksize(d.ctx, outSize) < 0) {
    return InvalidParameter;
  }
  d.inTransfer = inSize; // the reader's requests stay within it
  return Ok;
}

Status getStatus(Handle h, uint32_t* rxQueue, uint32_t* txQueue, uint32_t* events) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (txQueue != nullptr) *txQueue = 0;
  if (events != nullptr) *events = 0;
  if (rxQueue != nullptr) *rxQueue = 0;
  if (!valid(d, h)) return InvalidHandle;
  if (rxQueue != nullptr) *rxQueue = static_cast<uint32_t>(d.queue.size());
  return d.failed ? IoError : Ok;
}

Status read(Handle h, void* buffer, uint32_t count, uint32_t* bytesRead) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (bytesRead != nullptr) *bytesRead = 0;
  if (!valid(d, h)) return InvalidHandle;
  uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(count, d.queue.size()));
  std::copy_n(d.queue.begin(), n, static_cast<uint8_t*>(buffer));
  d.queue.erase(d.queue.begin(), d.queue.begin() + n);
  if (bytesRead != nullptr) *bytesRead = n;
  return d.failed && n == 0 ? IoError : Ok;
}

Status write(Handle h, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (!valid(d, h)) return InvalidHandle;
  if (count == 0) return Ok;
  int rc = ftdi_write_data(d.ctx, static_cast<const unsigned char*>(buffer), static_cast<int>(count));
  if (rc < 0) return IoError;
  if (bytesWritten != nullptr) *bytesWritten = static_cast<uint32_t>(rc);
  return Ok;
}

Status readEE(Handle h, uint32_t wordOffset, uint16_t* value) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (!valid(d, h)) return InvalidHandle;
  if (wordOffset >= static_cast<uint32_t>(kEepromWords)) return InvalidParameter;
  unsigned short word = 0;
  if (ftdi_read_eeprom_location(d.ctx, static_cast<int>(wordOffset), &word) < 0) return EepromReadFailed;
  if (value != nullptr) *value = word;
  return Ok;
}

Status writeEE(Handle h, uint32_t wordOffset, uint16_t value) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (!valid(d, h)) return InvalidHandle;
  if (wordOffset >= static_cast<uint32_t>(kEepromWords)) return InvalidParameter;
  // FTDI_DEVICE_OUT_REQTYPE spelt out: the macro ors two enumeration types.
  constexpr uint8_t kOutRequestType = static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                      static_cast<uint8_t>(LIBUSB_RECIPIENT_DEVICE) |
                                      static_cast<uint8_t>(LIBUSB_ENDPOINT_OUT);
  int rc = libusb_control_transfer(d.ctx->usb_dev, kOutRequestType, SIO_WRITE_EEPROM_REQUEST, value,
                                   static_cast<uint16_t>(wordOffset), nullptr, 0,
                                   static_cast<unsigned>(d.ctx->usb_write_timeout));
  return rc < 0 ? EepromWriteFailed : Ok;
}

Status close(Handle h) {
  Device& d = device();
  std::unique_lock<std::mutex> lk(d.m);
  if (!valid(d, h)) return InvalidHandle;
  // The handle is dead from here on; a waiter wakes and finds it so.  The
  // context stays until the reader has left its last request.
  d.handle = 0;
  d.input->signal();
  stopReader(d, lk);
  d.input.reset();
  ftdi_usb_close(d.ctx);
  ftdi_free(d.ctx);
  d.ctx = nullptr;
  d.queue.clear();
  d.failed = false;
  return Ok;
}

int64_t msLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max<int64_t>(0, left.count());
}

Status waitInput(Handle h, uint32_t timeoutMs, uint32_t* rxQueue) {
  Device& d = device();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (rxQueue != nullptr) *rxQueue = 0;
  for (;;) {
    std::shared_ptr<WakeSignal> input;
    {
      std::lock_guard<std::mutex> lk(d.m);
      if (!valid(d, h)) return InvalidHandle;
      if (!d.queue.empty()) {
        if (rxQueue != nullptr) *rxQueue = static_cast<uint32_t>(d.queue.size());
        return Ok;
      }
      // A failed device has no bytes to wait for: it sleeps out the time,
      // woken only by a close.
      input = d.input;
      input->clear();
    }
    FdWait r = pollWithWake(input->fd(), static_cast<int>(msLeft(deadline)));
    input.reset();
    if (r == FdWait::Ready) {
      continue; // bytes, a failure or a close: look again
    }
    if (r == FdWait::Wake) {
      threadTakeWake();
    }
    std::lock_guard<std::mutex> lk(d.m);
    if (!valid(d, h)) return InvalidHandle;
    if (rxQueue != nullptr) *rxQueue = static_cast<uint32_t>(d.queue.size());
    return d.failed && d.queue.empty() ? IoError : Ok;
  }
}

const Backend kLibftdi = {
    loadDriver, createDeviceInfoList, setVidPid, getDeviceInfoDetail, open, setBaudRate,
    setDataCharacteristics, setFlowControl, setUsbParameters, getStatus, read, write, readEE, writeEE, close,
    waitInput,
};

} // namespace

const Backend& libftdiBackend() { return kLibftdi; }

} // namespace plat::ftdi
