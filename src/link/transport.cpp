// The two transports that carry register packets: the D2XX device opened by
// Link_OpenUsb and serial port 224, which the serial families open.  Every
// call runs under the link's transport mutex, so a close on another thread
// never pulls the handle from under a write.
#include "link/link.h"

#include "platform/clock.h"
#include "platform/ftdi.h"
#include "platform/serial.h"
#include "platform/thread.h"

#include <algorithm>
#include <limits>

int64_t Link_TransportWrite(const uint8_t* data, std::size_t size, int64_t transport) {
  std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
  if (transport == kTransportD2xx) {
    int64_t handle = FtdiHandle.load();
    if (handle == 0 || size > std::numeric_limits<uint32_t>::max()) {
      return -1;
    }
    uint32_t written = 0;
    plat::ftdi::Status st = plat::ftdi::backend().write(handle, data, static_cast<uint32_t>(size), &written);
    return st == plat::ftdi::Ok ? static_cast<int64_t>(written) : -1;
  }
  if (size == 0) {
    return plat::isSerialPort(kSerialLinkPort) ? 0 : -1;
  }
  return plat::writeSerial(kSerialLinkPort, data, size);
}

int Link_FtGetStatus(uint32_t* rxQueue, uint32_t* txQueue, uint32_t* eventStatus) {
  std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
  uint32_t rx = 0, tx = 0, ev = 0;
  int64_t handle = FtdiHandle.load();
  plat::ftdi::Status st = handle == 0 ? plat::ftdi::InvalidHandle : plat::ftdi::backend().getStatus(handle, &rx, &tx, &ev);
  if (st != plat::ftdi::Ok) {
    rx = tx = ev = 0;
  }
  if (rxQueue != nullptr) *rxQueue = rx;
  if (txQueue != nullptr) *txQueue = tx;
  if (eventStatus != nullptr) *eventStatus = ev;
  return st;
}

int Link_FtRead(void* buffer, uint32_t count, uint32_t* bytesRead) {
  std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
  uint32_t got = 0;
  int64_t handle = FtdiHandle.load();
  plat::ftdi::Status st =
      handle == 0 || buffer == nullptr ? plat::ftdi::InvalidHandle : plat::ftdi::backend().read(handle, buffer, count, &got);
  if (bytesRead != nullptr) *bytesRead = st == plat::ftdi::Ok ? got : 0;
  return st;
}

int64_t Link_FtWaitInput(int64_t deadlineMs) {
  const int64_t left = std::clamp<int64_t>(deadlineMs - plat::msNow(), 0, std::numeric_limits<int32_t>::max());
  // The handle is taken without the transport mutex: the wait must not hold
  // up a write or a close.  A close meanwhile ends the backend's wait at once.
  const int64_t handle = FtdiHandle.load();
  if (handle == 0) {
    plat::threadWaitWake(static_cast<int>(left));
    return -1;
  }
  uint32_t queued = 0;
  plat::ftdi::Status st = plat::ftdi::backend().waitInput(handle, static_cast<uint32_t>(left), &queued);
  if (st == plat::ftdi::InvalidHandle && FtdiHandle.load() == handle) {
    // The driver no longer knows a handle the link still holds: wait here,
    // so that the caller's loop does not spin until the link is closed.
    plat::threadWaitWake(static_cast<int>(std::clamp<int64_t>(deadlineMs - plat::msNow(), 0, left)));
  }
  return st == plat::ftdi::Ok ? static_cast<int64_t>(queued) : -1;
}

void Link_WakeCommThread() {
  int thread = CommThreadHandle.load();
  if (thread != 0) {
    plat::wakeThread(thread);
  }
}
