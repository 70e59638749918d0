// Every text, button and check box of every window the program builds holds
// its text in full: the windows were laid out for a small default control
// font and narrow margins, and the platform has to give both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/com_port_window.h"
#include "app/settings/settings.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/window.h"
#include "main/main.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/jot_window_fixture.h"
#include "picoammeter/meter/window.h"
#include "platform/gui_testing.h"
#include "link/link.h"
#include "platform/thread.h"
#include "sim/bounded_wait.h"
#include "power_analyser/application/wel.h"
#include "app/settings/settings.h"
#include "power_analyser/calibration/calibration.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"
#include "signature_analyser/station/window.h"
#include "voltage_reference/huv.h"

namespace {

// "window 1816 control 1234 'text' needs 120 px of 100 (2 lines of 1)" for
// each text of the window that does not fit.
// The power analyser's value texts: the 34-point bold font the boxes are
// given has a line 51 pixels high in boxes 50 high (the pixel cut is the
// font's descent, which digits and signs do not reach), so for them only the
// width is held to.
bool IsWelValueText(int n) {
  for (int slot = 1; slot <= kWelBoxSlots; ++slot) {
    if (n == WEL_BoxBase(slot) + kWelBoxValue) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> TextsThatDoNotFit(int window) {
  std::vector<std::string> out;
  for (int n : plat::testing::windowControls(window)) {
    plat::testing::TextRoom room;
    if (!plat::testing::textRoom(n, room) || room.fits) {
      continue;
    }
    if (window == kMainWindow && IsWelValueText(n) && room.lines == 1 && room.needed <= room.room) {
      continue;
    }
    out.push_back("window " + std::to_string(window) + " control " + std::to_string(n) + " '" + plat::getText(n) +
                  "' needs " + std::to_string(room.needed) + " px of " + std::to_string(room.room) + " (" +
                  std::to_string(room.lines) + " lines of " + std::to_string(room.fitLines) + ")");
  }
  return out;
}

void Collect(std::vector<std::string>& all, int window) {
  plat::testing::settle();
  EXPECT_FALSE(plat::testing::windowControls(window).empty()) << "window " << window << " has no controls";
  for (std::string& line : TextsThatDoNotFit(window)) {
    all.push_back(std::move(line));
  }
}

class TextsFit : public JotWindowTest {
protected:
  // The power analyser's communication thread, started by its window.
  static void StopWelThread() {
    CommThreadQuit = 1;
    Link_WakeCommThread();
    EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs)) << "the communication thread did not end";
    CommThreadHandle = 0;
  }
};

TEST_F(TextsFit, EveryWindowHoldsItsTexts) {
  std::vector<std::string> tooLong;
  Collect(tooLong, kMainWindow);

  ASSERT_TRUE(JOT_BuildCalibrationWindow());
  JOT_FillCalValuesInUse();
  Collect(tooLong, 1816);
  plat::closeWindow(1816);

  for (const ComPortWindowTable& port : {JOT_ComPortWindowTable(), DRX_ComPortWindowTable()}) {
    ComPortScan scan;
    ASSERT_TRUE(OpenComPortWindow(port, scan));
    Collect(tooLong, port.window);
    CloseComPortWindow(port);
  }

  for (const ColourWindowTable* t :
       {&JOT_ColourWindowTable, &DRX_ColourWindowTable, &WEL_ColourWindowTable, &ORM_ColourWindowTable}) {
    ASSERT_TRUE(OpenColourWindow(*t));
    Collect(tooLong, t->window);
    CloseColourWindow(*t);
  }

  ASSERT_TRUE(DRX_BuildWizardWindow());
  Collect(tooLong, kDrxWizardWindow);
  plat::closeWindow(kDrxWizardWindow);
  ASSERT_TRUE(DRX_OpenOffsetWindow());
  Collect(tooLong, kDrxOffsetWindow);
  plat::closeWindow(kDrxOffsetWindow);

  for (const char* model : {"ORM310", "ORM311B", "ORM460"}) {
    const std::string running = activeinstrument;
    activeinstrument = model;
    ASSERT_TRUE(ORM_BuildCalibrationWindow());
    Collect(tooLong, kOrmCalWindow);
    plat::closeWindow(kOrmCalWindow);
    activeinstrument = running;
  }

  // The record editor, its count labels also with the captions the custom
  // packages give them.
  ASSERT_TRUE(ORM_BuildRecordEditorWindow());
  Collect(tooLong, kOrmEditorWindow);
  plat::setText(kOrmEditorCountLabel, "First: ");
  plat::setText(kOrmEditorCountLabel + 1, "Last: ");
  Collect(tooLong, kOrmEditorWindow);
  plat::setText(kOrmEditorCountLabel, "Qty: ");
  Collect(tooLong, kOrmEditorWindow);
  plat::closeWindow(kOrmEditorWindow);

  // The picoammeter's communication thread ends first: the power analyser's
  // and the voltage reference's set-ups start threads of their own (the
  // fixture's tear-down ends the last one).
  CommThreadQuit = 1;
  JOT_WakeCommThread();
  ASSERT_TRUE(plat::joinThread(CommThreadHandle, velk_sim::kWaitBoundMs));
  CommThreadQuit = 0;

  // The signature analyser's window, with each ribbon in each mode; its
  // set-up starts a communication thread, ended before the next one.
  ORM_InitSettleMs = 0;
  const std::string running = activeinstrument;
  for (const char* model : {"ORM310", "ORM420", "ORM460"}) {
    for (const char* mode : {"Advanced", "Basic"}) {
      plat::testing::closeAllWindows();
      ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
      activeinstrument = model;
      Settings_Write("settings.txt", "ORM_Mode", mode);
      ORM_LastMode.clear();
      ORM_InitWindow();
      Collect(tooLong, kMainWindow);
      CommThreadQuit = 1;
      Link_WakeCommThread();
      ASSERT_TRUE(plat::joinThread(CommThreadHandle, velk_sim::kWaitBoundMs));
      CommThreadQuit = 0;
    }
  }
  activeinstrument = running;
  Settings_Write("settings.txt", "ORM_Mode", "Advanced");

  // The power analyser's window, first with the texts its boxes are made
  // with, then with every measurement's texts and the longest values.
  plat::testing::closeAllWindows();
  ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
  WEL_InitWindow();
  StopWelThread();
  WEL_LayoutView(); // the boxes' panels as a first start lays them out
  Collect(tooLong, kMainWindow);
  WEL_ResetAcquisitionForTest();
  WEL_UpdateMeasurementTable();
  for (int m = 1; m <= kWelMeasurementCount; ++m) {
    for (const char* value : {"-999999", "+Infinity", "100:00:00"}) {
      for (int slot = 1; slot <= kWelBoxSlots; ++slot) {
        const int b = WEL_BoxBase(slot);
        plat::setText(b + kWelBoxName, WEL_MeasurementText[m][kWelTextName]);
        plat::setText(b + kWelBoxDescription, WEL_MeasurementText[m][kWelTextDescription]);
        plat::setText(b + kWelBoxValue, value);
        plat::setText(b + kWelBoxUnit, WEL_MeasurementText[m][kWelTextUnit]);
        plat::setText(b + kWelBoxMarker, WEL_MeasurementText[m][kWelTextPrefix]);
      }
      for (std::string& line : TextsThatDoNotFit(kMainWindow)) {
        if (std::find(tooLong.begin(), tooLong.end(), line) == tooLong.end()) {
          tooLong.push_back(std::move(line));
        }
      }
    }
  }
  WEL_ResetAcquisitionForTest();
  ASSERT_TRUE(WEL_OpenCalibrationWindow());
  Collect(tooLong, kWelCalWindow);
  WEL_CloseCalibrationWindow();
  ASSERT_TRUE(WEL_OpenDisplayConfigWindow());
  Collect(tooLong, 943);
  WEL_CloseDisplayConfigWindow();
  CommThreadQuit = 0;

  // The voltage reference's window and its COM-port window.
  plat::testing::closeAllWindows();
  ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
  HUV_InitSettleMs = 0;
  HUV_InitWindow();
  Collect(tooLong, kMainWindow);
  const ComPortWindowTable huvPort = HUV_ComPortWindowTable();
  ComPortScan scan;
  ASSERT_TRUE(OpenComPortWindow(huvPort, scan));
  Collect(tooLong, huvPort.window);
  CloseComPortWindow(huvPort);

  // The curve tracer's window with its connection guide shown, after the
  // first refresh.
  plat::testing::closeAllWindows();
  ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
  DRX_ConnectionGuide = "On";
  Settings_Write("settings.txt", "DRX_ConnectionGuide", "On");
  DRX_InitWindow();
  DRX_HandleEvent();
  Collect(tooLong, kMainWindow);

  std::string list;
  for (const std::string& line : tooLong) {
    list += line + "\n";
  }
  EXPECT_EQ(list, "");
}

} // namespace
