// The power analyser's calibration window (window 944): the technician's
// step-by-step procedure for the voltage and current DC offsets and the AC
// gains, and the calibration file WEL_cal.txt it saves to the instrument's
// EEPROM user area and loads back from it.
//
// Threads: everything here runs on the GUI thread.  The communication thread
// never touches the window: it keeps the newest live DC readings and posts
// their texts to the GUI thread, which writes controls 652/658/659 only
// while they exist (power_analyser/acquisition/comm_thread.cpp), and it
// publishes the raw rms readings as atomics (WEL_RawUrms, WEL_RawIrms).
// A transfer therefore reads the text the window shows and the last whole
// raw reading, never something half written.
//
// Which file defines what:
//   convert.cpp   pure maths: the number text, the DC and AC transfers, the
//                 lines of WEL_cal.txt and their check
//   window.cpp    the control table, opening, the event loop and closing
//   actions.cpp   the step table, the step and transfer handlers, Save, Load
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/platform.h"

constexpr int kWelCalWindow = 944;
constexpr int kWelCalLoadButton = 631, kWelCalSaveButton = 632;
// The reference values of the AC steps (volts, amperes on the 4 A and on the
// 20 A range).
constexpr int kWelCalRefVolts = 660, kWelCalRef4A = 662, kWelCalRef20A = 663;

// ===================================================================== convert.cpp
// A value as the window writes it: exactly ten decimals of the float's exact
// binary value, then trailing zeros and a bare point dropped ("0",
// "0.0000001192", "-0.9999998808"); a value that rounds to zero is "0"
// whatever its sign; "+Infinity", "-Infinity", "NaN".
std::string WEL_NumberText(float value);
// The live DC word shown as text to a coefficient: its leading decimal
// number (0 when it starts with none, as the placeholder does) as a float r,
// r - 16,777,216 when r is above 8,388,608 (8,388,608 itself stays), over
// 8,388,608, all in single precision.
float WEL_DcTransfer(std::string_view liveText);
// The reference text's leading number (0 when none) over the raw rms
// reading, in single precision: infinite or not a number when the raw
// reading is 0.
float WEL_AcTransfer(std::string_view referenceText, float raw);

// The six coefficient texts in the order of their lines in WEL_cal.txt.
struct WEL_CalFields {
  std::string VdcOffset, VrmsGain, Idc04Offset, Idc20Offset, Irms04Gain, Irms20Gain;
};
// The seven lines of WEL_cal.txt, each ended by CR LF: "CALdate=dd/Mon/
// yyyy@hh:mm:ss" (English month names in any locale), then VDCoffset,
// VRMSgain, IDC04Aoffset, IDC20Aoffset, IRMS04Again, IRMS20Again with the
// texts as they stand.
std::string WEL_CalFileText(const plat::LocalTime& savedAt, const WEL_CalFields& fields);
// True when every one of the six texts is empty or a finite decimal number
// (the whole text, blanks around it allowed) and the file fits the EEPROM's
// user area (1,792 bytes).
bool WEL_CalFileValid(const WEL_CalFields& fields, const std::string& fileText);

// ===================================================================== window.cpp
// Opens window 944 at window 1's position + (50, 50) with its controls at
// their opening texts; false after "Error #0053 WEL Calibrate window won't
// start" when it cannot be opened.
bool WEL_OpenCalibrationWindow();
// Acts on one event of the window's loop (EventCode takes its kind); true
// when the window is to close: a close request from any window, or the
// window's own deactivation that leaves another window (or none of the
// program's) active.  Boxes of the program's own messages do not count.
bool WEL_CalibrationWindowEvent(const plat::Event& ev);
void WEL_CloseCalibrationWindow();
// Opens the window and runs its loop until it closes (menu item 56).
void WEL_CalibrationWindow();

// ===================================================================== actions.cpp
// The control event of a step, transfer, Save or Load button (any other
// control: nothing).  Every handler but Save acts only while the link is
// open (LinkRunning 1) and otherwise shows its own warning and changes
// nothing.
void WEL_CalibrationControl(int control);
// Save: checks the six coefficient fields, writes WEL_cal.txt whole (dated
// by the clock seam; a differing file it replaces kept as WEL_cal.txt.bak)
// and, with the link open, copies it into the EEPROM user area.  Not valid:
// "Warning #0081 Calibration values not valid - WEL_cal.txt not saved" and
// nothing written.  The three gains all 0 (or empty): the Yes/No box
// "Warning #0096" asks first, and No writes nothing anywhere.  The file
// cannot be written (or cannot be read, or its backup cannot be written):
// "Warning #0082 Cannot write WEL_cal.txt - calibration not saved" and
// nothing copied.  Link closed: the file is written, then "Warning #0083
// Instrument not connected - WEL_cal.txt saved, instrument not updated"
// (the next connect replaces the file with the instrument's copy).
void WEL_SaveCalibration();
// Load: WEL_LoadInstrumentCalibration without a notice for a replaced file
// (still kept as .bak); the calibration loaded also fills the six fields,
// and nothing is applied when there is none.
void WEL_LoadCalibrationFromInstrument();
