// Shared set-up of the power analyser's acquisition tests: every global at
// its start value, spies counting the readout refreshes and the scope
// trigger's steps, messages recorded, and records built from a tag and a value.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "power_analyser/acquisition/acquisition.h"
#include "power_analyser/application/wel.h"
#include "support/process_state.h"

namespace wel_test {

inline std::atomic<int> g_refreshes{0};
inline std::atomic<int> g_triggers{0};

// Every global of the family as at program start, the acquisition settings
// at their defaults, the link closed.
inline void ResetFamily() {
  WEL_ResetAcquisitionForTest();
  IDC04Aoffset = IDC20Aoffset = IRMS04Again = IRMS20Again = WEL_ActiveIdcOffset = 0.0f;
  for (int r = 0; r < kWelRegisterCount; ++r) {
    RegisterImage[r] = 0;
  }
  WEL_Scope1CurrentRange = "20Arms";
  WEL_Scope1UpdateRate = "1s";
  WEL_Scope1FundamentalFreq = "Auto";
  WEL_Scope1DCFilter = "VoffIoff";
  WEL_Scope1IIRFilter = "On";
  LinkRunning = 0;
  FtdiHandle = 0;
  CommThreadHandle = 0;
  CommThreadQuit = 0;
  g_refreshes = 0;
  g_triggers = 0;
}
// Before every test of a program that includes this header, whatever ran
// before it.
inline const bool kResetBeforeEveryTest = velk_test::ResetBeforeEveryTest(&ResetFamily);

// One record: tag, then the 24-bit value most significant byte first.
inline std::vector<uint8_t> Rec(uint8_t tag, uint32_t value) {
  return {tag, static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}
// Records joined.
inline std::vector<uint8_t> Recs(std::initializer_list<std::pair<uint8_t, uint32_t>> records) {
  std::vector<uint8_t> out;
  for (const auto& [tag, value] : records) {
    const std::vector<uint8_t> r = Rec(tag, value);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}
// The 24-bit word of a signed reading.
inline uint32_t Word(int32_t s) { return static_cast<uint32_t>(s) & 0xFFFFFFu; }

// Reads every record in the bytes, as the thread does with what it read.
inline int64_t Decode(const std::vector<uint8_t>& bytes) {
  WEL_MemorySource src(bytes.data(), static_cast<int64_t>(bytes.size()));
  return WEL_ReadRecords(src);
}

class AcquisitionTest : public testing::Test {
protected:
  void SetUp() override {
    ResetFamily();
    WEL_SetThreadSpiesForTest([] { g_refreshes.fetch_add(1); }, [] { g_triggers.fetch_add(1); });
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      std::lock_guard<std::mutex> lock(messagesMutex_);
      messages_.push_back(r.title + " " + r.text);
      return plat::DialogAnswer{};
    });
  }
  void TearDown() override {
    WEL_SetThreadSpiesForTest(nullptr, nullptr);
    plat::setDialogHook(nullptr);
    plat::setMsClockForTest(nullptr);
    plat::setLocalTimeForTest(nullptr);
    ResetFamily();
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(messagesMutex_);
    return messages_;
  }

private:
  std::mutex messagesMutex_;
  std::vector<std::string> messages_;
};

} // namespace wel_test
