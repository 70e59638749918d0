// The power analyser's judgement of two WEL_cal.txt texts: the same
// calibration exactly when the load puts the same coefficients in force.
// Every coefficient the load takes tells two texts apart (and a copy
// differing only there keeps the file it replaces as WEL_cal.txt.bak);
// what it does not take, or clamps away, does not.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "app/app.h"
#include "link/cal_mirror.h"
#include "link/link.h"
#include "platform/platform.h"
#include "power_analyser/application/wel.h"
#include "support/cal_in_force.h"
#include "support/cal_judgement.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// A calibration as Save writes it, each value replaceable by key.
std::string CalText(const std::map<std::string, std::string>& changed = {}, const std::string& end = "\r\n") {
  const std::pair<const char*, const char*> lines[] = {
      {"CALdate", "07/Mar/2026@10:15:00"}, {"VDCoffset", "0.0125"},  {"VRMSgain", "0.5"},
      {"IDC04Aoffset", "-0.003"},          {"IDC20Aoffset", "0.004"}, {"IRMS04Again", "0.25"},
      {"IRMS20Again", "0.125"},
  };
  std::string text;
  for (const auto& [key, value] : lines) {
    const auto c = changed.find(key);
    text += std::string(key) + "=" + (c == changed.end() ? value : c->second) + end;
  }
  return text;
}

// What the load of `text` puts in force, bit for bit: register 7 and the
// five coefficients.
std::vector<uint64_t> LoadedFrom(const std::string& text) {
  WEL_LoadCalibrationText(text);
  return cal_in_force::Wel();
}


class WelCalJudgement : public ::testing::Test {
protected:
  void SetUp() override {
    activeinstrument = "WEL310";
    plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  }
  const CalCopyRule rule = WEL_CalCopyRule(false);
};

TEST_F(WelCalJudgement, EveryCoefficientTheLoadTakesTellsCalibrationsApart) {
  const std::pair<const char*, const char*> rows[] = {
      {"VDCoffset", "0.0126"},     {"VRMSgain", "0.51"},     {"IDC04Aoffset", "-0.0031"},
      {"IDC20Aoffset", "0.0041"},  {"IRMS04Again", "0.26"},  {"IRMS20Again", "0.126"},
  };
  const std::string base = CalText();
  for (const auto& [key, value] : rows) {
    SCOPED_TRACE(key);
    const std::string other = CalText({{key, value}});
    velk_test::ExpectLoadedAndJudgedApart(rule, base, other, LoadedFrom);
  }
}

// The file holds a copy only in its very bytes: a copy of the same
// calibration in another form is written over it, without a backup.
TEST_F(WelCalJudgement, WhatTheLoadDoesNotTakeIsTheSameCalibration) {
  using enum velk_test::TheFile;
  const std::vector<velk_test::JudgedAlikeRow> rows = {
      {"another date", Rewritten, CalText(), CalText({{"CALdate", "01/Jan/2027@00:00:01"}})},
      {"LF line ends", Rewritten, CalText(), CalText({}, "\n")},
      {"another form of the numbers", Rewritten, CalText(),
       CalText({{"VRMSgain", "+0.50"}, {"IRMS04Again", ".25"}, {"IRMS20Again", "1.25e-1"}, {"VDCoffset", "0.01250"}})},
      {"gains beyond +-1 clamped alike", Rewritten, CalText({{"VRMSgain", "1.5"}, {"IRMS04Again", "-3"}}),
       CalText({{"VRMSgain", "2"}, {"IRMS04Again", "-1"}})},
      {"offsets beyond +-1 clamped alike", Rewritten, CalText({{"IDC04Aoffset", "7"}, {"IDC20Aoffset", "-1.0001"}}),
       CalText({{"IDC04Aoffset", "1"}, {"IDC20Aoffset", "-1"}})},
      {"digits single precision cannot hold", Rewritten, CalText({{"IRMS20Again", "0.0002"}}),
       CalText({{"IRMS20Again", "0.00020000000001"}})},
      {"VDCoffset words that saturate alike", Rewritten, CalText({{"VDCoffset", "1.5"}}),
       CalText({{"VDCoffset", "2"}})},
      {"VDCoffset below -2 holds at -2", Rewritten, CalText({{"VDCoffset", "-3"}}), CalText({{"VDCoffset", "-2"}})},
      {"VDCoffset too small for a count", Rewritten, CalText({{"VDCoffset", "0.00000001"}}),
       CalText({{"VDCoffset", "0"}})},
      {"a line the load does not read", Rewritten, CalText(), CalText() + "Note=bench 4\r\n"},
      {"a line the file has and the copy has not", Rewritten, CalText() + "Note=bench 4\r\n", CalText()},
      {"an earlier line for a key the last one overrides", Rewritten, CalText(), "VRMSgain=0.9\r\n" + CalText()},
  };
  velk_test::ExpectRowsLoadedAndJudgedAlike(rule, rows, LoadedFrom);
}

} // namespace
