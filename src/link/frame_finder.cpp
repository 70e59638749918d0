#include "link/frame_finder.h"

#include "link/link.h"

namespace {
constexpr std::size_t kMaxBacklog = 1 << 16;
} // namespace

void Link_FinderReset(FrameFinder& finder) {
  finder.Bytes.clear();
  finder.Start = 0;
  finder.Hunting = 0;
}

void Link_FinderAppend(FrameFinder& finder, const uint8_t* data, std::size_t size) {
  if (finder.Start > 0 && finder.Start >= finder.Bytes.size() / 2) {
    finder.Bytes.erase(finder.Bytes.begin(), finder.Bytes.begin() + static_cast<std::ptrdiff_t>(finder.Start));
    finder.Start = 0;
  }
  finder.Bytes.insert(finder.Bytes.end(), data, data + size);
  const std::size_t waiting = finder.Bytes.size() - finder.Start;
  if (waiting > kMaxBacklog) {
    finder.Start = finder.Bytes.size() - kMaxBacklog;
  }
}

int Link_FinderNext(FrameFinder& finder, const FrameFormat& format, const uint8_t** frame) {
  const std::size_t n = format.length;
  while (true) {
    const std::size_t waiting = finder.Bytes.size() - finder.Start;
    const uint8_t* p = finder.Bytes.data() + finder.Start;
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
      finder.Start += 1;
      RxErrorCount.fetch_add(1);
      return -1;
    }
    // Re-aligning: a position counts only when it and the next frame check.
    if (waiting < 2 * n) {
      return 0;
    }
    if (format.check(p) && format.check(p + n)) {
      finder.Hunting = 0;
      *frame = p;
      finder.Start += n;
      return 1;
    }
    finder.Start += 1;
  }
}
