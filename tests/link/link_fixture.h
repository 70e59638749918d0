// Shared set-up of the link tests: the simulated FTDI device, a closed link
// record, messages captured from the dialog hook and a clock the test sets.
#pragma once

#include <gtest/gtest.h>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "sim/ftdi_sim.h"
#include "sim/register_packet.h"

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// EepromSave in a failed expectation by its name.
inline void PrintTo(EepromSave s, std::ostream* os) {
  static const char* const kNames[] = {"SavedOnly", "NotWritten", "Failed", "Stored"};
  *os << kNames[static_cast<int>(s)];
}

namespace link_test {

// Whether a copy-out left the file as the calibration in force.
inline bool fileInForce(const CalTaken& t) { return t.inForce.from == CalLoadFrom::LocalFile; }

// Stores `text` as the families store a calibration: written as fileName
// (no family check), then into the user area.  `unwritable` names what
// could not be written.
inline EepromSave storeText(const std::string& fileName, std::string_view text, std::string* unwritable = nullptr) {
  CalCopyRule rule;
  rule.fileName = fileName;
  std::string cannot;
  const EepromSave r = Link_LoadEepromFile(rule, text, cannot);
  if (unwritable != nullptr) *unwritable = cannot;
  return r;
}

inline void resetLinkRecord() {
  LinkRunning = 0;
  FtdiHandle = 0;
  CommThreadHandle = 0;
  CommThreadQuit = 0;
  LastPollTime = 0;
  LastRxTime = 0;
  LinkIndicatorState = 1;
}

class LinkTest : public testing::Test {
protected:
  void SetUp() override {
    velk_sim::ftdisim::install();
    resetLinkRecord();
    {
      std::lock_guard<std::mutex> lk(messagesMutex_);
      messages_.clear();
    }
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      std::lock_guard<std::mutex> lk(messagesMutex_);
      messages_.push_back(r.title + " " + r.text);
      return plat::DialogAnswer{};
    });
    plat::setMsClockForTest([this] { return now_.load(); });
  }
  void TearDown() override {
    Link_SetPauseHookForTest(nullptr);
    plat::closeSerialPort(kSerialLinkPort);
    resetLinkRecord();
    plat::setMsClockForTest(nullptr);
    plat::setDialogHook(nullptr);
    velk_sim::ftdisim::reset();
    velk_sim::ftdisim::uninstall();
  }
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lk(messagesMutex_);
    return messages_;
  }
  // Opens the D2XX link on the simulated device.
  void openUsb(int64_t baud = 250000) {
    Link_OpenUsb(baud);
    ASSERT_EQ(LinkRunning.load(), 1);
    velk_sim::ftdisim::clearWrites();
  }

  std::atomic<int64_t> now_{1000000};
  // What the dialog hook saw (a test with a hook of its own adds to it).
  std::mutex messagesMutex_;
  std::vector<std::string> messages_;
};

inline bool checksumOk(const uint8_t* p) { return velk_sim::DecodeRegisterPacket(p).has_value(); }

} // namespace link_test
