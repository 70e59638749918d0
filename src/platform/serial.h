// Serial ports ("COM<n>") over termios.
//
// "COM<n>" resolves to the device in the environment variable VELK_COM<n>
// when set (tests point it at a pseudo-terminal), otherwise to the n-th entry
// (1-based) of the sorted /dev/serial/by-id links, or of /dev/ttyUSB* and
// /dev/ttyACM* when that folder is missing.
//
// Ports are numbered objects.  Every call on one port runs under that port's
// mutex, so a close on one thread never pulls the descriptor from under a
// read on another; closing twice is harmless.  Waits (waitSerial, the wait
// inside readSerial) do not hold the mutex while they sleep, so a write or
// close from another thread is never held up by them.
//
// A device that is already open as one port cannot be opened as another (a
// trial open of every COM number never touches the link's port), and ports
// are opened exclusively, so another program cannot open them meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Device path behind "COM<n>" ("" when none).
std::string comPortDevice(int comNumber);
// Opens name ("COM7") raw, baud, 8N1, no handshake.  Returns n (or the new
// number for Any), 0 on failure.  An open port n is closed first.
int openSerialPort(int n, const std::string& name, int baud, int rxBufferSize, int txBufferSize);
// Why the last openSerialPort on the calling thread failed: the name, the
// device it resolved to and the cause ("COM3 (/dev/ttyUSB0): permission
// denied"); "" after a success.
std::string serialOpenFailure();
bool isSerialPort(int n);
void closeSerialPort(int n);
// Writes the whole block; returns bytes written, -1 on error (port gone).
int64_t writeSerial(int n, const void* data, std::size_t size);
// Bytes handed to every serial port so far, all ports together (a test
// waits on it to know when an instrument has everything that was sent).
uint64_t serialBytesWritten();
// Bytes waiting to be read; -1 when the port is gone (hung up / unplugged).
int64_t serialAvailable(int n);
// Reads up to size bytes, waiting at most timeoutMs for them all; returns the
// count read (may be short), -1 on error (port gone).  With timeoutMs <= 0 it
// is one non-blocking read: what waits (0 when nothing does), or -1 when the
// port is gone, so a reader need not count the bytes first.
int64_t readSerial(int n, void* data, std::size_t size, int timeoutMs);
// Waits until input is available or timeoutMs passes; true when input waits.
// On a worker thread (thread.h) this is also a safe point: a suspension asked
// for during the wait parks the thread at once, and a wake (wakeThread) ends
// the wait (false).
bool waitSerial(int n, int timeoutMs);
// Discards pending input.
void flushSerialInput(int n);

} // namespace plat
