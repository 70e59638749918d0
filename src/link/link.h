// The instrument link: register packets, the D2XX (FTDI) and COM-port
// transports, the link record shared with the communication threads, the link
// indicator and the EEPROM user area.
//
// Threads: the GUI thread and one communication thread per family share the
// link record.  Every field that both touch is atomic; every transport call
// runs under LinkTransportMutex() (see link_transport.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// ---------------------------------------------------------------- packets
constexpr int kRegisterCount = 65537;
constexpr int kMaxPacketsPerWrite = 2048;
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

// The mutex that serialises every call on the link's transports (driver and
// serial port 224), open and close included.
std::recursive_mutex& LinkTransportMutex();

// ---------------------------------------------------------------- operations
// Sends registers first..first+count-1 (count < 0: first+|count|-1 down to
// first) in one write.  Pauses the communication thread for the write (25 ms
// settle).  GUI thread only.  Returns 0.
int Link_WriteRegisters(int64_t firstAddress, int64_t count, int64_t transport);
int Link_SendReadRequest(int64_t address, int64_t transport);
int Link_PollStatus(int64_t intervalMs, int64_t transport);

// D2XX link (signature analyser, power analyser).
int Link_OpenUsb(int64_t baudRate);
int Link_CloseUsb();
// Keeps image 246, menu items 225/226 and text 247 in step with LinkRunning.
int Link_UpdateIndicator();

// EEPROM user area (words 128..1023).
int Link_ReadEeprom();
int Link_SaveEepromFile(const std::string& fileName);
int Link_LoadEepromFile(const std::string& fileName);
