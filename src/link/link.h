// The instrument link: register packets, the D2XX (FTDI) and COM-port
// transports, the link record shared with the communication threads, the link
// indicator and the EEPROM user area.
//
// Threads: the GUI thread and one communication thread per family share the
// link record.  Every field that both touch is atomic; every transport call
// runs under LinkTransportMutex() (see transport.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// ---------------------------------------------------------------- packets
constexpr int kRegisterCount = 65537;
constexpr int kMaxPacketsPerWrite = 2048;
constexpr int kPacketBytes = 8;
constexpr int kSerialLinkPort = 224; // COM-port link object of the serial families
constexpr int kTransportD2xx = 0;
constexpr int kTransportSerial = 1;

// Register values the families fill and Link_WriteRegisters sends (GUI thread).
extern int64_t RegisterImage[kRegisterCount];

// Builds one 8-byte packet (write: bit 7 of byte 0 set; read request: value 0).
void BuildRegisterPacket(uint8_t out[8], int64_t address, int64_t value, bool write);

// ---------------------------------------------------------------- link record
extern std::atomic<int> LinkRunning;          // 1 while a link is open
extern std::atomic<int> CommThreadHandle;     // platform thread handle, 0 none
extern std::atomic<int> CommThreadQuit;       // the thread runs while 0
extern std::atomic<int> CommTick;             // 0..249, one step per thread pass
extern std::atomic<int64_t> LastPollTime;     // monotonic ms of the last poll
extern std::atomic<int64_t> LastRxTime;       // monotonic ms of the last good frame / open
extern std::atomic<int> FrameValid;           // 1 = a good frame waits for the GUI
extern std::atomic<int64_t> FrameCount;       // frames taken by the GUI-side handler
extern std::atomic<int> RxResync;             // extra bytes the next frame read takes
extern std::atomic<int64_t> RxErrorCount;     // frames rejected for a bad checksum
extern int LinkIndicatorState;                // GUI thread; 1 at start, 99 forces a redraw
// The open D2XX device (0 none).  Written under LinkTransportMutex() by
// Link_OpenUsb / Link_CloseUsb; atomic so that anyone may look at it.
extern std::atomic<int64_t> FtdiHandle;

// One step of CommTick (0..249, 250 wraps to 0); returns the new value.
// Called once per pass by the running communication thread.
int Link_AdvanceCommTick();

// The mutex that serialises every call on the link's transports (driver and
// serial port 224), open and close included.
std::recursive_mutex& LinkTransportMutex();

// ---------------------------------------------------------------- operations
// Sends registers first..first+count-1 (count < 0: first+|count|-1 down to
// first) in one write.  Pauses the communication thread for the write (25 ms
// settle).  GUI thread only.  Returns 0.  A run of more than 2048 registers
// or one reaching outside RegisterImage is refused: nothing is sent.
int Link_WriteRegisters(int64_t firstAddress, int64_t count, int64_t transport);
int Link_SendReadRequest(int64_t address, int64_t transport);
int Link_PollStatus(int64_t intervalMs, int64_t transport);

// Writes a block on the chosen transport (0: FtdiHandle, else serial port
// 224) under the transport mutex; returns bytes written, -1 on failure.
int64_t Link_TransportWrite(const uint8_t* data, std::size_t size, int64_t transport);

// Test seam: called inside Link_WriteRegisters while the communication
// thread is held (phase 0 after the suspension, 1 before the resume).
void Link_SetPauseHookForTest(std::function<void(int phase)> hook);

// COM-port link (curve tracer, picoammeter, voltage reference): opens serial
// port 224 on "COM<comNumber>" (8N1, no handshake, both buffers bufferSize)
// and discards input that waited before.  A failed open is logged with the
// device the name resolved to and the cause; the family shows its numbered
// message.  Caller holds LinkTransportMutex().
bool Link_OpenSerialLink(int64_t comNumber, int baud, int bufferSize);

// D2XX link (signature analyser, power analyser).
int Link_OpenUsb(int64_t baudRate);
int Link_CloseUsb();
// Keeps image 246, menu items 225/226 and text 247 in step with LinkRunning.
int Link_UpdateIndicator();

// Driver calls of the D2XX families' frame readers, on FtdiHandle under the
// transport mutex.  Return the driver status (0 ok); with no open device they
// return a failure and leave 0 in every cell.
int Link_FtGetStatus(uint32_t* rxQueue, uint32_t* txQueue, uint32_t* eventStatus);
int Link_FtRead(void* buffer, uint32_t count, uint32_t* bytesRead);

// ---------------------------------------------------------------- EEPROM
constexpr int kEepromUserFirstWord = 128;
constexpr int kEepromUserLastWord = 1023;
constexpr int kEepromUserBytes = 1792;

// Words 0..128 of the device EEPROM as last read by Link_ReadEeprom (GUI thread).
extern int16_t EepromWords[65536];

// The manufacturer (14 characters, words 81..94) and product (25 characters,
// words 95..119) texts, one character per word; a word outside 33..125 reads
// as a blank.
struct UsbDescriptorText {
  std::string manufacturer;
  std::string product;
};
UsbDescriptorText DecodeUsbDescriptorText(const int16_t* words); // words[0..119]
UsbDescriptorText ReadUsbDescriptorText();                       // from EepromWords

// EEPROM user area (words 128..1023).  GUI thread.
int Link_ReadEeprom();
int Link_SaveEepromFile(const std::string& fileName);
int Link_LoadEepromFile(const std::string& fileName);
