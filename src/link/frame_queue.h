// The frame queue between a serial family's communication thread and its
// per-pass handler: a bounded single-producer / single-consumer ring of whole
// frame records.
//
// The communication thread (the one producer) hands over every good frame in
// the order it was found; the GUI thread (the one consumer) takes the oldest
// one per pass of its handler.  An entry is published only once its record is
// filled (the write index is released after the copy), so the consumer never
// sees half a frame, and a damaged frame on the line never withdraws a good
// one already queued.  When the ring is full the new frame is dropped and
// counted in Overflows (the handler is far behind: the GUI thread was held up
// for Capacity frame periods).
//
// Link_HandOverFrame / Link_TakeFrame add the link record's side of the
// hand-over: LastRxTime and FrameValid (1 while frames wait), and another
// pass of the main loop requested while frames are still waiting.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "link/link.h"
#include "platform/clock.h"

template <typename Record, std::size_t Capacity>
struct FrameQueue {
  static_assert(Capacity > 0, "a frame queue holds at least one frame");
  std::array<Record, Capacity> Slots{};
  std::atomic<uint64_t> Written{0};   // frames published; producer writes
  std::atomic<uint64_t> Taken{0};     // frames taken; consumer writes
  std::atomic<uint64_t> Overflows{0}; // frames dropped because the ring was full
};

// ---------------------------------------------------------------- the ring
// Sequentially consistent throughout: the hand-over below pairs the indexes
// with FrameValid, and these rates make the cost of no interest.

// Producer: copies the record into the next slot and publishes it; false (and
// Overflows + 1) when the ring is full.
template <typename Record, std::size_t Capacity>
bool Link_QueuePush(FrameQueue<Record, Capacity>& q, const Record& record) {
  const uint64_t written = q.Written.load();
  if (written - q.Taken.load() >= Capacity) {
    q.Overflows.fetch_add(1);
    return false;
  }
  q.Slots[written % Capacity] = record;
  q.Written.store(written + 1);
  return true;
}

// Consumer: copies the oldest waiting record into out and frees its slot;
// false when none waits.
template <typename Record, std::size_t Capacity>
bool Link_QueuePop(FrameQueue<Record, Capacity>& q, Record& out) {
  const uint64_t taken = q.Taken.load();
  if (q.Written.load() == taken) {
    return false;
  }
  out = q.Slots[taken % Capacity];
  q.Taken.store(taken + 1);
  return true;
}

// Frames waiting (any thread; a snapshot).
template <typename Record, std::size_t Capacity>
std::size_t Link_QueueWaiting(const FrameQueue<Record, Capacity>& q) {
  const uint64_t taken = q.Taken.load();
  return static_cast<std::size_t>(q.Written.load() - taken);
}

// Consumer: drops every waiting frame.
template <typename Record, std::size_t Capacity>
void Link_QueueClear(FrameQueue<Record, Capacity>& q) {
  q.Taken.store(q.Written.load());
}

// ---------------------------------------------------------------- hand-over
// Asks the main loop for another pass at once (frames still wait).
void Link_RequestFramePass();

// Communication thread: queues a good frame, then LastRxTime = now and
// FrameValid = 1 (also when the ring was full: the line is alive all the
// same).  The caller wakes the main loop (plat::wake) once after a read's
// frames.  false when the frame was dropped.
template <typename Record, std::size_t Capacity>
bool Link_HandOverFrame(FrameQueue<Record, Capacity>& q, const Record& record) {
  const bool queued = Link_QueuePush(q, record);
  LastRxTime.store(plat::msNow());
  FrameValid.store(1);
  return queued;
}

// GUI thread: Link_TakeFrame, then use(record) with the frame taken; false
// (use not called) when none waited.
template <typename Record, std::size_t Capacity, typename Use>
bool Link_TakeFrameInto(FrameQueue<Record, Capacity>& q, Use use) {
  Record record;
  if (!Link_TakeFrame(q, record)) {
    return false;
  }
  use(record);
  return true;
}

// GUI thread: drops every waiting frame; FrameValid = 0.
template <typename Record, std::size_t Capacity>
void Link_DropWaitingFrames(FrameQueue<Record, Capacity>& q) {
  Link_QueueClear(q);
  FrameValid.store(0);
}

// GUI thread: takes the oldest waiting frame; a handler takes one per pass.
// FrameValid stays 1 while frames wait, and another pass of the main loop is
// requested at once for them (RequestPassAt).
template <typename Record, std::size_t Capacity>
bool Link_TakeFrame(FrameQueue<Record, Capacity>& q, Record& out) {
  const bool took = Link_QueuePop(q, out);
  if (Link_QueueWaiting(q) == 0) {
    FrameValid.store(0);
    // A frame queued between the look and the store: its FrameValid = 1 may
    // have come first, so raise the flag again.
    if (Link_QueueWaiting(q) == 0) {
      return took;
    }
    FrameValid.store(1);
  }
  Link_RequestFramePass();
  return took;
}
