// Shared set-up of the test-plan tests: the plan and its globals as at
// program start, message boxes recorded instead of shown, file requesters
// answered from a script, and the texts of small plan files.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"

namespace orm_test {

class PlanTest : public testing::Test {
protected:
  void SetUp() override {
    ORM_TestPlan = ORM_PlanTable();
    ORM_CurrentRecord = 1;
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      requests.push_back(r);
      plat::DialogAnswer a;
      if (r.kind == plat::DialogOpenFile || r.kind == plat::DialogSaveFile) {
        if (!answers.empty()) {
          a.path = answers.front();
          answers.pop_front();
        }
      }
      return a;
    });
  }
  void TearDown() override {
    plat::setDialogHook({});
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  }

  // The titles of the message boxes shown so far ("Error #0065").
  std::vector<std::string> boxTitles() const {
    std::vector<std::string> titles;
    for (const plat::DialogRequest& r : requests) {
      if (r.kind == plat::DialogMessage) titles.push_back(r.title);
    }
    return titles;
  }

  // Every text of the table, row by row, fields joined by "|".
  static std::vector<std::string> texts(const ORM_PlanTable& t = ORM_TestPlan) {
    std::vector<std::string> rows;
    for (int r = 1; r <= t.lastRow(); ++r) {
      std::string row;
      for (int f = 1; f <= t.lastField(); ++f) row += (f > 1 ? "|" : "") + t.field(r, f);
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<plat::DialogRequest> requests;
  std::deque<std::string> answers; // paths given by the next file requesters ("" = cancel)
};

} // namespace orm_test
