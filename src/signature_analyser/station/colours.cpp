// The signature analyser's Display Colours window: its keys, numbers and
// values.  Scope colours show at the next redraw, which every change asks
// for; ribbon colours at the next start.
#include "signature_analyser/station/orm.h"

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"

namespace {
// The scope backgrounds and the traces are redrawn in the main loop's next
// pass after the window has closed.
void RedrawScopes() {
  // Nothing is drawn here. Both flags are raised because the change can touch the scope background
  // as well as the traces on it, and the table below hands this function over as its afterChange
  // callback.
  ScopeBackgroundDirty = 1;
  RedrawPending = 1;
}
} // namespace

// The rows and the preset's colour list are matched by position: 14 rows, 14 colours, so the
// seventh colour, ColourGold, belongs to "Golden Signature". A row added, removed or moved needs
// the same change in the preset. Control numbers run in step down the columns: row 1 has 1428,
// 1442, 1456 and 2284, row 14 has 1441, 1455, 1469 and 2297, and the preset button takes 1470
// straight after, so a new row cannot simply continue the sequence. Preset colours are separate
// from the row defaults; editing one leaves the other unchanged.
const ColourWindowTable ORM_ColourWindowTable = {
    .window = 5,
    .texts = {plat::Any, plat::Any, plat::Any},
    .textLines = {"Change colours used on the scope display(s):",
                  "Change colours used on control ribbon (settings update on VELK restart):",
                  "Note: Changes are automatically saved when altered."},
    .rows =
        {
            // label, key, global, row default, colour button, default button, swatch, swatch image
            {"Scope Background > ", "ORM_ColourScope1Background", &ORM_ColourScope1Background, ColourBlack, 1428,
             1442, 1456, 2284},
            {"Scope Outline > ", "ORM_ColourScope1Outline", &ORM_ColourScope1Outline, ColourDarkGreen, 1429, 1443,
             1457, 2285},
            {"Scope Graticule > ", "ORM_ColourScope1Graticule", &ORM_ColourScope1Graticule, ColourDarkGreen, 1430,
             1444, 1458, 2286},
            {"Scope Crosshair > ", "ORM_ColourScopeXCrosshair", &ORM_ColourScopeXCrosshair, ColourDarkGreen, 1431,
             1445, 1459, 2287},
            {"Scope Text > ", "ORM_ColourScope1Text", &ORM_ColourScope1Text, ColourWhite, 1432, 1446, 1460, 2288},
            {"Live Signature > ", "ORM_ColourScopeXTraceLiveSig", &ORM_ColourScopeXTraceLiveSig, ColourRed, 1433,
             1447, 1461, 2289},
            {"Golden Signature > ", "ORM_ColourScopeXTraceGoldenSig", &ORM_ColourScopeXTraceGoldenSig, ColourBlue,
             1434, 1448, 1462, 2290},
            {"DUT Signature > ", "ORM_ColourScopeXTraceDUTSig", &ORM_ColourScopeXTraceDUTSig, ColourYellow, 1435,
             1449, 1463, 2291},
            {"Background > ", "ORM_ColourBackground", &ORM_ColourBackground, ColourDarkGrey, 1436, 1450, 1464, 2292},
            {"Panel > ", "ORM_ColourPanel", &ORM_ColourPanel, ColourGrey, 1437, 1451, 1465, 2293},
            {"Panel Window > ", "ORM_ColourPanelWindow", &ORM_ColourPanelWindow, ColourIndigo, 1438, 1452, 1466,
             2294},
            {"Panel Text > ", "ORM_ColourPanelText", &ORM_ColourPanelText, ColourWhite, 1439, 1453, 1467, 2295},
            {"Header > ", "ORM_ColourHeader", &ORM_ColourHeader, ColourBlack, 1440, 1454, 1468, 2296},
            {"Header Text > ", "ORM_ColourHeaderText", &ORM_ColourHeaderText, ColourOrange, 1441, 1455, 1469, 2297},
        },
    .presetCount = 1,
    .presets =
        {
            {1470, "Set colours: dark mode (default)",
             {ColourBlack, ColourDarkGreen, ColourDarkGreen, ColourDarkGreen, ColourWhite, ColourRed, ColourGold,
              ColourBlue, ColourDarkGrey, ColourGrey, 0x220000, ColourWhite, ColourBlack, ColourOrange}},
        },
    .errorText = "Error #00xx 'Display Colours' window won't start",
    .afterChange = RedrawScopes,
};

// The window's behaviour lives in the shared DisplayColoursWindow; what is particular to this
// analyser reaches it through the table, so a colour is added there and not here.
void ORM_DisplayColoursWindow() { DisplayColoursWindow(ORM_ColourWindowTable); }

// Must pass the same table as the window above, because the swatch control numbers and the colour
// globals come from its rows.
void ORM_RefreshColourSwatches(int width, int height) { RefreshColourSwatches(ORM_ColourWindowTable, width, height); }
