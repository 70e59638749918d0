// Opening the serial families' link, port 224.
#include "app/messages/messages.h"
#include "link/link.h"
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
  return true;
}
