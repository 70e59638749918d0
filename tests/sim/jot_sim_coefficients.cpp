// The simulated picoammeter's coefficient memory (see jot_sim_coefficients.h).
#include "sim/jot_sim_coefficients.h"

namespace velk_sim {

// Gives a JotSim a coefficient memory through its two hooks: the frame hook streams the words out,
// and the block hook erases or stores them on the host's command. Each word takes two frames, the
// word and then a gap, so positions 2 and 3 belong to word 1. Both hooks share the words with
// callers under m_.
JotCoefMemory::JotCoefMemory(JotSim& sim) : sim_(sim) {
  sim_.setFrameHook([this](uint16_t& status, uint16_t& coef) {
    std::lock_guard<std::mutex> lock(m_);
    const uint64_t p = position_++;
    const std::size_t n = static_cast<std::size_t>((p / 2) % words_.size());
    status = static_cast<uint16_t>(status & ~0x3000u);
    if (p % 2 == 0) {
      status = static_cast<uint16_t>(status | 0x1000u | (n == 0 ? 0x2000u : 0u));
      coef = words_[n];
    } else {
      coef = 0;
    }
  });
  sim_.setBlockHook([this](const JotRegisters& regs) {
    std::lock_guard<std::mutex> lock(m_);
    if ((regs[1] & 0x4000) != 0 && regs[30] == 0xAA55) {
      words_.fill(kErased);
      ++erases_;
    }
    if ((regs[1] & 0x8000) != 0) {
      stores_.emplace_back(regs[30], regs[31]);
      const int64_t a = regs[30];
      // The address counts bytes and the low half goes first: address 4 fills words 2 and 3. A
      // refused address is still logged.
      if (a >= 0 && a % 2 == 0 && a / 2 + 1 < static_cast<int64_t>(words_.size())) {
        words_[static_cast<std::size_t>(a / 2)] = static_cast<uint16_t>(regs[31] & 0xFFFF);
        words_[static_cast<std::size_t>(a / 2 + 1)] = static_cast<uint16_t>((regs[31] >> 16) & 0xFFFF);
      }
    }
  });
}

JotCoefMemory::~JotCoefMemory() {
  // The hooks capture this object, so they must be gone before its members are.
  sim_.setFrameHook({});
  sim_.setBlockHook({});
}

void JotCoefMemory::setWords(const JotCoefWords& words) {
  std::lock_guard<std::mutex> lock(m_);
  words_ = words;
}

JotCoefWords JotCoefMemory::words() const {
  std::lock_guard<std::mutex> lock(m_);
  return words_;
}

int JotCoefMemory::erases() const {
  std::lock_guard<std::mutex> lock(m_);
  return erases_;
}

std::vector<std::pair<int64_t, int64_t>> JotCoefMemory::stores() const {
  std::lock_guard<std::mutex> lock(m_);
  return stores_;
}

void JotCoefMemory::clearStores() {
  std::lock_guard<std::mutex> lock(m_);
  stores_.clear();
}

} // namespace velk_sim
