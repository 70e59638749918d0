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

#include "shell/shell_child.h"
#include "sim/ftdi_sim.h"

namespace velk_test {

constexpr int kStoreDeathExitCode = 3;
inline constexpr const char* kEepromAtDeathFile = "eeprom-at-death.txt";

// First thing in the fixture's SetUp: a death-test child runs with no test
// folder of its own (the folder listener hears nothing in a child), in the
// folder the test program was started from; it works in one beside the
// parent's instead, so that nothing it writes lands elsewhere.
inline void ChildWorksInParentsFolder() {
  if (!shell_test::InChild()) return;
  const std::filesystem::path own = shell_test::ParentDir() / "child";
  std::filesystem::create_directories(own);
  std::filesystem::current_path(own);
}

// In the test body, first: children start in this process's test folder,
// and the folder the child works in and the parent starts afresh in (made
// by the parent).
inline std::filesystem::path StoreDeathFolder() {
  shell_test::UseThisTestDirForChildren();
  const std::filesystem::path run = shell_test::RunDir("killed");
  if (!shell_test::InChild()) std::filesystem::create_directories(run);
  return run;
}

// In the child: as the write of `word` comes, the 1024 words go to
// kEepromAtDeathFile in the working folder and the process ends with
// kStoreDeathExitCode.
inline void DieAtEepromWrite(int word) {
  velk_sim::ftdisim::setEepromHook([word](int offset, bool write) {
    if (!write || offset != word) return;
    {
      std::ofstream out(kEepromAtDeathFile, std::ios::binary);
      for (int w = 0; w < 1024; ++w) out << velk_sim::ftdisim::eepromWord(w) << "\n";
    }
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
