// The power analyser (WEL310): the application folder's one header.  The
// GUI thread's side of the family: the connection, the register map, the
// calibration coefficients and the scales made from them, and the Display
// Colours window.  Everything here runs on the GUI thread; what the
// communication thread reads of it (the scales) is declared, atomic, in
// power_analyser/acquisition/acquisition.h, whose globals this folder sets.
//
// Which file defines what:
//   connection.cpp     WEL_StartConnection, WEL_StopConnection,
//                      WEL_WriteAcquisitionRegisters
//   coefficients.cpp   the calibration coefficients, WEL_LoadCalibration,
//                      WEL_ApplyCurrentRange
//   convert.cpp        pure maths: the coefficient word, registers 4, 5, 11
//                      and 12 from the settings
//   colours.cpp        the Display Colours window's table
#pragma once

#include <cstdint>
#include <string>

#include "app/resources/colour_window.h"
#include "power_analyser/acquisition/acquisition.h"

// ===================================================================== registers
// The host only writes registers 0..15 (RegisterImage, link/link.h); a full
// write sends 0..15 ascending in one transfer.  Registers 0, 2, 3, 13 and 15
// stay 0; 6, 8, 9, 10 and 14 belong to the calibration window's steps.
constexpr int kWelRegisterCount = 16;
constexpr int kWelRegRunMode = 1;          // 0 stopped, 1 first at a start, 6 running
constexpr int kWelRegSamplesPerUpdate = 4; // update period x 4000
constexpr int kWelRegIdcOffset = 5;        // coefficient word of WEL_ActiveIdcOffset
constexpr int kWelRegIdcGain = 6;
constexpr int kWelRegVdcOffset = 7;        // coefficient word of VDCoffset
constexpr int kWelRegVdcGain = 8;
constexpr int kWelRegFundamentalFreq = 11; // 0x19999 50 Hz, 0x1EB85 60 Hz
constexpr int kWelRegControl = 12;         // the bits below; others are kept
constexpr int kWelRegCalCommand = 14;
constexpr int64_t kWelRunStopped = 0, kWelRunArm = 1, kWelRunStreaming = 6;
constexpr int64_t kWelFreqWord50Hz = 0x19999, kWelFreqWord60Hz = 0x1EB85;
constexpr int64_t kWelBit4ARange = 0x1, kWelBitIir = 0x10, kWelBitAutoFreq = 0x20;
constexpr int64_t kWelBitsDcFilter = 0x300; // bit 8 voltage, bit 9 current high-pass
constexpr int64_t kWelBaudRate = 2000000;

// ===================================================================== convert.cpp
// A coefficient (nominally -1..+1) as the instrument's 24-bit two's
// complement word, full scale 8,388,607, in single precision, rounded half
// to even: 0 -> 0, 1 -> 0x7FFFFF, -1 -> 0x800001.  Beyond the range it
// saturates at 0x7FFFFF or 0x800001; a negative value too small to reach a
// count gives 0xFFFFFF.  Not a number gives 0.
int64_t WEL_CoefficientWord(float x);

// The settings that make registers 4, 5, 11 and 12.
struct WEL_AcquisitionSettings {
  float UpdatePeriod = 1.0f;        // seconds: 2, 1, 0.5, 0.2 or 0.1
  float ActiveIdcOffset = 0.0f;     // coefficient of the selected range
  std::string FundamentalFreq;      // "Auto", "50Hz", "60Hz"
  std::string DcFilter;             // "VoffIoff", "VonIoff", "VoffIon", "VonIon"
  std::string IirFilter;            // "On", "Off"
  std::string CurrentRange;         // "4Arms", "20Arms"
};
// Sets registers 4, 5, 11 and 12 of regs[0..15] from the settings.  A value
// that matches none of its texts leaves its register or bits as they were
// (an update period other than the five, "Auto" for register 11).
void WEL_BuildAcquisitionRegisters(const WEL_AcquisitionSettings& s, int64_t* regs);

// ===================================================================== coefficients.cpp
// Calibration coefficients, each named after its key in WEL_cal.txt, 0 at
// start, clamped to -1..+1 when loaded (GUI thread).  VRMSgain is
// WEL_VoltageScale and VDCoffset lives in register 7 only.
extern float IDC04Aoffset;
extern float IDC20Aoffset;
extern float IRMS04Again;
extern float IRMS20Again;
// The current offset of the selected range (register 5).
extern float WEL_ActiveIdcOffset;

// The calibration window's fields that show the coefficients' texts as
// loaded (VDCoffset, VRMSgain, IDC04Aoffset, IDC20Aoffset, IRMS04Again,
// IRMS20Again).
constexpr int kWelCalFieldVdcOffset = 633, kWelCalFieldVrmsGain = 637;
constexpr int kWelCalFieldIdc04Offset = 635, kWelCalFieldIdc20Offset = 636;
constexpr int kWelCalFieldIrms04Gain = 639, kWelCalFieldIrms20Gain = 640;
constexpr const char* kWelCalFile = "WEL_cal.txt";

// Reads the six coefficients from the file (key=value lines, the last line
// with a key wins, any letter case; a missing file, key or number gives 0,
// "nan" and "inf" are not numbers), shows each value's text in its field of
// the calibration window when that exists, puts VDCoffset's word into
// register 7 and the others, clamped, into their globals (VRMSgain into
// WEL_VoltageScale).  Sends nothing.  Returns 0.
int WEL_LoadCalibration(const std::string& fileName);
// The current scale and offset of WEL_Scope1CurrentRange ("4Arms" or
// "20Arms"; any other text keeps them) and the six power scales, each
// WEL_VoltageScale x WEL_CurrentScale x 2^25.  Sends nothing.  Returns 0.
int WEL_ApplyCurrentRange();

// ===================================================================== connection.cpp
// Opens the link at 2,000,000 baud; when it is open, copies the
// instrument's calibration text into WEL_cal.txt and loads the coefficients
// from it (only from a copy that succeeded), sends registers 0..15, register
// 1 = 1 alone, waits 250 ms, then register 1 = 6 with registers 0..15.
// The silence of the link does not count until that last write, and counts
// afresh from then (so a connect never triggers an automatic reconnect).
// Without a link: "Warning #0037".  Does not apply the current range (the
// handler's first pass with the link open does).  Returns 0.
int WEL_StartConnection();
// Register 1 = 0 with registers 0..15, then closes the link; "Warning #0038"
// and nothing sent when the link is not open.  Returns 0.
int WEL_StopConnection();
// Registers 4, 5, 11 and 12 from the acquisition settings (WEL_UpdatePeriod,
// WEL_ActiveIdcOffset, WEL_Scope1FundamentalFreq, WEL_Scope1DCFilter,
// WEL_Scope1IIRFilter, WEL_Scope1CurrentRange), then registers 0..15 sent.
// True when they went out.
bool WEL_WriteAcquisitionRegisters();

// ===================================================================== colours.cpp
// Window 5 with the power analyser's fourteen colour keys and its control
// numbers (colour buttons 1095-1108, swatch controls 1109-1122, default
// buttons 1123-1136, presets 1137 and 1138, images 2284-2297; the three
// texts take free numbers).  A change raises ScopeBackgroundDirty.
extern const ColourWindowTable WEL_ColourWindowTable;

// Runs the window until it closes; result 0.
int WEL_DisplayColoursWindow();
// Recreates the swatch images at width x height from the fourteen colours
// and shows them in those swatch controls that exist; result 0.
int WEL_RefreshColourSwatches(int width, int height);
