// The one frame finder of the serial families: finds fixed-length frames in
// a byte stream and re-synchronises after damage.
//
// Each family gives its frame length and a check (header rule and checksum).
// After a bad frame the finder slides one byte at a time and trusts a new
// alignment only when two frames in a row check good, so one lost or extra
// byte costs a frame or two instead of every later frame.  Every dropped
// frame is counted in RxErrorCount.  Pure apart from that counter: no I/O,
// no other globals; one finder belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FrameFormat {
  std::size_t length;                // bytes per frame
  bool (*check)(const uint8_t* frame); // header rule and checksum of one frame
};

struct FrameFinder {
  std::vector<uint8_t> Bytes; // received, not yet taken
  std::size_t Start = 0;      // first unread byte in Bytes
  int Hunting = 0;            // 1 after a bad frame until re-aligned
};

void Link_FinderReset(FrameFinder& finder);
// Adds received bytes.  A stream that never aligns keeps only its newest
// 64 KiB.
void Link_FinderAppend(FrameFinder& finder, const uint8_t* data, std::size_t size);
// 1: a good frame starts at *frame (valid until the next append or reset);
// 0: more bytes needed; -1: a bad frame was dropped (once per loss of
// alignment).
int Link_FinderNext(FrameFinder& finder, const FrameFormat& format, const uint8_t** frame);
