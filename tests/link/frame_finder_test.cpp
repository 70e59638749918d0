// The shared frame finder with a small frame format of its own: 4-byte
// frames, header byte 0xA5, a sum checksum in the last byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "link/frame_finder.h"
#include "link/link.h"

namespace {

bool check4(const uint8_t* f) {
  return f[0] == 0xA5 && static_cast<uint8_t>(f[0] + f[1] + f[2]) == f[3];
}

std::vector<uint8_t> frame(uint8_t a, uint8_t b) {
  return {0xA5, a, b, static_cast<uint8_t>(0xA5 + a + b)};
}

// A frame found: its payload and how many pieces had arrived when it came out.
struct Found {
  int payload;
  int arrived;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << f.payload << "@" << f.arrived;
}

// Feeds the pieces one after another and lists the frames found and the
// number of drops reported.
std::vector<Found> run(const FrameFormat& format, const std::vector<std::vector<uint8_t>>& pieces,
                       int* drops) {
  FrameFinder finder;
  std::vector<Found> out;
  *drops = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Link_FinderAppend(finder, pieces[i].data(), pieces[i].size());
    const uint8_t* f = nullptr;
    for (int r; (r = Link_FinderNext(finder, format, &f)) != 0;) {
      if (r > 0) {
        out.push_back({f[1] * 256 + f[2], static_cast<int>(i + 1)});
      } else {
        ++*drops;
      }
    }
  }
  return out;
}

TEST(FrameFinder, DamageCostsTheDamagedFrameAndANewAlignmentWaitsForItsConfirmation) {
  // Frames 1..7 arrive one piece each; frame 3 is damaged.
  enum Damage { kBadChecksum, kLostByte, kExtraByte };
  struct Case {
    Damage damage;
    int confirm;
    std::vector<Found> found;
  };
  const Case cases[] = {
      // At the alignment held before, the next good frame comes at once.
      {kBadChecksum, 3, {{1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
      // A new alignment: its first frame comes when `confirm` frames checked.
      {kLostByte, 3, {{1, 1}, {2, 2}, {4, 6}, {5, 6}, {6, 6}, {7, 7}}},
      {kLostByte, 2, {{1, 1}, {2, 2}, {4, 5}, {5, 5}, {6, 6}, {7, 7}}},
      {kLostByte, 1, {{1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
      // A stray byte shifts frame 3 without damaging it: nothing is lost.
      {kExtraByte, 3, {{1, 1}, {2, 2}, {3, 5}, {4, 5}, {5, 5}, {6, 6}, {7, 7}}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> pieces;
    for (uint8_t i = 1; i <= 7; ++i) {
      std::vector<uint8_t> f = frame(0, i);
      if (i == 3) {
        if (c.damage == kBadChecksum) f[3] ^= 0x40;
        if (c.damage == kLostByte) f.erase(f.begin() + 1);
        if (c.damage == kExtraByte) f.insert(f.begin(), 0x00);
      }
      pieces.push_back(f);
    }
    int drops = 0;
    const FrameFormat format{4, check4, c.confirm};
    EXPECT_EQ(run(format, pieces, &drops), c.found) << "damage " << c.damage << ", confirm " << c.confirm;
    EXPECT_EQ(drops, 1) << "damage " << c.damage << ", confirm " << c.confirm;
  }
}

// After damage the alignment held before is trusted on one good frame for
// `confirm` frame lengths, the last of them included; one frame length
// further it is a new alignment like any other.
TEST(FrameFinder, TheHeldAlignmentLastsExactlyItsConfirmationCount) {
  for (int confirm = 1; confirm <= 3; ++confirm) {
    for (int bad : {confirm, confirm + 1}) {
      // Frames 1..confirm + 5, one piece each; frames 2..bad + 1 with a bad
      // checksum.
      const int frames = confirm + 5;
      std::vector<std::vector<uint8_t>> pieces;
      for (int i = 1; i <= frames; ++i) {
        std::vector<uint8_t> f = frame(0, static_cast<uint8_t>(i));
        if (i >= 2 && i <= bad + 1) f[3] ^= 0x40;
        pieces.push_back(f);
      }
      // The first good frame after the damage: at the held alignment it
      // comes at once, at a new one when `confirm` frames have checked.
      const int next = bad + 2;
      const int arrives = bad == confirm ? next : next + confirm - 1;
      std::vector<Found> want = {{1, 1}};
      for (int i = next; i <= frames; ++i) want.push_back({i, std::max(i, arrives)});
      int drops = 0;
      EXPECT_EQ(run(FrameFormat{4, check4, confirm}, pieces, &drops), want)
          << "confirm " << confirm << ", bad " << bad;
      EXPECT_EQ(drops, 1) << "confirm " << confirm << ", bad " << bad;
    }
  }
}

TEST(FrameFinder, SameFramesWhateverTheChunks) {
  const FrameFormat format{4, check4, 3};
  std::vector<uint8_t> all;
  for (uint8_t i = 1; i <= 9; ++i) {
    std::vector<uint8_t> f = frame(1, i);
    if (i == 3) f[2] ^= 0x01;              // bad checksum
    if (i == 6) f.erase(f.begin() + 2);     // lost byte
    all.insert(all.end(), f.begin(), f.end());
  }
  const std::vector<int> expected = {257, 258, 260, 261, 263, 264, 265};
  for (std::size_t chunk : {1u, 3u, 4u, 64u}) {
    std::vector<std::vector<uint8_t>> pieces;
    for (std::size_t i = 0; i < all.size(); i += chunk) {
      pieces.emplace_back(all.begin() + i, all.begin() + std::min(all.size(), i + chunk));
    }
    int drops = 0;
    std::vector<int> payloads;
    for (const Found& f : run(format, pieces, &drops)) {
      payloads.push_back(f.payload);
    }
    EXPECT_EQ(payloads, expected) << "chunks of " << chunk;
    EXPECT_EQ(drops, 2) << "chunks of " << chunk;
  }
}

// RxErrorCount counts the frames rejected: a frame failing its check once,
// and the bytes thrown away while hunting one per frame length, the failed
// frame's own bytes not again.
TEST(FrameFinder, CountsEveryFrameLengthThatNeverBecameAFrame) {
  std::mt19937 random(7u); // fixed seed: the same noise every run
  auto noise = [&](std::size_t n) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(random() >> 24);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> damage; // bytes after frame 3 (empty: see `lose`, `flip`)
    bool lose, flip;
    int64_t low, high;
  };
  const Case cases[] = {
      {"clean", {}, false, false, 0, 0},
      {"one lost byte", {}, true, false, 1, 2},
      {"one flipped byte", {}, false, true, 1, 1},
      {"one stray byte", {0x5A}, false, false, 1, 2},
      {"4000 bytes of noise", noise(4000), false, false, 900, 1100},
  };
  const FrameFormat format{4, check4, 3};
  for (const Case& c : cases) {
    std::vector<uint8_t> stream;
    for (uint8_t i = 1; i <= 12; ++i) {
      std::vector<uint8_t> f = frame(2, i);
      if (i == 3 && c.lose) f.erase(f.begin() + 2);
      if (i == 3 && c.flip) f[1] ^= 0x10;
      stream.insert(stream.end(), f.begin(), f.end());
      if (i == 3) stream.insert(stream.end(), c.damage.begin(), c.damage.end());
    }
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, stream.size()}) {
      RxErrorCount = 0;
      std::vector<std::vector<uint8_t>> pieces;
      for (std::size_t at = 0; at < stream.size(); at += chunk) {
        pieces.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk));
      }
      int drops = 0;
      const std::vector<Found> found = run(format, pieces, &drops);
      EXPECT_GE(RxErrorCount.load(), c.low) << c.name << ", reads of " << chunk;
      EXPECT_LE(RxErrorCount.load(), c.high) << c.name << ", reads of " << chunk;
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found.back().payload, 2 * 256 + 12) << c.name << ": the stream is found again";
    }
  }
}

TEST(FrameFinder, GarbageStaysBoundedAndWhatIsLetGoCounts) {
  const FrameFormat format{4, check4, 3};
  RxErrorCount = 0;
  FrameFinder finder;
  std::vector<uint8_t> junk(200000, 0x11); // never aligns
  Link_FinderAppend(finder, junk.data(), junk.size());
  const uint8_t* f = nullptr;
  EXPECT_EQ(Link_FinderNext(finder, format, &f), -1); // reported once
  EXPECT_EQ(Link_FinderNext(finder, format, &f), 0);  // hunting, nothing found
  EXPECT_LE(finder.Bytes.size() - finder.Start, std::size_t{1} << 16);
  // All but the last few frames' worth, which may still start a frame.
  EXPECT_GE(RxErrorCount.load(), 200000 / 4 - 3);
  EXPECT_LE(RxErrorCount.load(), 200000 / 4);
}

} // namespace
