// The shared frame finder with a small frame format of its own: 4-byte
// frames, header byte 0xA5, a sum checksum in the last byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/frame_finder.h"
#include "link/link.h"

namespace {

bool check4(const uint8_t* f) {
  return f[0] == 0xA5 && static_cast<uint8_t>(f[0] + f[1] + f[2]) == f[3];
}
constexpr FrameFormat kFormat{4, check4};

std::vector<uint8_t> frame(uint8_t a, uint8_t b) {
  return {0xA5, a, b, static_cast<uint8_t>(0xA5 + a + b)};
}

// Feeds the bytes in chunks of `chunk` and returns the payloads found and the
// number of drops reported.
struct Found {
  std::vector<int> payloads;
  int drops = 0;
};
Found run(const std::vector<uint8_t>& bytes, std::size_t chunk) {
  FrameFinder finder;
  Found out;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    const std::size_t n = std::min(chunk, bytes.size() - i);
    Link_FinderAppend(finder, bytes.data() + i, n);
    const uint8_t* f = nullptr;
    for (int r; (r = Link_FinderNext(finder, kFormat, &f)) != 0;) {
      if (r > 0) {
        out.payloads.push_back(f[1] * 256 + f[2]);
      } else {
        ++out.drops;
      }
    }
  }
  return out;
}

std::vector<uint8_t> stream(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) {
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

TEST(FrameFinder, RealignsAfterLostExtraAndCorruptedBytes) {
  const auto f1 = frame(0, 1), f2 = frame(0, 2), f3 = frame(0, 3), f4 = frame(0, 4), f5 = frame(0, 5);
  std::vector<uint8_t> lost = f2;
  lost.erase(lost.begin() + 1);
  std::vector<uint8_t> bad = f2;
  bad[2] ^= 0x40;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int> payloads;
    int drops;
  } cases[] = {
      {"clean", stream({f1, f2, f3}), {1, 2, 3}, 0},
      {"lost byte", stream({f1, lost, f3, f4, f5}), {1, 3, 4, 5}, 1},
      {"extra byte", stream({f1, {0x00}, f2, f3, f4}), {1, 2, 3, 4}, 1},
      {"bad checksum", stream({f1, bad, f3, f4}), {1, 3, 4}, 1},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {1u, 3u, 4u, 64u}) {
      const Found got = run(c.bytes, chunk);
      EXPECT_EQ(got.payloads, c.payloads) << c.name << ", chunks of " << chunk;
      EXPECT_EQ(got.drops, c.drops) << c.name << ", chunks of " << chunk;
    }
  }
}

TEST(FrameFinder, CountsDropsAndKeepsGarbageBounded) {
  const int64_t before = RxErrorCount.load();
  FrameFinder finder;
  std::vector<uint8_t> junk(200000, 0x11); // never aligns
  Link_FinderAppend(finder, junk.data(), junk.size());
  const uint8_t* f = nullptr;
  EXPECT_EQ(Link_FinderNext(finder, kFormat, &f), -1);
  EXPECT_EQ(Link_FinderNext(finder, kFormat, &f), 0); // hunting, nothing found
  EXPECT_LE(finder.Bytes.size() - finder.Start, std::size_t{1} << 16);
  EXPECT_EQ(RxErrorCount.load(), before + 1);
}

} // namespace
