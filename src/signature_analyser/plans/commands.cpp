// File > New, Open and Save of the signature analyser, and the list of the
// eight plans used last.
#include "signature_analyser/plans/plans.h"

#include <algorithm>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "platform/platform.h"

int ORM_LastShownRecord = -100;

namespace {

constexpr const char* kPlanFilter = "Test (*.qtp)|*.qtp|All files (*.*)|*.*";
constexpr int kTestTree = 240;
constexpr int kCaptureCheckBox = 1412;

std::string* const kRecentSlots[kOrmRecentPlans] = {
    &ORM_TestPlanFileNameRecent1, &ORM_TestPlanFileNameRecent2, &ORM_TestPlanFileNameRecent3,
    &ORM_TestPlanFileNameRecent4, &ORM_TestPlanFileNameRecent5, &ORM_TestPlanFileNameRecent6,
    &ORM_TestPlanFileNameRecent7, &ORM_TestPlanFileNameRecent8};

void clearTestTree() {
  if (plat::isControl(kTestTree)) plat::clearItems(kTestTree);
}

// The first steps after a plan has been read: its first row current, the
// station told, and its name remembered here and in settings.txt.
void startOnReadPlan(const std::string& name) {
  ORM_CurrentRecord = 1;
  ORM_LastShownRecord = 0;
  ORM_UpdateMenuState();
  ORM_TestPlanFileName = name;
  Settings_Write("settings.txt", "ORM_TestPlanFileName", name);
}

} // namespace

std::string& ORM_RecentPlan(int slot) {
  return *kRecentSlots[std::clamp(slot, 1, kOrmRecentPlans) - 1];
}

void ORM_NewTestPlan() {
  if (ORM_Mode == "Basic" || ORM_Mode == "Basic-Auto") {
    ShowMessage("Info #0063 This function is only available in Advanced mode.");
    return;
  }
  if (ORM_Mode != "Advanced") return;
  // The name comes first: without one, or when the empty plan cannot be
  // written there, the plan in hand and its name stay as they are.
  FilePath = plat::saveFileDialog("Please choose file to save", ORM_TestPlanFileName, kPlanFilter, 0);
  if (FilePath.empty()) return;
  if (!ORM_WritePlanTable(ORM_PlanTable(1, kOrmPlanStartFields), FilePath)) return;
  const std::string name = FilePath;
  if (!ORM_ReadTestPlan(name)) return;
  startOnReadPlan(name);
  ORM_UpdateRecentList();
  if (plat::isControl(kCaptureCheckBox)) plat::setState(kCaptureCheckBox, 1);
  clearTestTree();
  ScopeBackgroundDirty = 1;
  RedrawPending = 1;
  ORM_FillTestTree();
  ORM_FillBadTree();
  ORM_UpdateMenuState();
}

void ORM_OpenTestPlanDialog() {
  FilePath = plat::openFileDialog("Please choose a file to open", "*.qtp", kPlanFilter, 0);
  if (!FilePath.empty()) ORM_OpenTestPlan(FilePath);
}

void ORM_OpenTestPlan(const std::string& file) {
  // A copy: the caller may pass a recent slot, which the list moves below.
  const std::string name = file;
  // A plan that cannot be read leaves the one in hand under its own name.
  if (!ORM_ReadTestPlan(name)) return;
  startOnReadPlan(name);
  clearTestTree();
  RedrawPending = 1;
  ORM_UpdateRecentList();
}

void ORM_SaveTestPlanAs() {
  FilePath = plat::saveFileDialog("Please choose file to save", ORM_TestPlanFileName, kPlanFilter, 0);
  // The chosen name is not remembered: the plan keeps the name it had.
  if (!FilePath.empty()) ORM_WriteTestPlan(FilePath);
}

void ORM_UpdateRecentList() {
  const std::string name = ORM_TestPlanFileName;
  int p = 0; // the last slot holding the name, 0 when none
  for (int k = 1; k <= kOrmRecentPlans; ++k) {
    if (ORM_RecentPlan(k) == name) p = k;
  }
  if (p >= 2) {
    // To the top, the slots above it down by one; in memory only.
    std::string moved = ORM_RecentPlan(p);
    for (int k = p; k >= 2; --k) ORM_RecentPlan(k) = ORM_RecentPlan(k - 1);
    ORM_RecentPlan(1) = moved;
  } else if (p == 0) {
    for (int k = kOrmRecentPlans; k >= 2; --k) ORM_RecentPlan(k) = ORM_RecentPlan(k - 1);
    ORM_RecentPlan(1) = name;
    for (int k = 1; k <= kOrmRecentPlans; ++k) {
      if (ORM_RecentPlan(k).empty()) ORM_RecentPlan(k) = kOrmNoRecentPlan;
    }
    for (int k = 1; k <= kOrmRecentPlans; ++k) {
      Settings_Write("settings.txt", "ORM_TestPlanFileNameRecent" + std::to_string(k), ORM_RecentPlan(k));
    }
  }
  for (int k = 1; k <= kOrmRecentPlans; ++k) {
    if (plat::isMenuItem(kMainMenu, kOrmRecentFirstItem + k - 1)) {
      plat::setMenuItemText(kMainMenu, kOrmRecentFirstItem + k - 1, ORM_RecentPlan(k));
    }
  }
}
