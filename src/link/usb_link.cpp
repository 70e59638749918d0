// The D2XX link of the signature analyser and the power analyser: opening
// the first 0403:6015 device and closing it.  Driver calls run under the
// transport mutex; messages are shown after it is released, so a message box
// never holds up the communication thread.
#include "link/link.h"

#include "app/messages/messages.h"
#include "platform/clock.h"
#include "platform/ftdi.h"

#include <chrono>
#include <thread>

namespace {

const char* const kMsgNoDriver = "Error #0005 FTD2XX.DLL failed to open.";
const char* const kMsgNoUsb =
    "Info #0004 No USB. USB instrument port not detected, please check USB connection and/or powersupply for "
    "instrument.";
const char* const kMsgNotRunning = "Info #0006 Comms Not running..";

enum class OpenResult { Opened, NoDriver, NoDevice };

// Closes waiting for the transport mutex (any thread).
std::atomic<int> g_closesWaiting{0};
constexpr int kLetCloseInMaxMs = 200;

OpenResult openDevice(uint32_t baudRate) {
  namespace ftdi = plat::ftdi;
  std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
  const ftdi::Backend& drv = ftdi::backend();
  if (!drv.load()) {
    LinkRunning.store(0);
    return OpenResult::NoDriver;
  }
  if (FtdiHandle.load() != 0) {
    return OpenResult::NoDevice; // already open: keep the live handle
  }
  uint32_t count = 0, flags = 0, type = 0, id = 0, location = 0;
  char serial[64] = {0}, description[64] = {0};
  ftdi::Handle detailHandle = 0;
  drv.createDeviceInfoList(&count);
  drv.setVidPid(ftdi::kVendorId, ftdi::kProductId);
  drv.createDeviceInfoList(&count);
  drv.getDeviceInfoDetail(0, &flags, &type, &id, &location, serial, description, &detailHandle);

  ftdi::Handle handle = 0;
  if (drv.open(0, &handle) != ftdi::Ok || handle == 0) {
    return OpenResult::NoDevice;
  }
  FtdiHandle.store(handle);
  serial[sizeof serial - 1] = description[sizeof description - 1] = '\0';
  if (serial[0] != '\0') {
    Link_SetInstrumentIdentity(std::string("USB serial number ") + serial, true);
  } else if (description[0] != '\0') {
    Link_SetInstrumentIdentity(std::string("USB product ") + description, false);
  } else {
    Link_SetInstrumentIdentity(kUsbWithoutStrings, false);
  }
  // Configuration failures are not acted on: the instrument's silence is
  // caught by the family's receive watchdog.
  drv.setBaudRate(handle, baudRate);
  drv.setDataCharacteristics(handle, 8, 0, 0);
  drv.setFlowControl(handle, 0, 0, 0);
  drv.setUsbParameters(handle, 32768, 32768);
  LinkRunning.store(1);
  LastRxTime.store(plat::msNow());
  return OpenResult::Opened;
}

} // namespace

bool Link_OpenUsb(int64_t baudRate) {
  switch (openDevice(static_cast<uint32_t>(baudRate))) {
  case OpenResult::NoDriver:
    ShowMessage(kMsgNoDriver);
    return false;
  case OpenResult::NoDevice:
    ShowMessage(kMsgNoUsb);
    return false;
  case OpenResult::Opened:
    break;
  }
  Link_WakeCommThread();
  return true;
}

bool Link_LetPendingCloseIn() {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLetCloseInMaxMs);
  while (g_closesWaiting.load() > 0) {
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

bool Link_CloseUsbIf(const std::function<bool()>& stillWanted) {
  g_closesWaiting.fetch_add(1);
  std::unique_lock<std::recursive_mutex> lk(LinkTransportMutex());
  g_closesWaiting.fetch_sub(1);
  if (LinkRunning.load() != 1 || (stillWanted && !stillWanted())) {
    return false;
  }
  int64_t handle = FtdiHandle.exchange(0);
  if (handle != 0) {
    plat::ftdi::backend().close(handle);
  }
  LinkRunning.store(0);
  return true;
}

int Link_CloseUsb() {
  if (!Link_CloseUsbIf(nullptr)) {
    ShowMessage(kMsgNotRunning);
  }
  return 0;
}
