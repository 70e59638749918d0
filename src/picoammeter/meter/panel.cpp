// The picoammeter's control panel (container 243): titled sections of rows,
// the four readout blocks under "Current", and the empty connection-guide
// panel (container 1622) that the layout keeps hidden.
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"

#include "app/app.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/resources/text.h"
#include "app/settings/settings.h"
#include "platform/platform.h"

// Creates the controls of the left panel and the title of the connection-guide panel, all with
// starting texts and states. JOT_CreateGadgets opens the container and walks a running y from top
// to bottom, placing each title and row through small helpers that share one set of column
// positions, then closes the container. Controls that are updated later get fixed numbers, through
// which JOT_UpdateReadouts rewrites the readouts, while titles and row labels in the left panel
// take automatic ones.
const int JOT_SpanSeconds[kJotSpanCount] = {30, 60, 120, 300, 600, 1200, 1800, 3600, 7200};

namespace {

constexpr int kTitleFont = 2390;
constexpr int kReadoutSmallFont = 2385;
constexpr int kReadoutValueFont = 2384;
constexpr int kReadoutUnitFont = 2387;
constexpr int kReadoutBackground = 0x0000FF;
// A row of 23 in a pitch of 26 leaves 3 pixels between rows.
constexpr int kRowPitch = 26;
constexpr int kRowHeight = 23;

// Panel geometry from the panel width and the gap (whole-number division).
struct Geometry {
  int g, h2, q, q8, c1, c3, c4;
};
// Splits the width into halves, quarters and eighths with a gap on every side. For a width of 288
// and a gap of 4: h2 = 276 / 2 = 138, q = 268 / 4 = 67, q8 = 252 / 8 = 31 (the half is dropped),
// c3 = 12 + 134 = 146 and c4 = 16 + 201 = 217. A control of width h2 at c3 then ends at 284,
// exactly where one of width q at c4 does.
Geometry geometry() {
  const int w = kJotPanelWidth;
  const int g = static_cast<int>(LayoutGap);
  Geometry r{};
  r.g = g;
  r.h2 = (w - 3 * g) / 2;
  r.q = (w - 5 * g) / 4;
  r.q8 = (w - 9 * g) / 8;
  r.c1 = g;
  r.c3 = 3 * g + 2 * r.q;
  r.c4 = 4 * g + 3 * r.q;
  return r;
}

void colours(int n, int64_t front, int64_t back) {
  plat::setColor(n, plat::ColorFront, static_cast<int>(front));
  plat::setColor(n, plat::ColorBack, static_cast<int>(back));
}

// With plat::Any the control's number is known only from the return value, so n is replaced before
// colour and font are set.
void title(int n, int y, const char* text) {
  n = plat::createText(n, 0, y, kJotPanelWidth, kRowHeight, text, plat::TextCenter);
  colours(n, JOT_ColourHeaderText, JOT_ColourHeader);
  plat::setFont(n, kTitleFont);
}

// Right-aligned in the left half, so the text ends about one gap before the controls at c3. The 3
// pixels added to y bring it level with the text inside them.
void rowLabel(const Geometry& geo, int y, const char* text) {
  int n = plat::createText(plat::Any, geo.c1, y + 3, geo.h2, kRowHeight, text, plat::TextRight);
  colours(n, JOT_ColourPanelText, JOT_ColourPanel);
}

// The selection is a zero-based index and is set last, because the entry has to exist first; -1
// selects nothing.
void list(int n, int x, int y, int w, std::initializer_list<const char*> items, int selected) {
  plat::createCombo(n, x, y, w, kRowHeight);
  for (const char* item : items) {
    plat::addItem(n, -1, item);
  }
  plat::setState(n, selected);
}

void readoutText(int n, int x, int y, int w, int h, const char* text, unsigned flags, int font) {
  plat::createText(n, x, y, w, h, text, flags);
  colours(n, JOT_ColourPanelText, kReadoutBackground);
  plat::setFont(n, font);
}

// One block of five texts: null marker / reset label, averaging time, value,
// unit and caption.
struct ReadoutBlock {
  int upper, lower, value, unit, caption;
  const char *upperText, *lowerText, *unitText, *captionText;
};
// From top to bottom: present current, maximum, minimum and resistance. JOT_CreateGadgets relies
// on there being four.
constexpr ReadoutBlock kBlocks[4] = {
    {1873, 1874, 1875, 1876, 1877, "", " x10", "?A", ""},
    {1878, 1879, 1880, 1881, 1882, " Reset", "", "?A", "Max. "},
    {1883, 1884, 1885, 1886, 1887, " Reset", "", "?A", "Min. "},
    {1888, 1889, 1890, 1891, 1892, "", "", "?R", "Res. "},
};

// The five texts tile one rectangle 288 wide and 52 high, from y - 3 to y + 49, so their shared
// background shows no seams. Changing one height means changing its neighbour: the two left texts
// are 26 + 26, unit and caption 32 + 20.
void readoutBlock(const ReadoutBlock& b, int y) {
  readoutText(b.upper, 0, y - 3, 40, 26, b.upperText, 0, kReadoutSmallFont);
  readoutText(b.lower, 0, y + 23, 40, 26, b.lowerText, 0, kReadoutSmallFont);
  // This text stands until a frame replaces it. The Max and Min blocks keep it longer, since
  // JOT_UpdateReadouts writes them only when their value differs from the last one shown, which
  // starts at 0.
  readoutText(b.value, 40, y - 3, 188, 52, "0.000", plat::TextRight, kReadoutValueFont);
  readoutText(b.unit, 228, y - 3, 60, 32, b.unitText, 0, kReadoutUnitFont);
  readoutText(b.caption, 228, y + 29, 60, 20, b.captionText, plat::TextRight, kReadoutSmallFont);
}

} // namespace

int JOT_CreateGadgets() {
  const Geometry geo = geometry();
  const int h2 = geo.h2, q = geo.q, q8 = geo.q8, c3 = geo.c3, c4 = geo.c4;
  // The height of 100 is only a starting size: the last row ends at y = 707, so the container must
  // be enlarged before the lower rows can be seen.
  LeftPanelRect = {geo.g, geo.g, kJotPanelWidth, 100};
  plat::useWindow(kMainWindow);
  plat::openContainer(kJotPanel, static_cast<int>(LeftPanelRect.x), static_cast<int>(LeftPanelRect.y),
                      kJotPanelWidth, 100, 0);
  plat::setColor(kJotPanel, plat::ColorBack, static_cast<int>(JOT_ColourPanel));

  int y = 0;
  title(plat::Any, y, "Communication");
  y += kRowPitch;
  plat::createImageControl(kJotLinkImage, 0, y - 3, h2 + 1, kRowHeight, 2222);
  plat::createText(kJotLinkText, c3, y + 3, h2, kRowHeight, "--");
  colours(kJotLinkText, JOT_ColourPanelText, JOT_ColourPanel);
  y += kRowPitch;

  title(plat::Any, y, "Measurement");
  y += kRowPitch;
  rowLabel(geo, y, "Range / Sample Rate: ");
  list(kJotRangeList, c3, y, q, {"2mA", "200uA", "20uA", "2uA", "200nA", "20nA", "2nA", "200pA"}, 0);
  // Starts with no rate selected, unlike the range list beside it.
  list(kJotRateList, c4, y, q, {"2Hz", "10Hz"}, -1);
  y += kRowPitch;
  rowLabel(geo, y, "Null: ");
  plat::createButton(kJotNullButton, c3, y, h2, kRowHeight, "-");
  y += kRowPitch;

  title(plat::Any, y, "Source");
  y += kRowPitch;
  rowLabel(geo, y, "Voltage: ");
  plat::createButton(kJotPolarityButton, c3, y, q, kRowHeight, "");
  plat::createCombo(kJotVoltsList, c4, y, q, kRowHeight);
  // Entries run from 0V to 40V without a break, so the list index equals the voltage: index 12 is
  // "12V".
  for (int volts = 0; volts <= 40; ++volts) {
    plat::addItem(kJotVoltsList, -1, FormatInteger(volts) + "V");
  }
  plat::setState(kJotVoltsList, 0);
  y += kRowPitch;
  rowLabel(geo, y, "Output: ");
  plat::createButton(kJotOutputButton, c3, y, h2, kRowHeight, "-");
  y += kRowPitch;

  title(plat::Any, y, "Current");
  // The 2 extra pixels make up for the blocks starting 3 above their y: the title ends at 23 and
  // the first block begins at 28 - 3 = 25.
  y += kRowPitch + 2;
  for (int k = 0; k < 4; ++k) {
    readoutBlock(kBlocks[k], y);
    // A step of 54 leaves 2 pixels between blocks 52 high. The last step is 52, which puts the
    // next title 3 pixels below the block, the same distance as between rows.
    y += k < 3 ? 2 * kRowPitch + 2 : 2 * kRowPitch;
  }

  title(plat::Any, y, "Recording");
  y += kRowPitch;
  rowLabel(geo, y, "Start / Stop: ");
  plat::createButton(kJotRecordButton, c3, y, q, kRowHeight, "-");
  plat::createButton(kJotClearButton, c4, y, q, kRowHeight, "Clear");
  y += kRowPitch;
  rowLabel(geo, y, "Record Length: ");
  plat::createText(kJotTextRecordLength, c3, y + 2, q, 20, "000:00", plat::TextCenter);
  y += kRowPitch;

  title(plat::Any, y, "Graphing (X-axis)");
  y += kRowPitch;
  rowLabel(geo, y, "Scale / Mode: ");
  // The entries follow JOT_SpanSeconds in order and number, so a change to one needs the same
  // change in the other. Index 1, "1 min", is 60 seconds.
  list(kJotSpanList, c3, y, q,
       {"30 sec", "1 min", "2 min", "5 min", "10 min", "20 min", "30 min", "60 min", "120 min"}, 1);
  plat::createButton(kJotRollingButton, c4, y, q, kRowHeight, "Rolling/Manual");
  y += kRowPitch;
  rowLabel(geo, y, "Graph from Time: ");
  plat::createText(kJotTextGraphStart, c3, y + 2, q, 20, "000:00", plat::TextCenter);
  plat::createButton(kJotGotoButton, c4, y, q, kRowHeight, "Goto 0:00");
  y += kRowPitch;
  rowLabel(geo, y, "Adjust Time: ");
  // Two eighth-width buttons share each quarter column, 3 pixels apart. In the example of width
  // 288 they start at 146, 180, 217 and 251, and the last ends at 282, inside the column's edge at
  // 284.
  plat::createButton(kJotShiftWindowBack, c3, y, q8, kRowHeight, "--");
  plat::createButton(kJotShiftDivBack, c3 + q8 + 3, y, q8, kRowHeight, "-");
  plat::createButton(kJotShiftDivFwd, c4, y, q8, kRowHeight, "+");
  plat::createButton(kJotShiftWindowFwd, c4 + q8 + 3, y, q8, kRowHeight, "++");
  y += kRowPitch;

  title(plat::Any, y, "Graphing (Y-axis)");
  y += kRowPitch;
  rowLabel(geo, y, "Polarity: ");
  list(kJotYPolarityList, c3, y, q, {"+/-", "+ only", "- only"}, 0);
  plat::createButton(kJotBlankButton, c4, y, q, kRowHeight, "");
  y += kRowPitch;
  rowLabel(geo, y, "Scale: ");
  list(kJotYScaleList, c3, y, h2, {"Auto"}, 0);

  // Ends the nesting; controls created after this no longer belong to the panel.
  plat::closeContainer();
  return 0;
}

// Needs the main window to exist already, as the container is created inside it. The x of 500 is a
// fixed starting position, not derived from the left panel's width.
int JOT_CreateConnectionGuide() {
  LoadTableFont(2389);
  LoadTableFont(2388);
  RightPanelRect = {500, LayoutGap, kJotPanelWidth, 100};
  plat::useWindow(kMainWindow);
  plat::openContainer(kJotGuidePanel, static_cast<int>(RightPanelRect.x),
                      static_cast<int>(RightPanelRect.y), kJotPanelWidth, 100, 0);
  plat::setColor(kJotGuidePanel, plat::ColorBack, static_cast<int>(JOT_ColourPanel));
  title(kJotGuideTitle, 0, "Connection Guide");
  plat::closeContainer();
  return 0;
}
