// The one communication-thread loop of the serial families (curve tracer,
// picoammeter, voltage reference) on port 224.
//
// Each family gives its loop: the frame format the finder looks for, its
// hand-over of one good frame (decode it and queue it for the GUI), its
// status poll and receive watchdog periods, and what else it does when the
// thread itself closes the link.  The loop:
//  - parks while the link is closed (until woken: a connect, a pause, a quit);
//  - while it is open: one CommTick step, the status poll when it is due,
//    then reads everything waiting on the port and hands over every good
//    frame found in it, in order, waking the main loop once; on a fast
//    stream (frames less than 90 ms apart) it then lets the line gather for
//    80 ms (a wake ends that early), so that the stream is taken a few frames
//    at a time, except on a line that brought 1 KiB or more in one wake
//    within the last second, and never while the family awaits the
//    instrument's replies (a sweep, a calibration transfer): then every frame
//    is handed over on the wake that reads it; only then the watchdog, as
//    of that read (a thread held off past its time takes what came meanwhile);
//  - waits on the port until input arrives or its next deadline (the poll,
//    the watchdog), never longer than the poll period (or `waitMs` when the
//    family neither polls nor watches).
// A read that finds the port gone, and a watchdog that runs out, close the
// link under the transport mutex.  The bytes of an earlier link never join
// the frames of a new one: every open of port 224 starts a new stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "link/frame_finder.h"

struct SerialLoop {
  int baud;                               // port 224's speed (8N1, no handshake)
  int bufferSize;                         // its receive and transmit buffers
  FrameFormat format;                     // the family's frames
  void (*handOver)(const uint8_t* frame); // decodes and queues one good frame
  int64_t pollIntervalMs = 0;             // status poll period; 0: no poll
  int64_t watchdogMs = 0;                 // no good frame for this long closes the link; 0: none
  int waitMs = 1000;                      // longest park, and longest wait with nothing due
  const char* portGoneLog = nullptr;      // logged when the port vanishes; nullptr: nothing
  // Called under the transport mutex just before the thread closes the link
  // (watchdog or vanished port); nullptr: nothing more to do.
  void (*linkLost)() = nullptr;
  // Asked on the communication thread before it lets the line gather: true
  // while the program waits on the instrument's replies, so that each frame
  // is handed over at once.  It reads only what the family publishes for
  // this thread (atomics).  nullptr: the family never waits so.
  bool (*awaitingReply)() = nullptr;
};

// What the loop knows after one wake's read.
struct SerialWakeRead {
  bool handed = false;        // the read handed at least one good frame over
  int64_t sinceFramesMs = 0;  // since the last earlier read that found frames
  int64_t sinceFullMs = 0;    // since a read last took a batch's worth (1 KiB) or more
};
// Whether the loop lets the line gather after such a read: only after frames
// on a fast stream (the earlier ones less than 90 ms before), not within a
// second of a full batch, not with the gathering turned off, and never while
// loop.awaitingReply() says the program waits on the instrument.  Comm
// thread (tests: any thread).
bool Link_SerialGathers(const SerialLoop& loop, const SerialWakeRead& read);

// Raised at every open of port 224 (Link_OpenSerialLink), so that a reader
// drops the bytes of an earlier link.
extern std::atomic<uint64_t> SerialLinkGeneration;

// The thread's body: runs until CommThreadQuit is set.
void Link_RunSerialLoop(const SerialLoop& loop);
// One wake's read: everything waiting on port 224 into rx and every good
// frame found in it handed over; the main loop woken once when any was.
// With the port gone: the link closed (see above).  Comm thread only.
int Link_SerialReadFrames(const SerialLoop& loop, FrameFinder& rx);
// GUI thread: publishes whether the program waits on the instrument for a
// family's awaitingReply (which reads `published` back) and, when the wait
// begins, calls `wake` (the family's comm-thread wake), so that a gathering
// pause under way ends at once.
void Link_PublishAwaitingReply(std::atomic<bool>& published, bool waits, void (*wake)());
// Tests that feed an instrument frame by frame, answering each frame taken,
// turn the gathering off (0); -1 restores it.
void Link_SetSerialGatherMsForTest(int ms);
// Tests: called on the communication thread after every read that handed
// frames over, with the loop's decision (true: it lets the line gather
// before it waits on the port again); nullptr: none.
void Link_SetSerialGatherObserverForTest(void (*observer)(bool gathers));
// Closes a link that had no good frame for more than watchdogMs before
// `asOf`, the time the port was last read, without a message and without
// writing registers (nothing with watchdogMs 0).  Comm thread only.
int Link_SerialWatchdog(const SerialLoop& loop, int64_t asOf);

// GUI thread: opens port 224 on "COM<comNumber>" at the loop's speed and
// buffers (Link_OpenSerialLink, under the transport mutex) and, when it
// opened, marks the link up: LastRxTime = now, LinkRunning = 1.  True when it
// opened.
bool Link_ConnectSerial(const SerialLoop& loop, int64_t comNumber);

// A family's hand-over made of its decoder and its publisher:
// Decode(frame, record) fills the record, Publish(record) queues it.
template <typename Record, auto Decode, auto Publish>
void Link_HandOverDecoded(const uint8_t* frame) {
  Record record;
  Decode(frame, record);
  Publish(record);
}

// The next frame in rx, given to decode(bytes, out) to fill the family's
// record; returns as Link_FinderNext (out is filled only on 1).
template <typename Record, typename Decode>
int Link_FinderNextRecord(FrameFinder& rx, const FrameFormat& format, Record& out, Decode decode) {
  const uint8_t* frame = nullptr;
  const int r = Link_FinderNext(rx, format, &frame);
  if (r > 0) {
    decode(frame, out);
  }
  return r;
}
