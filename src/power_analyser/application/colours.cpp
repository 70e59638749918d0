// The power analyser's Display Colours window: its keys, numbers and values.
// The scope colours reach the scope when its background is next rebuilt,
// which every change asks for (the renderer reads them from the scope
// settings published here first).
#include "power_analyser/application/wel.h"

#include "app/resources/layout.h"
#include "app/settings/settings.h"

namespace {
// Reached through afterChange in the table below. The colour globals are copied into the settings
// under their mutex, so the communication thread takes a whole set and does not read the globals
// while they change.
void RebuildScopeBackground() {
  WEL_PublishScopeSettings();
  // Raised last: PreparePicture clears the flag and then redraws from the published settings, so a
  // flag raised before the publish could be used up on the old colours. Several changes before the
  // next picture cost one redraw.
  ScopeBackgroundDirty = 1;
}
} // namespace

// Rows and preset colours line up by position, 14 of each, so a row added, removed or moved needs
// the same change in both presets. The ninth colour, for example, belongs to "Background > ":
// 0x000000 in the dark preset, 0x2E362E in the light one. A row's own default is separate from the
// presets: "Panel Window > " has 0x7F1236, while both presets give 0x220000.
const ColourWindowTable WEL_ColourWindowTable = {
    .window = 5,
    .texts = {plat::Any, plat::Any, plat::Any},
    .textLines = {"Change colours used on the scope display(s):",
                  "Change colours used on control ribbon (settings update on VELK restart):",
                  "Note: Changes are automatically saved when altered."},
    .rows =
        {
            // label, key, global, row default, colour button, default button, swatch, swatch image
            {"Scope Background > ", "WEL_ColourScope1Background", &WEL_ColourScope1Background, 0x000000, 1095,
             1123, 1109, 2284},
            {"Scope Outline > ", "WEL_ColourScope1Outline", &WEL_ColourScope1Outline, 0x008800, 1096, 1124, 1110,
             2285},
            {"Scope Graticule > ", "WEL_ColourScope1Graticule", &WEL_ColourScope1Graticule, 0x008800, 1097, 1125,
             1111, 2286},
            {"Scope Crosshair > ", "WEL_ColourScopeXCrosshair", &WEL_ColourScopeXCrosshair, 0x008800, 1098, 1126,
             1112, 2287},
            {"Scope Text > ", "WEL_ColourScope1Text", &WEL_ColourScope1Text, 0xFFFFFF, 1099, 1127, 1113, 2288},
            {"Scope Primary Trace > ", "WEL_ColourScopeXTracePrimary", &WEL_ColourScopeXTracePrimary, 0x0000FF,
             1100, 1128, 1114, 2289},
            {"Scope Secondary Trace > ", "WEL_ColourScopeXTraceSecondary", &WEL_ColourScopeXTraceSecondary,
             0xFF0000, 1101, 1129, 1115, 2290},
            {"Scope Tertiary Trace > ", "WEL_ColourScopeXTraceTertiary", &WEL_ColourScopeXTraceTertiary, 0x00FFFF,
             1102, 1130, 1116, 2291},
            {"Background > ", "WEL_ColourBackground", &WEL_ColourBackground, 0x2E362E, 1103, 1131, 1117, 2292},
            {"Panel > ", "WEL_ColourPanel", &WEL_ColourPanel, 0x707C73, 1104, 1132, 1118, 2293},
            {"Panel Window > ", "WEL_ColourPanelWindow", &WEL_ColourPanelWindow, 0x7F1236, 1105, 1133, 1119, 2294},
            {"Panel Text > ", "WEL_ColourPanelText", &WEL_ColourPanelText, 0xFFFFFF, 1106, 1134, 1120, 2295},
            {"Header > ", "WEL_ColourHeader", &WEL_ColourHeader, 0x000000, 1107, 1135, 1121, 2296},
            {"Header Text > ", "WEL_ColourHeaderText", &WEL_ColourHeaderText, 0x00A5FF, 1108, 1136, 1122, 2297},
        },
    .presetCount = 2,
    .presets =
        {
            {1137, "Set to Dark Mode (default)",
             {0x000000, 0x008800, 0x008800, 0x008800, 0xFFFFFF, 0x0000FF, 0xFF0000, 0x00FFFF, 0x000000, 0x660000,
              0x220000, 0xFFFFFF, 0x000000, 0x00A5FF}},
            {1138, "Set to Light Mode",
             {0x000000, 0x008800, 0x008800, 0x008800, 0xFFFFFF, 0x0000FF, 0x00D7FF, 0xFF0000, 0x2E362E, 0x707C73,
              0x220000, 0xFFFFFF, 0x000000, 0x00A5FF}},
        },
    .errorText = "Error #00xx Display Colours window won't start",
    .afterChange = RebuildScopeBackground,
};

// Hands the shared colour window this analyser's table; the result is 0 whatever happens there.
int WEL_DisplayColoursWindow() {
  DisplayColoursWindow(WEL_ColourWindowTable);
  return 0;
}

// Uses the same table as the window, so both work from one list of swatches and colour globals.
// The size is passed on unchecked.
int WEL_RefreshColourSwatches(int width, int height) {
  RefreshColourSwatches(WEL_ColourWindowTable, width, height);
  return 0;
}
