// Register packets as an instrument receives them: byte 0 the address high
// byte with bit 7 set for a write, byte 1 the address low byte, bytes 2-5 the
// value (most significant first), bytes 6-7 the checksum (high byte first),
// the sum of the three big-endian words of bytes 0-5 plus 0x5555, mod 65536.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velk_sim {

struct ReceivedPacket {
  bool write = false;
  int address = 0;
  uint32_t value = 0;
};

// The packet at p[0..7], or nothing when its checksum fails.
inline std::optional<ReceivedPacket> DecodeRegisterPacket(const uint8_t* p) {
  const unsigned sum = ((p[0] << 8) | p[1]) + ((p[2] << 8) | p[3]) + ((p[4] << 8) | p[5]) + 0x5555u;
  if ((sum & 0xFFFF) != static_cast<unsigned>((p[6] << 8) | p[7])) {
    return std::nullopt;
  }
  ReceivedPacket r;
  r.write = (p[0] & 0x80) != 0;
  r.address = ((p[0] & 0x7F) << 8) | p[1];
  r.value = (static_cast<uint32_t>(p[2]) << 24) | (static_cast<uint32_t>(p[3]) << 16) |
            (static_cast<uint32_t>(p[4]) << 8) | p[5];
  return r;
}

// Appends bytes to rx and splits it into packets: calls onPacket for each
// good one, slides one byte past each position where the checksum fails, and
// keeps an incomplete tail in rx.  Returns the number of failed positions.
inline int ScanRegisterPackets(std::vector<uint8_t>& rx, const std::vector<uint8_t>& bytes,
                               const std::function<void(const ReceivedPacket&)>& onPacket) {
  constexpr std::size_t kBytes = 8;
  rx.insert(rx.end(), bytes.begin(), bytes.end());
  int bad = 0;
  std::size_t at = 0;
  while (rx.size() - at >= kBytes) {
    const auto packet = DecodeRegisterPacket(rx.data() + at);
    if (!packet) {
      ++bad; // not a packet boundary
      ++at;
      continue;
    }
    onPacket(*packet);
    at += kBytes;
  }
  rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(at));
  return bad;
}

} // namespace velk_sim
