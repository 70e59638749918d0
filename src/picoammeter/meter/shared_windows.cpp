// The picoammeter's tables for the shared Display Colours and COM port
// windows: its own keys and control numbers, the texts and values both
// windows share with the curve tracer's.
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"

#include "app/settings/settings.h"
#include "link/link.h"

const ColourWindowTable JOT_ColourWindowTable = {
    .window = 5,
    .texts = {1917, 1918, 1919},
    .textLines = {"Change colours used on the scope display(s):",
                  "Change colours used on control ribbon (these settings update on VELK restart):",
                  "Note: Changes are automatically saved when altered."},
    .rows =
        {
            // label, key, global, row default, label button, default button, swatch, swatch image
            {"Scope Background > ", "JOT_ColourScope1Background", &JOT_ColourScope1Background, 0, 1922, 1936,
             1950, 2284},
            {"Scope Outline > ", "JOT_ColourScope1Outline", &JOT_ColourScope1Outline, 34816, 1923, 1937, 1951,
             2285},
            {"Scope Graticule > ", "JOT_ColourScope1Graticule", &JOT_ColourScope1Graticule, 34816, 1924, 1938,
             1952, 2286},
            {"Scope Crosshair > ", "JOT_ColourScopeXCrosshair", &JOT_ColourScopeXCrosshair, 34816, 1925, 1939,
             1953, 2287},
            {"Scope Text > ", "JOT_ColourScope1Text", &JOT_ColourScope1Text, 16777215, 1926, 1940, 1954, 2288},
            {"Scope Primary Trace > ", "JOT_ColourScopeXTracePrimary", &JOT_ColourScopeXTracePrimary, 255, 1927,
             1941, 1955, 2289},
            {"Scope Secondary Trace > ", "JOT_ColourScopeXTraceSecondary", &JOT_ColourScopeXTraceSecondary,
             16711680, 1928, 1942, 1956, 2290},
            {"Scope Tertiary Trace > ", "JOT_ColourScopeXTraceTertiary", &JOT_ColourScopeXTraceTertiary, 65535,
             1929, 1943, 1957, 2291},
            {"Background > ", "JOT_ColourBackground", &JOT_ColourBackground, 3028526, 1930, 1944, 1958, 2292},
            {"Panel > ", "JOT_ColourPanel", &JOT_ColourPanel, 7371891, 1931, 1945, 1959, 2293},
            {"Panel Window > ", "JOT_ColourPanelWindow", &JOT_ColourPanelWindow, 8327734, 1932, 1946, 1960, 2294},
            {"Panel Text > ", "JOT_ColourPanelText", &JOT_ColourPanelText, 16777215, 1933, 1947, 1961, 2295},
            {"Header > ", "JOT_ColourHeader", &JOT_ColourHeader, 0, 1934, 1948, 1962, 2296},
            {"Header Text > ", "JOT_ColourHeaderText", &JOT_ColourHeaderText, 42495, 1935, 1949, 1963, 2297},
        },
    .presetCount = 2,
    .presets =
        {
            {1920, "Set colours: default",
             {0, 34816, 34816, 34816, 16777215, 255, 55295, 16711680, 3028526, 7371891, 2228224, 16777215, 0,
              42495}},
            {1921, "Set colours: white version",
             {0, 34816, 34816, 34816, 16777215, 255, 16711680, 65535, 0, 6684672, 2228224, 16777215, 0, 42495}},
        },
    .errorText = "Error #00xx 'Display Colours' window won't start",
    // The picoammeter reads its colours only when its window is built.
    .afterChange = nullptr,
};

ComPortWindowTable JOT_ComPortWindowTable() {
  ComPortWindowTable t;
  t.window = 1817;
  t.firstControl = 1907;
  t.key = "JOT_ComPort";
  t.comPort = &JOT_ComPort;
  t.trialBaud = 115200;
  // The port the open link holds (the window may change JOT_ComPort while the
  // link stays on the port it was opened on).
  t.livePort = [] { return LinkRunning.load() == 1 ? static_cast<int>(JOT_LinkComPort) : 0; };
  return t;
}

void JOT_DisplayColoursWindow() { DisplayColoursWindow(JOT_ColourWindowTable); }

void JOT_RefreshColourSwatches(int width, int height) { RefreshColourSwatches(JOT_ColourWindowTable, width, height); }

void JOT_ComPortWindow() { ComPortWindow(JOT_ComPortWindowTable()); }
