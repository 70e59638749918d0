// The one frame finder of the serial families: finds fixed-length frames in
// a byte stream and re-synchronises after damage.
//
// Each family gives its frame format: the frame length, a check (header rule
// and checksum) and how many good frames in a row a new alignment needs.
//  - While aligned, each frame needs only its own check.
//  - After a bad frame the finder slides one byte at a time.  A position at
//    the alignment that held before the damage is trusted on one good frame
//    (for the next `confirmFrames` frame positions), so a single damaged
//    frame costs that frame only.  Any other position is a new alignment and
//    is trusted only when `confirmFrames` frames in a row check good there,
//    so that line noise (a wrong baud rate, a bad cable) does not pass for
//    frames: with an 8-bit checksum and no sync byte one false alignment
//    takes about 256^confirmFrames byte positions of noise.
// The stream starts aligned at its first byte (the port's input is flushed
// when the link opens).  RxErrorCount counts the frames rejected: one for a
// frame that fails its check at the alignment held, and one for every frame
// length of bytes thrown away while hunting beyond that frame's own bytes,
// so that line noise counts about one per frame length of noise.  Pure
// apart from that counter: no I/O, no other globals; one finder belongs to
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FrameFormat {
  std::size_t length;                  // bytes per frame
  bool (*check)(const uint8_t* frame); // header rule and checksum of one frame
  // Good frames in a row that a new alignment needs (at least 1).  The
  // picoammeter, with an 8-bit sum and no sync byte, asks for 3.
  int confirmFrames = 2;
};

struct FrameFinder {
  std::vector<uint8_t> Bytes; // received, not yet taken
  std::size_t Start = 0;      // first unread byte in Bytes
  uint64_t Erased = 0;        // stream offset of Bytes[0] (bytes erased before it)
  int Hunting = 0;            // 1 after a bad frame until re-aligned
  uint64_t DamagedAt = 0;     // stream offset of the last bad frame at a held alignment
  uint64_t CountedTo = 0;     // stream offset past the bytes already counted as a rejected frame
  uint64_t Uncounted = 0;     // bytes thrown away while hunting, not yet a whole frame counted
  uint64_t LetGo = 0;         // bytes dropped by the backlog limit, not yet counted
};

void Link_FinderReset(FrameFinder& finder);
// Adds received bytes.  A stream that never aligns keeps only its newest
// 64 KiB (the bytes let go count as thrown away at the next look).
void Link_FinderAppend(FrameFinder& finder, const uint8_t* data, std::size_t size);
// 1: a good frame starts at *frame (valid until the next append or reset);
// 0: more bytes needed; -1: a bad frame was dropped (once per loss of
// alignment).
int Link_FinderNext(FrameFinder& finder, const FrameFormat& format, const uint8_t** frame);
