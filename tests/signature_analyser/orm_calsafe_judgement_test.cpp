// The signature analyser's judgement of two ORM_cal.txt texts: the same
// calibration exactly when the load reads the same points from them.  Every
// point the load takes tells two texts apart (and a copy differing only
// there keeps the file it replaces as ORM_cal.txt.bak); what it does not
// take (the date, the 0 V ADC points, the resistor lines, the form of a
// number) does not.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "link/cal_mirror.h"
#include "platform/platform.h"
#include "signature_analyser/station/orm.h"
#include "support/cal_in_force.h"
#include "support/cal_judgement.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// A calibration as the wizard's Store writes it (an ORM420's, with its DC
// bias points), each value replaceable by key.
std::string CalText(const std::map<std::string, std::string>& changed = {}, const std::string& end = "\r\n") {
  const std::pair<const char*, const char*> lines[] = {
      {"Calibration date", "05/Mar/2024@14:07:09"},
      {"DAC@10V", "28945"}, {"DAC@1V", "2955"}, {"DAC@0V", "1110"}, {"DAC@-1V", "-2757"}, {"DAC@-10V", "-27015"},
      {"ADC0@10V", "10240"}, {"ADC0@0V", "3"}, {"ADC0@-10V", "-10230"},
      {"ADC1@10V", "10250"}, {"ADC1@0V", "-4"}, {"ADC1@-10V", "-10240"},
      {"50ohm", "50"}, {"100ohm", "100"}, {"200ohm", "200"}, {"500ohm", "500"},
      {"1Kohm", "1000"}, {"2Kohm", "2000"}, {"5Kohm", "5000"}, {"10Kohm", "10000"},
      {"DCBIAS@10V", "29198"}, {"DCBIAS@-10V", "3367"},
  };
  std::string text;
  for (const auto& [key, value] : lines) {
    const auto c = changed.find(key);
    if (c != changed.end() && c->second == "<none>") continue;
    text += std::string(key) + "=" + (c == changed.end() ? value : c->second) + end;
  }
  return text;
}

// What a load of `text` puts in force from the uncalibrated state: the
// points (the wizard starts from them) and the coefficients made of them.
std::vector<int64_t> LoadedFrom(const std::string& text) { return cal_in_force::Orm(ORM_ReadCalPointsText(text)); }


class OrmCalJudgement : public ::testing::Test {
protected:
  void SetUp() override {
    activeinstrument = "ORM420";
    plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  }
  void TearDown() override { ORM_ResetCalibration(); }
  const CalCopyRule rule = ORM_CalCopyRule();
};

TEST_F(OrmCalJudgement, EveryPointTheLoadTakesTellsCalibrationsApart) {
  const std::pair<const char*, const char*> rows[] = {
      {"DAC@10V", "28946"},   {"DAC@1V", "2956"},     {"DAC@0V", "1111"},      {"DAC@-1V", "-2758"},
      {"DAC@-10V", "-27016"}, {"ADC0@10V", "10241"},  {"ADC0@-10V", "-10231"}, {"ADC1@10V", "10251"},
      {"ADC1@-10V", "-10241"}, {"DCBIAS@10V", "29199"}, {"DCBIAS@-10V", "3368"},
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
TEST_F(OrmCalJudgement, WhatTheLoadDoesNotTakeIsTheSameCalibration) {
  using enum velk_test::TheFile;
  const std::vector<velk_test::JudgedAlikeRow> rows = {
      {"another date", Rewritten, CalText(), CalText({{"Calibration date", "06/Mar/2024@09:00:00"}})},
      {"LF line ends", Rewritten, CalText(), CalText({}, "\n")},
      {"other 0 V ADC points", Rewritten, CalText(), CalText({{"ADC0@0V", "12"}, {"ADC1@0V", "-13"}})},
      {"other resistor lines", Rewritten, CalText(), CalText({{"50ohm", "51"}, {"10Kohm", "9999"}})},
      {"another form of the numbers", Rewritten, CalText(),
       CalText({{"DAC@10V", "28945.7"}, {"DAC@1V", "+2955"}, {"DAC@0V", "01110"}, {"ADC0@10V", " 10240 "}})},
      {"no DC bias lines and DC bias points of 0", Rewritten,
       CalText({{"DCBIAS@10V", "<none>"}, {"DCBIAS@-10V", "<none>"}}),
       CalText({{"DCBIAS@10V", "0"}, {"DCBIAS@-10V", "0"}})},
      {"a point not calibrated reads as 0", Rewritten, CalText({{"DAC@0V", "--"}}), CalText({{"DAC@0V", "0"}})},
      {"a key in another case", Rewritten, CalText(), CalText({{"DAC@10V", "<none>"}}) + "dac@10v=28945\r\n"},
      {"a line the file has and the copy has not", Rewritten, CalText() + "Note=bench 4\r\n", CalText()},
  };
  velk_test::ExpectRowsLoadedAndJudgedAlike(rule, rows, LoadedFrom);
}

} // namespace
