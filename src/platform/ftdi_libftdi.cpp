// The FTDI driver interface over libftdi1 (with libusb-1.0 underneath).
//
// Only the first 0403:6015 device is driven.  libftdi has no receive-queue
// count, so the backend keeps a software queue: a status call drains what the
// chip has sent into it and reports its length, and a read takes from it.
// EEPROM words are read with ftdi_read_eeprom_location and written with a raw
// vendor control transfer, because libftdi refuses single-word writes on the
// FT-X chips.
#include "platform/ftdi.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace plat::ftdi {
namespace {

constexpr std::size_t kMaxQueued = 4u << 20; // drop beyond this rather than grow without end

// The one open device: touched under its mutex by whichever thread calls.
struct Device {
  std::mutex m;
  ftdi_context* ctx = nullptr;
  Handle handle = 0;
  Handle nextHandle = 1;
  uint16_t vid = kVendorId, pid = kProductId;
  std::deque<uint8_t> queue;
};

Device& device() {
  static Device* d = new Device; // leaked: a link may still run at exit
  return *d;
}

bool valid(Device& d, Handle h) { return d.ctx != nullptr && h != 0 && h == d.handle; }

// Moves what the chip has sent into the software queue; false on an I/O error.
bool drain(Device& d) {
  unsigned char buf[4096];
  for (int rounds = 0; rounds < 64; ++rounds) {
    int got = ftdi_read_data(d.ctx, buf, sizeof buf);
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    if (d.queue.size() + static_cast<std::size_t>(got) <= kMaxQueued) {
      d.queue.insert(d.queue.end(), buf, buf + got);
    }
  }
  return true;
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
  if (ftdi_read_data_set_chunksize(d.ctx, inSize) < 0 || ftdi_write_data_set_chunksize(d.ctx, outSize) < 0) {
    return IoError;
  }
  return Ok;
}

Status getStatus(Handle h, uint32_t* rxQueue, uint32_t* txQueue, uint32_t* events) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (txQueue != nullptr) *txQueue = 0;
  if (events != nullptr) *events = 0;
  if (rxQueue != nullptr) *rxQueue = 0;
  if (!valid(d, h)) return InvalidHandle;
  bool ok = drain(d);
  if (rxQueue != nullptr) *rxQueue = static_cast<uint32_t>(d.queue.size());
  return ok ? Ok : IoError;
}

Status read(Handle h, void* buffer, uint32_t count, uint32_t* bytesRead) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (bytesRead != nullptr) *bytesRead = 0;
  if (!valid(d, h)) return InvalidHandle;
  bool ok = true;
  if (d.queue.size() < count) {
    ok = drain(d);
  }
  uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(count, d.queue.size()));
  std::copy_n(d.queue.begin(), n, static_cast<uint8_t*>(buffer));
  d.queue.erase(d.queue.begin(), d.queue.begin() + n);
  if (bytesRead != nullptr) *bytesRead = n;
  return ok || n > 0 ? Ok : IoError;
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
  int rc = libusb_control_transfer(d.ctx->usb_dev, FTDI_DEVICE_OUT_REQTYPE, SIO_WRITE_EEPROM_REQUEST, value,
                                   static_cast<uint16_t>(wordOffset), nullptr, 0,
                                   static_cast<unsigned>(d.ctx->usb_write_timeout));
  return rc < 0 ? EepromWriteFailed : Ok;
}

Status close(Handle h) {
  Device& d = device();
  std::lock_guard<std::mutex> lk(d.m);
  if (!valid(d, h)) return InvalidHandle;
  ftdi_usb_close(d.ctx);
  ftdi_free(d.ctx);
  d.ctx = nullptr;
  d.handle = 0;
  d.queue.clear();
  return Ok;
}

const Backend kLibftdi = {
    loadDriver, createDeviceInfoList, setVidPid, getDeviceInfoDetail, open, setBaudRate,
    setDataCharacteristics, setFlowControl, setUsbParameters, getStatus, read, write, readEE, writeEE, close,
};

} // namespace

const Backend& libftdiBackend() { return kLibftdi; }

} // namespace plat::ftdi
