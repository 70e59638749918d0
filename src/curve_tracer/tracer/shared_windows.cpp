// The curve tracer's tables for the shared Display Colours and COM port
// windows: its own keys and control numbers.  The tracer reads its ribbon
// colours only when its window is built, so a change shows at the next start
// and the colour window asks for no redraw.
#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/window.h"

#include "app/settings/settings.h"
#include "link/link.h"

const ColourWindowTable DRX_ColourWindowTable = {
    .window = 5,
    .texts = {1654, 1655, 1656},
    .textLines = {"Change colours used on the scope display(s):",
                  "Change colours used on control ribbon (these settings update on VELK restart):",
                  "Note: Changes are automatically saved when altered."},
    .rows =
        {
            // label, key, global, row default, label button, default button, swatch, swatch image
            {"Scope Background > ", "DRX_ColourScope1Background", &DRX_ColourScope1Background, 0, 1659, 1673,
             1687, 2284},
            {"Scope Outline > ", "DRX_ColourScope1Outline", &DRX_ColourScope1Outline, 34816, 1660, 1674, 1688,
             2285},
            {"Scope Graticule > ", "DRX_ColourScope1Graticule", &DRX_ColourScope1Graticule, 34816, 1661, 1675,
             1689, 2286},
            {"Scope Crosshair > ", "DRX_ColourScopeXCrosshair", &DRX_ColourScopeXCrosshair, 34816, 1662, 1676,
             1690, 2287},
            {"Scope Text > ", "DRX_ColourScope1Text", &DRX_ColourScope1Text, 16777215, 1663, 1677, 1691, 2288},
            {"Scope Primary Trace > ", "DRX_ColourScopeXTracePrimary", &DRX_ColourScopeXTracePrimary, 255, 1664,
             1678, 1692, 2289},
            {"Scope Secondary Trace > ", "DRX_ColourScopeXTraceSecondary", &DRX_ColourScopeXTraceSecondary,
             16711680, 1665, 1679, 1693, 2290},
            {"Scope Tertiary Trace > ", "DRX_ColourScopeXTraceTertiary", &DRX_ColourScopeXTraceTertiary, 65535,
             1666, 1680, 1694, 2291},
            {"Background > ", "DRX_ColourBackground", &DRX_ColourBackground, 3028526, 1667, 1681, 1695, 2292},
            {"Panel > ", "DRX_ColourPanel", &DRX_ColourPanel, 7371891, 1668, 1682, 1696, 2293},
            {"Panel Window > ", "DRX_ColourPanelWindow", &DRX_ColourPanelWindow, 8327734, 1669, 1683, 1697, 2294},
            {"Panel Text > ", "DRX_ColourPanelText", &DRX_ColourPanelText, 16777215, 1670, 1684, 1698, 2295},
            {"Header > ", "DRX_ColourHeader", &DRX_ColourHeader, 0, 1671, 1685, 1699, 2296},
            {"Header Text > ", "DRX_ColourHeaderText", &DRX_ColourHeaderText, 42495, 1672, 1686, 1700, 2297},
        },
    .presetCount = 2,
    .presets =
        {
            {1657, "Set colours: default",
             {0, 34816, 34816, 34816, 16777215, 255, 55295, 16711680, 3028526, 7371891, 2228224, 16777215, 0,
              42495}},
            {1658, "Set colours: white version",
             {0, 34816, 34816, 34816, 16777215, 255, 16711680, 65535, 0, 6684672, 2228224, 16777215, 0, 42495}},
        },
    .errorText = "Error #00xx 'Display Colours' window won't start",
    .afterChange = nullptr,
};

void DRX_DisplayColoursWindow() { DisplayColoursWindow(DRX_ColourWindowTable); }

void DRX_RefreshColourSwatches(int width, int height) { RefreshColourSwatches(DRX_ColourWindowTable, width, height); }

ComPortWindowTable DRX_ComPortWindowTable() {
  ComPortWindowTable t;
  t.window = 1566;
  t.x = 200;
  t.y = 10;
  t.firstControl = 1644;
  t.key = "DRX_ComPort";
  t.comPort = &DRX_ComPort;
  t.trialBaud = 115200;
  // The port the open link holds (the window may change DRX_ComPort while
  // the link stays on the port it was opened on).
  t.livePort = [] { return LinkRunning.load() == 1 ? static_cast<int>(DRX_LinkComPort) : 0; };
  return t;
}

void DRX_ComPortWindow() { ComPortWindow(DRX_ComPortWindowTable()); }
