// Register packets as an instrument receives them: byte 0 the address high
// byte with bit 7 set for a write, byte 1 the address low byte, bytes 2-5 the
// value (most significant first), bytes 6-7 the checksum (high byte first),
// the sum of the three big-endian words of bytes 0-5 plus 0x5555, mod 65536.
#pragma once

#include <cstdint>
#include <optional>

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

} // namespace velk_sim
