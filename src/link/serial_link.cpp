// Opening the serial families' link, port 224.
#include <mutex>

#include "app/app.h"
#include "app/messages/messages.h"
#include "link/link.h"
#include "link/serial_loop.h"
#include "platform/clock.h"
#include "platform/serial.h"

bool Link_OpenSerialLink(int64_t comNumber, int baud, int bufferSize) {
  const std::string name = "COM" + std::to_string(comNumber);
  if (plat::openSerialPort(kSerialLinkPort, name, baud, bufferSize, bufferSize) == 0) {
    // The user's message names neither port nor device: the log does.
    WriteLog("Serial link did not open: " + plat::serialOpenFailure());
    return false;
  }
  // Bytes that waited in the OS buffer belong to no frame we asked for.
  plat::flushSerialInput(kSerialLinkPort);
  Link_SetInstrumentIdentity(activeinstrument + " on " + name, false);
  SerialLinkGeneration.fetch_add(1);
  return true;
}

bool Link_ConnectSerial(const SerialLoop& loop, int64_t comNumber) {
  std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
  if (!Link_OpenSerialLink(comNumber, loop.baud, loop.bufferSize)) {
    return false;
  }
  LastRxTime.store(plat::msNow());
  LinkRunning.store(1);
  return true;
}
