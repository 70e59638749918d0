#include "link/frame_finder.h"

#include <algorithm>

#include "link/link.h"

namespace {
constexpr std::size_t kMaxBacklog = 1 << 16;

// Counts bytes [at, at + count) of the stream as thrown away while hunting:
// one rejected frame for every frame length of them, leaving out the bytes
// of a frame already counted.
void throwAway(FrameFinder& finder, std::size_t length, uint64_t at, uint64_t count) {
  const uint64_t end = at + count;
  const uint64_t from = std::max(at, finder.CountedTo);
  if (end <= from) {
    return;
  }
  finder.Uncounted += end - from;
  finder.CountedTo = end;
  const uint64_t frames = finder.Uncounted / length;
  if (frames > 0) {
    finder.Uncounted -= frames * length;
    RxErrorCount.fetch_add(static_cast<int64_t>(frames));
  }
}
} // namespace

void Link_FinderReset(FrameFinder& finder) {
  finder.Bytes.clear();
  finder.Start = 0;
  finder.Erased = 0;
  finder.Hunting = 0;
  finder.DamagedAt = 0;
  finder.CountedTo = 0;
  finder.Uncounted = 0;
  finder.LetGo = 0;
}

void Link_FinderAppend(FrameFinder& finder, const uint8_t* data, std::size_t size) {
  if (finder.Start > 0 && finder.Start >= finder.Bytes.size() / 2) {
    finder.Bytes.erase(finder.Bytes.begin(), finder.Bytes.begin() + static_cast<std::ptrdiff_t>(finder.Start));
    finder.Erased += finder.Start;
    finder.Start = 0;
  }
  finder.Bytes.insert(finder.Bytes.end(), data, data + size);
  const std::size_t waiting = finder.Bytes.size() - finder.Start;
  if (waiting > kMaxBacklog) {
    finder.LetGo += waiting - kMaxBacklog;
    finder.Start = finder.Bytes.size() - kMaxBacklog;
  }
}

int Link_FinderNext(FrameFinder& finder, const FrameFormat& format, const uint8_t** frame) {
  const std::size_t n = format.length;
  const std::size_t confirm = static_cast<std::size_t>(std::max(1, format.confirmFrames));
  if (finder.LetGo > 0) {
    const uint64_t first = finder.Erased + finder.Start - finder.LetGo;
    throwAway(finder, n, first, finder.LetGo);
    finder.LetGo = 0;
  }
  while (true) {
    const std::size_t waiting = finder.Bytes.size() - finder.Start;
    const uint8_t* p = finder.Bytes.data() + finder.Start;
    const uint64_t at = finder.Erased + finder.Start;
    if (!finder.Hunting) {
      if (waiting < n) {
        return 0;
      }
      if (format.check(p)) {
        *frame = p;
        finder.Start += n;
        return 1;
      }
      // Lost alignment (or a corrupted frame): slide one byte at a time.
      finder.Hunting = 1;
      finder.DamagedAt = at;
      finder.Start += 1;
      RxErrorCount.fetch_add(1); // this frame; its bytes are not counted again
      finder.CountedTo = at + n;
      finder.Uncounted = 0;
      return -1;
    }
    // Re-aligning.  The alignment that held before the damage is trusted on
    // one good frame for a few frame positions; any other position needs
    // `confirm` good frames in a row.  A position is given up as soon as one
    // of its frames fails, so noise costs one check per byte.
    const uint64_t since = at - finder.DamagedAt;
    const bool held = since % n == 0 && since / n <= confirm;
    const std::size_t need = held ? 1 : confirm;
    std::size_t good = 0;
    while (good < need) {
      if (waiting < (good + 1) * n) {
        return 0;
      }
      if (!format.check(p + good * n)) {
        break;
      }
      ++good;
    }
    if (good == need) {
      finder.Hunting = 0;
      finder.Uncounted = 0; // less than a frame's worth: not a frame lost
      *frame = p;
      finder.Start += n;
      return 1;
    }
    throwAway(finder, n, at, 1);
    finder.Start += 1;
  }
}
