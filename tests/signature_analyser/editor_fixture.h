// Shared set-up of the record editor's tests: the real window offscreen
// beside a main window, its passes fed with the events the real widgets
// raise, board pictures made for the test, and plans of named components.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "platform/gui_testing.h"
#include "signature_analyser/plan_fixture.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"
#include "signature_analyser/station/window.h"

namespace orm_test {

// The editor's and the placement's state as at program start.
inline void ResetEditor() {
  ORM_PlacementStep = 0;
  ORM_PackageKind.clear();
  std::fill(std::begin(ORM_RowPins), std::end(ORM_RowPins), 0);
  ORM_NextPin = 0;
  ORM_PlacementRow = 0;
  ORM_PlacementRevision = 0;
  ORM_EditorPrompt.clear();
  ORM_EditorSession = OrmEditorSession{};
  ORM_BoardImageFile.clear();
  ORM_EditorStatus.clear();
  ORM_EditorSignature.clear();
  ORM_EditorViewX = ORM_EditorViewY = ORM_EditorTestX = ORM_EditorTestY = 0;
  ORM_EditorZoom = 0;
  ORM_PcbZoomOut = 0;
  ORM_PcbImageWidth = ORM_PcbImageHeight = 0;
  ORM_PcbViewLeft = ORM_PcbViewRight = ORM_PcbViewTop = ORM_PcbViewBottom = 0;
  ORM_EditorPassHook = nullptr;
  ORM_EditorRedrawHook = nullptr;
}

class EditorTest : public PlanTest {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    PlanTest::SetUp();
    ResetEditor();
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 600, 400, "VELK", plat::WinNormal), kMainWindow);
    // The station's trees, which the editor refills when it closes.
    ORM_CreateBadTreePanel();
    ORM_CreateTestTreePanel();
  }
  void TearDown() override {
    ResetEditor();
    plat::testing::closeAllWindows();
    PlanTest::TearDown();
  }

  // A plain picture of w x h saved as a PNG.
  static void MakePicture(const std::string& path, int w, int h, int rgb = 0x406040) {
    ASSERT_NE(plat::createImage(9001, w, h, 24, rgb), 0);
    ASSERT_TRUE(plat::saveImagePng(9001, path));
    plat::freeImage(9001);
  }

  // A plan of components, each a run of rows with Component, Pin 1..n and
  // Description; markers at x = 10 * row, y = 20; the header names
  // `picture`.  Renumbered.
  static void MakePlan(const std::vector<std::pair<std::string, int>>& components,
                       const std::string& picture = "") {
    int rows = 1;
    for (const auto& c : components) rows += c.second;
    ORM_TestPlan = ORM_PlanTable(rows, kOrmPlanStartFields);
    ORM_TestPlan.setField(1, kOrmHeaderPicture, picture);
    int r = 2;
    for (const auto& [name, pins] : components) {
      for (int p = 1; p <= pins; ++p, ++r) {
        ORM_TestPlan.setField(r, kOrmFieldComponent, name);
        ORM_TestPlan.setIntegerField(r, kOrmFieldPin, p);
        ORM_TestPlan.setField(r, kOrmFieldDescription, name + ", Pin " + std::to_string(p));
        ORM_TestPlan.setField(r, kOrmFieldStatus, "Untested");
        ORM_TestPlan.setIntegerField(r, kOrmFieldTestX, 10 * r);
        ORM_TestPlan.setIntegerField(r, kOrmFieldTestY, 20);
      }
    }
    ORM_RenumberRecords();
    ORM_CurrentRecord = 1;
  }

  void Open() {
    ASSERT_TRUE(ORM_OpenRecordEditor());
    plat::testing::settle();
  }
  // Every event the widgets raised, through the editor's passes.
  static void Pump() {
    for (const plat::Event& e : plat::testing::takeEvents()) ORM_RecordEditorPass(e);
  }
  static void Press(int control) {
    ASSERT_TRUE(plat::testing::clickControl(control)) << control;
    Pump();
  }
  // A click at panel pixel (x, y).
  static void ClickPanel(int x, int y, bool right = false) {
    ASSERT_TRUE(plat::testing::clickControlAt(kOrmEditorPanel, x, y, right));
    Pump();
  }
  static void Choose(const std::string& item) {
    for (int i = 0; i < plat::countItems(kOrmEditorPackageList); ++i) {
      if (plat::itemText(kOrmEditorPackageList, i) == item) {
        ASSERT_TRUE(plat::testing::selectItem(kOrmEditorPackageList, i, true));
        Pump();
        return;
      }
    }
    FAIL() << "no item '" << item << "'";
  }
  static void Type(int edit, const std::string& text) {
    plat::setText(edit, "");
    ASSERT_TRUE(plat::testing::typeText(edit, text));
    Pump();
  }
  static std::string Field(int row, int field) { return ORM_TestPlan.field(row, field); }
  static std::string Text(int control) { return plat::getText(control); }
};

} // namespace orm_test
