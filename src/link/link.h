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
#include <optional>
#include <string>

#include "link/cal_mirror.h"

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
// For loops that take the transport mutex once a step (the EEPROM transfers):
// waits, briefly, while a Link_CloseUsb on another thread waits for the
// mutex, so that a close lands between two steps rather than after the whole
// loop.  Call it before taking the mutex.  False when the close did not get
// in within 200 ms (the caller holds the mutex after all): stop calling it
// for the rest of the loop.
bool Link_LetPendingCloseIn();

// ---------------------------------------------------------------- operations
// Messages: the link calls below show their numbered messages only after
// letting go of the transport mutex and after resuming any thread they
// paused, so a box never holds up the communication thread, and a message
// raised on a communication thread (shown by the GUI thread, only that thread
// waiting for it) never holds up the GUI thread.  Families keep to the same
// rule: no ShowMessage inside a lock of LinkTransportMutex() or between a
// suspendThread and its resumeThread.

// Sends registers first..first+count-1 (count < 0: first+|count|-1 down to
// first) in one write.  Pauses the communication thread for the write (25 ms
// settle).  GUI thread only.  True when every packet went out on an open
// link; false when the link is closed, the transport write failed or was
// short, or the run was refused (more than 2048 registers or reaching
// outside RegisterImage: nothing is sent).
bool Link_WriteRegisters(int64_t firstAddress, int64_t count, int64_t transport);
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

// D2XX link (signature analyser, power analyser).  Link_OpenUsb is true when
// this call opened the device (a second open while the link is open shows
// Info #0004 and is false, the link staying open); it wakes the
// communication thread, so that a thread waiting in Link_FtWaitInput with the
// link closed starts reading at once.
bool Link_OpenUsb(int64_t baudRate);
// Who is on the link opened last, so that a calibration marker written for
// one instrument is not applied to another: "USB serial number <n>" for an
// FTDI device that gives one (this tells instruments apart), "USB product
// <text>" for one that gives only its product text (every unit of a model
// gives the same), "<model> on COM<n>" for the serial families and
// kUsbWithoutStrings for a device that says neither (these do not tell
// instruments apart); empty before any link opened.  Written when a link
// opens (GUI thread), read by any thread.  The connection number counts
// the links opened (each setting of the identity).
inline constexpr const char* kUsbWithoutStrings = "the USB device without serial number or product text";
std::string Link_InstrumentIdentity();
bool Link_InstrumentTellsApart();
void Link_SetInstrumentIdentity(const std::string& identity, bool tellsApart);
uint64_t Link_ConnectionNumber();
int Link_CloseUsb();
// Closes the D2XX link when it is open and stillWanted (asked under the
// transport mutex, so that the test and the close see the same link; empty:
// always) agrees; never shows a message.  True when it closed it.  For a
// close on a communication thread (a receive watchdog), which must not wait
// for a message box.  Like Link_CloseUsb it goes before the next word of an
// EEPROM transfer running on another thread.
bool Link_CloseUsbIf(const std::function<bool()>& stillWanted);
// Keeps image 246, menu items 225/226 and text 247 in step with LinkRunning.
int Link_UpdateIndicator();

// Driver calls of the D2XX families' frame readers, on FtdiHandle under the
// transport mutex.  Return the driver status (0 ok); with no open device they
// return a failure and leave 0 in every cell.
int Link_FtGetStatus(uint32_t* rxQueue, uint32_t* txQueue, uint32_t* eventStatus);
int Link_FtRead(void* buffer, uint32_t count, uint32_t* bytesRead);

// The input wait of an FTDI communication thread: sleeps until received
// bytes are queued, the millisecond clock (platform/clock.h) reaches
// deadlineMs, the link is closed, or the thread is asked to pause (it parks
// here, then the wait returns) or is woken (Link_WakeCommThread).  Returns
// the bytes queued (read them all before waiting again), 0 when the time ran
// out or the thread was woken, -1 when no device is open (after sleeping to
// the deadline, so that a thread whose link is closed parks here) or the
// device has failed (likewise after the time is out; the receive watchdog
// then closes the link).  The transport mutex is not held while it sleeps.
// A thread's pass:
//
//   while (CommThreadQuit.load() == 0) {
//     plat::threadSafePoint();
//     Link_PollStatus(250, kTransportD2xx);       // when the family polls
//     <read every complete frame that is queued (Link_FtGetStatus, Link_FtRead)>
//     <then the watchdog, as of the time before that read: close the link after 2000 ms without a good frame>
//     int64_t next = std::min(LastPollTime.load() + 250, LastRxTime.load() + 2001);
//     Link_FtWaitInput(LinkRunning.load() == 1 ? next : plat::msNow() + 1000);
//   }
int64_t Link_FtWaitInput(int64_t deadlineMs);
// Ends the communication thread's input wait at once (after the family has
// set CommThreadQuit, or changed what the thread should do).  Any thread.
void Link_WakeCommThread();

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

// EEPROM user area (words 128..1023).  GUI thread.  Each word is read or
// written under the transport mutex on its own; the communication thread is
// not paused, and a close on it (its watchdog) only makes the next words fail.
int Link_ReadEeprom();
// Copies the user area's text into fileName by the calibration mirror rule
// (link/cal_mirror.h) and the family's `rule` (its check of the text; none:
// every whole copy counts as valid): what was done, and where the
// calibration in force is.  With no link nothing is done or shown.
CalTaken Link_SaveEepromFile(const std::string& fileName, CalCopyRule rule = {});
// Stores a calibration: the marker's entry first (the bytes a read of the
// area will give back), then `text` written as rule.fileName (keeping its
// backup), then all 896 words written (the text's first 1792 bytes, low
// byte first, 0 past its end) and all read back.  A verified store removes
// its entry; one that is cut short or reads back differently leaves it and
// shows Error #0067.  With no link, the file alone is written.
enum class EepromSave {
  SavedOnly,  // no link: the file written, nothing stored
  NotWritten, // the marker, the file or its backup (`unwritable`) could not be written, or the file could
              // not be read: nothing changed or sent, nothing shown (the caller says so)
  Failed,     // the store did not verify (a numbered message said so)
  Stored,     // verified
};
EepromSave Link_LoadEepromFile(const CalCopyRule& rule, std::string_view text, std::string& unwritable);
