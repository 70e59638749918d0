// The simulated picoammeter's coefficient memory: 256 words streamed in the
// frames' status/coefficient fields (each word with bit 12 set, word 0 also
// with bit 13, then a gap frame with both clear), erased by register 1 bit 14
// with register 30 = 0xAA55, written a pair at a time by bit 15 (register 30
// the byte address of the first word, register 31 the two words, the first
// in the low half).  Attaches to a JotSim through its frame and block hooks.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/jot_sim.h"

namespace velk_sim {

using JotCoefWords = std::array<uint16_t, 256>;

class JotCoefMemory {
public:
  explicit JotCoefMemory(JotSim& sim); // installs the hooks
  ~JotCoefMemory();                    // removes them
  JotCoefMemory(const JotCoefMemory&) = delete;
  JotCoefMemory& operator=(const JotCoefMemory&) = delete;

  void setWords(const JotCoefWords& words);
  JotCoefWords words() const;
  int erases() const;
  // (register 30, register 31) of every STORE block, in order.
  std::vector<std::pair<int64_t, int64_t>> stores() const;
  void clearStores();
  // The word the erased memory holds.
  static constexpr uint16_t kErased = 0xFFFF;

private:
  JotSim& sim_;
  mutable std::mutex m_;
  JotCoefWords words_{};
  uint64_t position_ = 0; // frames streamed
  int erases_ = 0;
  std::vector<std::pair<int64_t, int64_t>> stores_;
};

} // namespace velk_sim
