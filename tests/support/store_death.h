// A store into the simulated FTDI device's EEPROM ended by the death of the
// process, as a kill or a power cut ends it: in a child process (a
// threadsafe death test, shell/shell_child.h), the write of one word ends
// the process at once, with no destructor run and nothing flushed, after
// writing down what the EEPROM holds at that moment (the simulated device
// dies with the process); the parent then loads that into its own
// simulator and starts afresh in the folder the child left.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "sim/ftdi_sim.h"
#include "support/test_dir.h"

namespace velk_test {

constexpr int kStoreDeathExitCode = 3;
inline constexpr const char* kEepromAtDeathFile = "eeprom-at-death.txt";

// In the child, whose working folder is the parent's: as the write of
// `word` comes, the 1024 words go to kEepromAtDeathFile, the child's own
// test folder goes, and the process ends with kStoreDeathExitCode.
inline void DieAtEepromWrite(int word) {
  const std::filesystem::path own = testDir();
  velk_sim::ftdisim::setEepromHook([word, own](int offset, bool write) {
    if (!write || offset != word) return;
    {
      std::ofstream out(kEepromAtDeathFile, std::ios::binary);
      for (int w = 0; w < 1024; ++w) out << velk_sim::ftdisim::eepromWord(w) << "\n";
    }
    std::error_code ec;
    std::filesystem::remove_all(own, ec);
    _exit(kStoreDeathExitCode);
  });
}

// In the parent: the EEPROM as the child left it.  False when the child
// wrote none.
inline bool LoadEepromAtDeath() {
  std::ifstream in(kEepromAtDeathFile, std::ios::binary);
  int w = 0;
  for (unsigned value = 0; w < 1024 && in >> value; ++w) {
    velk_sim::ftdisim::setEepromWord(w, static_cast<uint16_t>(value));
  }
  return w == 1024;
}

} // namespace velk_test
