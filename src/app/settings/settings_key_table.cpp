// The settings variables and the ordered key table that Settings_Load reads
// and a first start writes, with each key's default.
#include "app/app.h"
#include "app/settings/settings.h"

// The variables, given their defaults from the table before main() runs (at
// the end of this file).
int64_t CheckWebsiteForUpdate, MainWindowX, MainWindowY, MainWindowWidth, MainWindowHeight,
    ORM_ColourScope1Background, ORM_ColourScope1Outline, ORM_ColourScope1Graticule,
    ORM_ColourScope1Text, ORM_ColourScopeXCrosshair, ORM_ColourScopeXTraceLiveSig,
    ORM_ColourScopeXTraceGoldenSig, ORM_ColourScopeXTraceDUTSig, ORM_ColourBackground,
    ORM_ColourPanel, ORM_ColourPanelWindow, ORM_ColourPanelText, ORM_ColourHeader,
    ORM_ColourHeaderText, ORM_Scope1HorizontalDivisions, ORM_Scope1VerticalDivisions,
    ORM_AllowSignatureOverwrite, WEL_ColourScope1Background, WEL_ColourScope1Outline,
    WEL_ColourScope1Graticule, WEL_ColourScope1Text, WEL_ColourScopeXCrosshair,
    WEL_ColourScopeXTracePrimary, WEL_ColourScopeXTraceSecondary, WEL_ColourScopeXTraceTertiary,
    WEL_ColourBackground, WEL_ColourPanel, WEL_ColourPanelWindow, WEL_ColourPanelText,
    WEL_ColourHeader, WEL_ColourHeaderText, WEL_Scope1VerticalDivisions,
    WEL_Scope1HorizontalDivisions, WEL_Scope1Dejitter, WEL_Display01, WEL_Display02, WEL_Display03,
    WEL_Display04, WEL_Display05, WEL_Display06, WEL_Display07, WEL_Display08, WEL_Display09,
    WEL_Display10, WEL_Display11, WEL_Display12, WEL_Display13, WEL_Display14, WEL_Display15,
    WEL_Display16, WEL_Display17, WEL_Display18, WEL_Display19, WEL_Display20, WEL_Display21,
    WEL_Display22, WEL_Display23, WEL_Display24, WEL_Display25, WEL_Display26,
    DRX_ColourScope1Background, DRX_ColourScope1Outline, DRX_ColourScope1Graticule,
    DRX_ColourScope1Text, DRX_ColourScopeXCrosshair, DRX_ColourScopeXTracePrimary,
    DRX_ColourScopeXTraceSecondary, DRX_ColourScopeXTraceTertiary, DRX_ColourBackground,
    DRX_ColourPanel, DRX_ColourPanelWindow, DRX_ColourPanelText, DRX_ColourHeader,
    DRX_ColourHeaderText, DRX_ComPort, DRX_BaseGate_ClampMenuOption, DRX_BaseGate_ZeroStepOption,
    HUV_ComPort, JOT_ColourScope1Background, JOT_ColourScope1Outline, JOT_ColourScope1Graticule,
    JOT_ColourScope1Text, JOT_ColourScopeXCrosshair, JOT_ColourScopeXTracePrimary,
    JOT_ColourScopeXTraceSecondary, JOT_ColourScopeXTraceTertiary, JOT_ColourBackground,
    JOT_ColourPanel, JOT_ColourPanelWindow, JOT_ColourPanelText, JOT_ColourHeader,
    JOT_ColourHeaderText, JOT_ComPort;
// All eleven have the default 0.0, which is also what static storage holds before any code runs. A
// variable added here needs its own DoubleKey row below; without one, Settings_Load neither fills
// it nor stores it.
double DRX_SmallCurrentOffset, DRX_SlopeOffsetMeasuredVoltage, DRX_SlopeOffsetMeasuredCurrent,
    JOT_Cal_Range1_Zero, JOT_Cal_Range2_Zero, JOT_Cal_Range3_Zero, JOT_Cal_Range4_Zero,
    JOT_Cal_Range5_Zero, JOT_Cal_Range6_Zero, JOT_Cal_Range7_Zero, JOT_Cal_Range8_Zero;
// These strings must stay above defaultsApplied at the end of the file: objects in one source file
// are initialised in order of definition, and assigning to a string not yet constructed is
// undefined behaviour. Between source files the order is not fixed, so a static initialiser
// elsewhere cannot count on the defaults being in place. Thresholds, delays and times are held as
// text with their unit, such as "0.50%" or "10 cycles".
std::string DateOfLastUpdateCheck, ORM_Mode, ORM_DisplayView, ORM_TestPlanFileName,
    ORM_TestPlanFileNameRecent1, ORM_TestPlanFileNameRecent2, ORM_TestPlanFileNameRecent3,
    ORM_TestPlanFileNameRecent4, ORM_TestPlanFileNameRecent5, ORM_TestPlanFileNameRecent6,
    ORM_TestPlanFileNameRecent7, ORM_TestPlanFileNameRecent8, ORM_Scope1GraticuleMode,
    ORM_Scope1CrosshairMode, ORM_ScopeXCrosshairMode, ORM_PCBCrosshairType,
    ORM_OpenCircuitDetectThreshold, ORM_StableSignatureDetectThreshold, ORM_SignatureCaptureDelay,
    ORM_GoldenVsLiveThreshold, WEL_DisplayView, WEL_Scope1GraticuleMode, WEL_Scope1CrosshairMode,
    WEL_Scope1LinesDots, WEL_Scope1Timebase, WEL_Scope1VerticalGainVolts,
    WEL_Scope1VerticalGainAmps, WEL_Scope1CurrentRange, WEL_Scope1IIRFilter, WEL_Scope1DCFilter,
    WEL_Scope1UpdateRate, WEL_Scope1FundamentalFreq, WEL_RollingAverageTime, WEL_RollingDeviation,
    DRX_ConnectionGuide, DRX_LiveReadings;

namespace {

// 16 * 65536 + 16 * 256 + 16, or 0x101010: the three colour bytes are equal, so it reads the same
// with red or blue first.
constexpr int64_t kNearBlack = 1052688; // window background
// 34 * 65536, or 0x220000: only the highest of the three colour bytes is set. That is a blue only
// when blue is the high byte (0xBBGGRR, as in a Windows COLORREF); in red-first order the same
// number would be a dark red.
constexpr int64_t kDarkBlue = 2228224;  // panel window

// Builds a row whose type and pointer agree. Settings_Load chooses its branch by the type and
// writes through the pointer with no null check, so `v` must not be null. With MainWindowWidth and
// 1531, the variable starts at 1531, and a file without the key gets the line
// "MainWindowWidth=1531".
constexpr SettingKey IntKey(const char* key, int64_t* v, int64_t def) {
  // The values are positional, in the member order of SettingKey, so a change to the struct means
  // changing all three helpers. The pointers left null are what setTableDefaults goes by to skip
  // them.
  return SettingKey{key, SettingType::Integer, v, nullptr, nullptr, def, 0.0, ""};
}
// As with IntKey, `v` must not be null. Settings_Load stores a missing value with 18 decimals, so
// a default closer to zero than 5e-19 would come back from the file as 0.
constexpr SettingKey DoubleKey(const char* key, double* v, double def) {
  return SettingKey{key, SettingType::Double, nullptr, v, nullptr, 0, def, ""};
}
// The one helper that may be given a null `v`. Settings_Load takes a text row without a variable
// as the instrument choice and puts its value into ChosenInstrument, so only one such row may
// exist. `def` must not be empty: an empty value counts as missing, and Settings_Load would append
// another "key=" line on each load while the variable stays empty.
constexpr SettingKey TextKey(const char* key, std::string* v, const char* def) {
  // The row keeps the pointers to `key` and `def`, not copies of the text, so both must live as
  // long as the table; string literals do.
  return SettingKey{key, SettingType::Text, nullptr, nullptr, v, 0, 0.0, def};
}

} // namespace

// Row order is the order in which Settings_Load queues missing keys, so a new file gets its lines
// in this order. In an existing file a new key goes to the end, wherever its row stands here.
// Lookup compares a key with the end of the text before "=", so no key may be the ending of
// another: a key "ComPort" would match "JOT_ComPort=3" and read "JOT_3". Renaming a key leaves its
// old line behind, and the stored value is not carried over.
const SettingKey SettingKeys[] = {
    TextKey("ActiveInstrument", nullptr, "ORM310"), // activeinstrument and ChosenInstrument
    IntKey("CheckWebsiteForUpdate", &CheckWebsiteForUpdate, 1),
    TextKey("DateOfLastUpdateCheck", &DateOfLastUpdateCheck, "1/1/2021"),
    IntKey("MainWindowX", &MainWindowX, 0),
    IntKey("MainWindowY", &MainWindowY, 0),
    IntKey("MainWindowWidth", &MainWindowWidth, 1531),
    IntKey("MainWindowHeight", &MainWindowHeight, 710),
    IntKey("ORM_ColourScope1Background", &ORM_ColourScope1Background, ColourBlack),
    IntKey("ORM_ColourScope1Outline", &ORM_ColourScope1Outline, ColourDarkGreen),
    IntKey("ORM_ColourScope1Graticule", &ORM_ColourScope1Graticule, ColourDarkGreen),
    IntKey("ORM_ColourScope1Text", &ORM_ColourScope1Text, ColourWhite),
    IntKey("ORM_ColourScopeXCrosshair", &ORM_ColourScopeXCrosshair, ColourDarkGreen),
    IntKey("ORM_ColourScopeXTraceLiveSig", &ORM_ColourScopeXTraceLiveSig, ColourRed),
    IntKey("ORM_ColourScopeXTraceGoldenSig", &ORM_ColourScopeXTraceGoldenSig, ColourOrange),
    IntKey("ORM_ColourScopeXTraceDUTSig", &ORM_ColourScopeXTraceDUTSig, ColourBlue),
    IntKey("ORM_ColourBackground", &ORM_ColourBackground, kNearBlack),
    IntKey("ORM_ColourPanel", &ORM_ColourPanel, ColourGrey),
    IntKey("ORM_ColourPanelWindow", &ORM_ColourPanelWindow, kDarkBlue),
    IntKey("ORM_ColourPanelText", &ORM_ColourPanelText, ColourWhite),
    IntKey("ORM_ColourHeader", &ORM_ColourHeader, ColourBlack),
    IntKey("ORM_ColourHeaderText", &ORM_ColourHeaderText, ColourDarkGreen),
    TextKey("ORM_Mode", &ORM_Mode, "Advanced"),
    TextKey("ORM_DisplayView", &ORM_DisplayView, "2miniscopes+PCB+TestTree+BadTree"),
    TextKey("ORM_TestPlanFileName", &ORM_TestPlanFileName, "testplans\\demo1.qtp"),
    TextKey("ORM_TestPlanFileNameRecent1", &ORM_TestPlanFileNameRecent1, "untitled.qtp"),
    TextKey("ORM_TestPlanFileNameRecent2", &ORM_TestPlanFileNameRecent2, "untitled.qtp"),
    TextKey("ORM_TestPlanFileNameRecent3", &ORM_TestPlanFileNameRecent3, "untitled.qtp"),
    TextKey("ORM_TestPlanFileNameRecent4", &ORM_TestPlanFileNameRecent4, "untitled.qtp"),
    TextKey("ORM_TestPlanFileNameRecent5", &ORM_TestPlanFileNameRecent5, "untitled.qtp"),
    TextKey("ORM_TestPlanFileNameRecent6", &ORM_TestPlanFileNameRecent6, "untitled.qtp"),
    TextKey("ORM_TestPlanFileNameRecent7", &ORM_TestPlanFileNameRecent7, "untitled.qtp"),
    TextKey("ORM_TestPlanFileNameRecent8", &ORM_TestPlanFileNameRecent8, "untitled.qtp"),
    TextKey("ORM_Scope1GraticuleMode", &ORM_Scope1GraticuleMode, "On"),
    TextKey("ORM_Scope1CrosshairMode", &ORM_Scope1CrosshairMode, "On"),
    TextKey("ORM_ScopeXCrosshairMode", &ORM_ScopeXCrosshairMode, "Off"),
    TextKey("ORM_PCBCrosshairType", &ORM_PCBCrosshairType, "1 line"),
    IntKey("ORM_Scope1HorizontalDivisions", &ORM_Scope1HorizontalDivisions, 5),
    IntKey("ORM_Scope1VerticalDivisions", &ORM_Scope1VerticalDivisions, 5),
    IntKey("ORM_AllowSignatureOverwrite", &ORM_AllowSignatureOverwrite, 0),
    TextKey("ORM_OpenCircuitDetectThreshold", &ORM_OpenCircuitDetectThreshold, "0.50%"),
    TextKey("ORM_StableSignatureDetectThreshold", &ORM_StableSignatureDetectThreshold, "1.00%"),
    TextKey("ORM_SignatureCaptureDelay", &ORM_SignatureCaptureDelay, "10 cycles"),
    TextKey("ORM_GoldenVsLiveThreshold", &ORM_GoldenVsLiveThreshold, "1.50%"),
    IntKey("WEL_ColourScope1Background", &WEL_ColourScope1Background, ColourBlack),
    IntKey("WEL_ColourScope1Outline", &WEL_ColourScope1Outline, ColourDarkGreen),
    IntKey("WEL_ColourScope1Graticule", &WEL_ColourScope1Graticule, ColourDarkGreen),
    IntKey("WEL_ColourScope1Text", &WEL_ColourScope1Text, ColourWhite),
    IntKey("WEL_ColourScopeXCrosshair", &WEL_ColourScopeXCrosshair, ColourDarkGreen),
    IntKey("WEL_ColourScopeXTracePrimary", &WEL_ColourScopeXTracePrimary, ColourRed),
    IntKey("WEL_ColourScopeXTraceSecondary", &WEL_ColourScopeXTraceSecondary, ColourBlue),
    IntKey("WEL_ColourScopeXTraceTertiary", &WEL_ColourScopeXTraceTertiary, ColourYellow),
    IntKey("WEL_ColourBackground", &WEL_ColourBackground, kNearBlack),
    IntKey("WEL_ColourPanel", &WEL_ColourPanel, ColourGrey),
    IntKey("WEL_ColourPanelWindow", &WEL_ColourPanelWindow, kDarkBlue),
    IntKey("WEL_ColourPanelText", &WEL_ColourPanelText, ColourWhite),
    IntKey("WEL_ColourHeader", &WEL_ColourHeader, ColourBlack),
    IntKey("WEL_ColourHeaderText", &WEL_ColourHeaderText, ColourDarkGreen),
    TextKey("WEL_DisplayView", &WEL_DisplayView, "Scope+18"),
    TextKey("WEL_Scope1GraticuleMode", &WEL_Scope1GraticuleMode, "On"),
    TextKey("WEL_Scope1CrosshairMode", &WEL_Scope1CrosshairMode, "On"),
    IntKey("WEL_Scope1VerticalDivisions", &WEL_Scope1VerticalDivisions, 4),
    IntKey("WEL_Scope1HorizontalDivisions", &WEL_Scope1HorizontalDivisions, 5),
    TextKey("WEL_Scope1LinesDots", &WEL_Scope1LinesDots, "Lines"),
    IntKey("WEL_Scope1Dejitter", &WEL_Scope1Dejitter, 1),
    TextKey("WEL_Scope1Timebase", &WEL_Scope1Timebase, "3cycles"),
    TextKey("WEL_Scope1VerticalGainVolts", &WEL_Scope1VerticalGainVolts, "Auto"),
    TextKey("WEL_Scope1VerticalGainAmps", &WEL_Scope1VerticalGainAmps, "Auto"),
    TextKey("WEL_Scope1CurrentRange", &WEL_Scope1CurrentRange, "20Arms"),
    TextKey("WEL_Scope1IIRFilter", &WEL_Scope1IIRFilter, "On"),
    TextKey("WEL_Scope1DCFilter", &WEL_Scope1DCFilter, "VoffIoff"),
    TextKey("WEL_Scope1UpdateRate", &WEL_Scope1UpdateRate, "1s"),
    TextKey("WEL_Scope1FundamentalFreq", &WEL_Scope1FundamentalFreq, "Auto"),
    TextKey("WEL_RollingAverageTime", &WEL_RollingAverageTime, "16s"),
    TextKey("WEL_RollingDeviation", &WEL_RollingDeviation, "10%"),
    IntKey("WEL_Display01", &WEL_Display01, 1),
    IntKey("WEL_Display02", &WEL_Display02, 2),
    IntKey("WEL_Display03", &WEL_Display03, 3),
    IntKey("WEL_Display04", &WEL_Display04, 4),
    IntKey("WEL_Display05", &WEL_Display05, 5),
    IntKey("WEL_Display06", &WEL_Display06, 6),
    IntKey("WEL_Display07", &WEL_Display07, 7),
    IntKey("WEL_Display08", &WEL_Display08, 8),
    IntKey("WEL_Display09", &WEL_Display09, 9),
    IntKey("WEL_Display10", &WEL_Display10, 10),
    IntKey("WEL_Display11", &WEL_Display11, 11),
    IntKey("WEL_Display12", &WEL_Display12, 12),
    IntKey("WEL_Display13", &WEL_Display13, 13),
    IntKey("WEL_Display14", &WEL_Display14, 14),
    IntKey("WEL_Display15", &WEL_Display15, 15),
    IntKey("WEL_Display16", &WEL_Display16, 16),
    IntKey("WEL_Display17", &WEL_Display17, 17),
    IntKey("WEL_Display18", &WEL_Display18, 18),
    IntKey("WEL_Display19", &WEL_Display19, 1),
    IntKey("WEL_Display20", &WEL_Display20, 2),
    IntKey("WEL_Display21", &WEL_Display21, 3),
    IntKey("WEL_Display22", &WEL_Display22, 4),
    IntKey("WEL_Display23", &WEL_Display23, 5),
    IntKey("WEL_Display24", &WEL_Display24, 6),
    IntKey("WEL_Display25", &WEL_Display25, 7),
    IntKey("WEL_Display26", &WEL_Display26, 8),
    IntKey("DRX_ColourScope1Background", &DRX_ColourScope1Background, ColourBlack),
    IntKey("DRX_ColourScope1Outline", &DRX_ColourScope1Outline, ColourDarkGreen),
    IntKey("DRX_ColourScope1Graticule", &DRX_ColourScope1Graticule, ColourDarkGreen),
    IntKey("DRX_ColourScope1Text", &DRX_ColourScope1Text, ColourWhite),
    IntKey("DRX_ColourScopeXCrosshair", &DRX_ColourScopeXCrosshair, ColourDarkGreen),
    IntKey("DRX_ColourScopeXTracePrimary", &DRX_ColourScopeXTracePrimary, ColourRed),
    IntKey("DRX_ColourScopeXTraceSecondary", &DRX_ColourScopeXTraceSecondary, ColourBlue),
    IntKey("DRX_ColourScopeXTraceTertiary", &DRX_ColourScopeXTraceTertiary, ColourYellow),
    IntKey("DRX_ColourBackground", &DRX_ColourBackground, kNearBlack),
    IntKey("DRX_ColourPanel", &DRX_ColourPanel, ColourGrey),
    IntKey("DRX_ColourPanelWindow", &DRX_ColourPanelWindow, kDarkBlue),
    IntKey("DRX_ColourPanelText", &DRX_ColourPanelText, ColourWhite),
    IntKey("DRX_ColourHeader", &DRX_ColourHeader, ColourBlack),
    IntKey("DRX_ColourHeaderText", &DRX_ColourHeaderText, ColourDarkGreen),
    IntKey("DRX_ComPort", &DRX_ComPort, 0),
    TextKey("DRX_ConnectionGuide", &DRX_ConnectionGuide, "Off"),
    IntKey("DRX_BaseGate_ClampMenuOption", &DRX_BaseGate_ClampMenuOption, 1),
    IntKey("DRX_BaseGate_ZeroStepOption", &DRX_BaseGate_ZeroStepOption, 1),
    DoubleKey("DRX_SmallCurrentOffset", &DRX_SmallCurrentOffset, 0.0),
    DoubleKey("DRX_SlopeOffsetMeasuredVoltage", &DRX_SlopeOffsetMeasuredVoltage, 0.0),
    DoubleKey("DRX_SlopeOffsetMeasuredCurrent", &DRX_SlopeOffsetMeasuredCurrent, 0.0),
    TextKey("DRX_LiveReadings", &DRX_LiveReadings, "Realtime"),
    IntKey("HUV_ComPort", &HUV_ComPort, 0),
    IntKey("JOT_ColourScope1Background", &JOT_ColourScope1Background, ColourBlack),
    IntKey("JOT_ColourScope1Outline", &JOT_ColourScope1Outline, ColourDarkGreen),
    IntKey("JOT_ColourScope1Graticule", &JOT_ColourScope1Graticule, ColourDarkGreen),
    IntKey("JOT_ColourScope1Text", &JOT_ColourScope1Text, ColourWhite),
    IntKey("JOT_ColourScopeXCrosshair", &JOT_ColourScopeXCrosshair, ColourDarkGreen),
    IntKey("JOT_ColourScopeXTracePrimary", &JOT_ColourScopeXTracePrimary, ColourRed),
    IntKey("JOT_ColourScopeXTraceSecondary", &JOT_ColourScopeXTraceSecondary, ColourBlue),
    IntKey("JOT_ColourScopeXTraceTertiary", &JOT_ColourScopeXTraceTertiary, ColourYellow),
    IntKey("JOT_ColourBackground", &JOT_ColourBackground, kNearBlack),
    IntKey("JOT_ColourPanel", &JOT_ColourPanel, ColourGrey),
    IntKey("JOT_ColourPanelWindow", &JOT_ColourPanelWindow, kDarkBlue),
    IntKey("JOT_ColourPanelText", &JOT_ColourPanelText, ColourWhite),
    IntKey("JOT_ColourHeader", &JOT_ColourHeader, ColourBlack),
    IntKey("JOT_ColourHeaderText", &JOT_ColourHeaderText, ColourDarkGreen),
    IntKey("JOT_ComPort", &JOT_ComPort, 0),
    DoubleKey("JOT_Cal_Range1_Zero", &JOT_Cal_Range1_Zero, 0.0),
    DoubleKey("JOT_Cal_Range2_Zero", &JOT_Cal_Range2_Zero, 0.0),
    DoubleKey("JOT_Cal_Range3_Zero", &JOT_Cal_Range3_Zero, 0.0),
    DoubleKey("JOT_Cal_Range4_Zero", &JOT_Cal_Range4_Zero, 0.0),
    DoubleKey("JOT_Cal_Range5_Zero", &JOT_Cal_Range5_Zero, 0.0),
    DoubleKey("JOT_Cal_Range6_Zero", &JOT_Cal_Range6_Zero, 0.0),
    DoubleKey("JOT_Cal_Range7_Zero", &JOT_Cal_Range7_Zero, 0.0),
    DoubleKey("JOT_Cal_Range8_Zero", &JOT_Cal_Range8_Zero, 0.0),
};
// Has to stand in this file, after the array: settings.h declares the table without a size, so
// sizeof works only where the initialiser is seen. A row added above enters the loop of
// Settings_Load with no other change. Both constants would be private to this file but for their
// extern declarations in settings.h, so that include is needed for linking.
const size_t SettingKeyCount = sizeof SettingKeys / sizeof SettingKeys[0];

namespace {

// Has to run before the first Settings_Load, which stores what a variable holds, not the table's
// default, when its key is missing: without this a new settings.txt would get "MainWindowWidth=0"
// instead of 1531. It assigns only to variables defined above, so it can run during static
// initialisation.
void setTableDefaults() {
  for (const SettingKey& k : SettingKeys) {
    // The null tests take the place of a switch on the type: the helpers set at most one pointer
    // in a row, so at most one of these three lines acts, and for ActiveInstrument none does. A
    // new SettingType needs a line here as well as a case in Settings_Load.
    if (k.integer != nullptr) *k.integer = k.integerDefault;
    if (k.real != nullptr) *k.real = k.realDefault;
    if (k.text != nullptr) *k.text = k.textDefault;
  }
}

// Runs after the variables above are constructed (same file, later line).
const bool defaultsApplied = (setTableDefaults(), true);

} // namespace

// Changes memory only; settings.txt stays as it is, and a following Settings_Load replaces these
// values with those the file holds. The loader's first-load mark is not reset: once a load has
// run, the next one fills ChosenInstrument but leaves activeinstrument at the value set here,
// unless Settings_ResetFirstLoadForTest is called in between.
void Settings_SetDefaults() {
  // Set by hand because setTableDefaults skips the row without a variable. The text repeats that
  // row's default, so the two must be changed together; Settings_Load falls back to the row's own
  // text only when activeinstrument is empty.
  activeinstrument = "ORM310";
  ChosenInstrument.clear(); // set by the first Settings_Load
  setTableDefaults();
}
