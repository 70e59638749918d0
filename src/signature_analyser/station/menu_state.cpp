// The state refresh: the window made to show the program's state (trees,
// menu check marks, generator list selections, run-state controls,
// percentages) and, once per change of mode or view, which controls and
// view elements show, the window's size and the layout.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/instrument.h"
#include "app/resources/numbers.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

// Makes the window agree with the global settings, the plan and the run state, reading them afresh
// each time. ORM_UpdateMenuState is the entry point and runs the steps in a fixed order, and most
// steps test that a control or menu exists before touching it. The costly part, showing and hiding
// controls, resizing and laying out, runs only when the mode or view differs from the pair
// remembered here. The index functions turn generator values into list positions.
std::string ORM_LastMode, ORM_LastView;
// At the start only element 0 is shown. Later modeAndView rewrites the flags and applyMode carries
// them to the controls.
int ORM_ViewShown[kOrmViewElements] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

// ---------------------------------------------------------------- check marks
struct Mark {
  const char* value;
  int item;
};
struct TextGroup {
  // Read through the pointer at every refresh, so the table holds no copy of the setting that
  // could go stale.
  const std::string* setting;
  std::vector<Mark> marks;
};
// In the order they are set; a setting that holds none of its group's
// values leaves the group's marks as they were.
const TextGroup kTextGroups[] = {
    {&ORM_Scope1GraticuleMode, {{"On", 49}, {"Off", 50}}},
    {&ORM_Scope1CrosshairMode, {{"On", 51}, {"Classic", 52}, {"Off", 53}}},
    {&ORM_ScopeXCrosshairMode, {{"On", 54}, {"Off", 55}}},
    {&ORM_PCBCrosshairType, {{"1 line", 60}, {"3 line", 61}}},
    {&ORM_OpenCircuitDetectThreshold, {{"0.25%", 172}, {"0.50%", 173}, {"1.00%", 174}}},
    {&ORM_StableSignatureDetectThreshold, {{"0.50%", 180}, {"1.00%", 181}, {"2.00%", 182}}},
    {&ORM_SignatureCaptureDelay,
     {{"2 cycles", 175}, {"5 cycles", 176}, {"10 cycles", 177}, {"15 cycles", 178}, {"20 cycles", 179}}},
    {&ORM_GoldenVsLiveThreshold,
     {{"0.50%", 183}, {"0.75%", 184}, {"1.00%", 185}, {"1.50%", 186}, {"2.00%", 187}, {"3.00%", 188},
      {"4.00%", 189}, {"5.00%", 190}}},
    {&ORM_Mode, {{"Basic", 162}, {"Basic-Auto", 163}, {"Advanced", 164}}},
};
constexpr Mark kViewMarks[] = {
    {"9miniscopes", 76},
    {"6miniscopes+TestTree", 77},
    {"3miniscopes+TestTree", 78},
    {"3miniscopes+PCB", 79},
    {"3miniscopes+PCB+TestTree", 80},
    {"2miniscopes+PCB+TestTree", 81},
    {"PCB", 82},
    {"3miniscopes+TestTree+BadTree", 83},
    {"2miniscopes+PCB+TestTree+BadTree", 84},
    {"miniscope+PCB+TestTree+BadTree", 85},
};

// Looks for a match before changing anything. With one, every item of the group is set, which also
// clears the old check; "Classic" checks 52 and clears 51 and 53.
void markTextGroup(const TextGroup& g) {
  const bool matched =
      std::any_of(g.marks.begin(), g.marks.end(), [&g](const Mark& m) { return *g.setting == m.value; });
  if (!matched) return;
  for (const Mark& m : g.marks) plat::setMenuCheck(kMainMenu, m.item, *g.setting == m.value);
}

// A value other than 0 or 1 leaves the check mark as it was.
void markOnOff(int64_t setting, int item) {
  if (setting == 1 || setting == 0) plat::setMenuCheck(kMainMenu, item, setting == 1);
}

void checkMarks() {
  if (!plat::isMenu(kMainMenu)) return;
  markOnOff(CheckWebsiteForUpdate, 228);
  // The 4 is a position in kTextGroups, splitting it around the overwrite item. The second loop
  // must start at the same number, or a group is skipped or set twice.
  for (std::size_t i = 0; i < 4; ++i) markTextGroup(kTextGroups[i]);
  markOnOff(ORM_AllowSignatureOverwrite, 192);
  for (std::size_t i = 4; i < std::size(kTextGroups); ++i) markTextGroup(kTextGroups[i]);
  // There is no match test here, unlike the text groups: an unknown view clears all ten marks.
  for (const Mark& m : kViewMarks) plat::setMenuCheck(kMainMenu, m.item, ORM_DisplayView == m.value);
}

// ---------------------------------------------------------------- lists
void selectIf(int list, int index) {
  // A negative index means no list fits, as ORM_ResistanceListIndex returns for an unknown model,
  // and the selection is left alone.
  if (index >= 0 && plat::isControl(list)) plat::setState(list, index);
}

void generatorLists() {
  selectIf(kOrmListVoltage, ORM_VoltageListIndex(ORM_GenVoltage));
  selectIf(kOrmListResistance, ORM_ResistanceListIndex(ORM_GenResistance, activeinstrument));
  selectIf(kOrmListFrequency, ORM_FrequencyListIndex(ORM_GenFrequency));
  // A record can ask for any channel; the lists hold 0..40.
  if (ORM_ScanSig >= 0 && ORM_ScanSig <= 40) selectIf(kOrmListScanSig, ORM_ScanSig);
  // The channel number is itself the list index. A channel outside the range keeps the earlier
  // selection.
  if (ORM_ScanCom >= 0 && ORM_ScanCom <= 40) selectIf(kOrmListScanCom, ORM_ScanCom);
}

// ---------------------------------------------------------------- run state
struct RunStateRow {
  bool navigation, results, editRecords;
  int goodImage, badImage, autoImage; // 0: no image
};
// Indexed directly by ORM_RunState. Row 0 only fills the place, because runStateControls returns
// before using it.
constexpr RunStateRow kRunStates[5] = {
    {},
    {true, true, false, 2230, 2232, 2247},   // 1 test
    {true, false, true, 2243, 0, 2245},      // 2 capture
    {false, true, false, 2231, 2233, 2248},  // 3 auto test
    {false, false, true, 2244, 0, 2246},     // 4 auto capture
};
constexpr int kNavigation[] = {1407, 1406, 1409, 1408, 1404, 1405};
constexpr int kResults[] = {1419, 1420, 1421};

// The platform call takes "disabled", hence the inversion.
void enable(int n, bool on) {
  if (plat::isControl(n)) plat::disableControl(n, !on);
}

void showImage(int n, int image) {
  if (plat::isControl(n)) plat::setControlImage(n, image);
}

void runStateControls() {
  // Guards the table index; any other state leaves the controls as they were.
  if (ORM_RunState < 1 || ORM_RunState > 4) return;
  const RunStateRow& row = kRunStates[ORM_RunState];
  for (int n : kNavigation) enable(n, row.navigation);
  for (int n : kResults) enable(n, row.results);
  // An image number of 0 is passed on too, so the bad button loses its image in both capture
  // states.
  showImage(kOrmGoodImage, row.goodImage);
  showImage(kOrmBadImage, row.badImage);
  showImage(kOrmAutoStart, row.autoImage);
  enable(kOrmEditRecords, row.editRecords);
}

void percentages() {
  const int last = ORM_TestPlan.lastRow();
  int good = 0, bad = 0;
  // Counting starts at row 2, which is why the divisor below is last - 1. With last = 5 there are
  // four records, and one "Good" gives 25.00%.
  for (int r = 2; r <= last; ++r) {
    const std::string status = ORM_TestPlan.field(r, kOrmFieldStatus);
    good += status == "Good" ? 1 : 0;
    bad += status == "Bad" ? 1 : 0;
  }
  if (plat::isControl(kOrmGoodPercent)) plat::setText(kOrmGoodPercent, ORM_PercentText(good, last - 1));
  if (plat::isControl(kOrmBadPercent)) plat::setText(kOrmBadPercent, ORM_PercentText(bad, last - 1));
}

// ---------------------------------------------------------------- mode and view
const bool kViewTable[10][kOrmViewElements] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}, // 9miniscopes
    {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0}, // 6miniscopes+TestTree
    {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0}, // 3miniscopes+TestTree
    {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0}, // 3miniscopes+PCB
    {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0}, // 3miniscopes+PCB+TestTree
    {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0}, // 2miniscopes+PCB+TestTree
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, // PCB
    {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1}, // 3miniscopes+TestTree+BadTree
    {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1}, // 2miniscopes+PCB+TestTree+BadTree
    {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}, // miniscope+PCB+TestTree+BadTree
};

void show(int n, bool on) {
  if (plat::isControl(n)) plat::hideControl(n, !on);
}

void applyMode(bool advanced) {
  for (const ORM_RibbonControl& c : ORM_Ribbon) {
    // Two separate tests, so a control that belongs to neither list keeps its present visibility.
    if (ORM_AdvancedOnly(c.number)) show(c.number, advanced);
    if (ORM_BasicOnly(c.number)) show(c.number, !advanced);
  }
  for (int e = 0; e < kOrmViewElements; ++e) show(kOrmViewElementControl[e], ORM_ViewShown[e] == 1);
  const ORM_Size size = ORM_ModeWindowSize(ORM_Mode, activeinstrument, plat::menuBarHeight(kMainWindow));
  plat::resizeWindow(kMainWindow, size.width, size.height);
  // Comes after the visibility changes and the resize, so the layout runs with both already in
  // place.
  ORM_LayoutView();
}

void modeAndView() {
  // Without this test each refresh would resize the window and lay it out again. Both remembered
  // texts start empty, so the first refresh with a mode set passes.
  if (ORM_Mode == ORM_LastMode && ORM_DisplayView == ORM_LastView) return;
  ORM_LastMode = ORM_Mode;
  ORM_LastView = ORM_DisplayView;
  if (ORM_Mode == "Basic" || ORM_Mode == "Basic-Auto") {
    // Basic modes ignore the chosen view and show element 0 alone, but ORM_DisplayView keeps its
    // value for a return to Advanced.
    std::fill(std::begin(ORM_ViewShown), std::end(ORM_ViewShown), 0);
    ORM_ViewShown[0] = 1;
    applyMode(false);
  } else if (ORM_Mode == "Advanced") {
    int flags[kOrmViewElements];
    // An unknown view copies nothing, so the flags in force stay and the uninitialised local array
    // is never read.
    if (ORM_ViewFlags(ORM_DisplayView, flags)) std::copy(std::begin(flags), std::end(flags), ORM_ViewShown);
    applyMode(true);
  }
  RedrawPending = 1;
  ScopeBackgroundDirty = 1;
}

int64_t whole(float v) { return ORM_RoundHalfAway(v); }

} // namespace

// Picks a band by its upper limit rather than an exact entry: 200 gives 0, 400 passes 299 and
// stops at 499 for 1, and 1000 gives 4. Negative values and those above 12499 also give 4.
int ORM_VoltageListIndex(float millivolts) {
  const int64_t v = whole(millivolts);
  constexpr int64_t kUpper[] = {299, 499, 699, 899, 1499, 2499, 3499, 4499, 7499, 12499};
  if (v < 0 || v > 12499) return 4;
  for (int i = 0; i < 10; ++i) {
    if (v <= kUpper[i]) return i;
  }
  return 4;
}

// Needs an exact match after rounding, and the position depends on the model: 1000 ohms is index 1
// on an ORM310 but 3 on an ORM420. A value not listed selects index 0.
int ORM_ResistanceListIndex(float ohms, const std::string& model) {
  const int64_t r = whole(ohms);
  std::vector<int64_t> entries;
  if (model == "ORM310" || model == "ORM311B") {
    entries = {10000, 1000, 100};
  } else if (model == "ORM420" || model == "ORM460") {
    entries = {10000, 5000, 2000, 1000, 500, 200, 100, 50};
  } else {
    return -1;
  }
  const auto found = std::find(entries.begin(), entries.end(), r);
  return found == entries.end() ? 0 : static_cast<int>(found - entries.begin());
}

// Exact match after rounding; anything else falls back to index 3, the 100 Hz entry, so 60 selects
// 100.
int ORM_FrequencyListIndex(float hertz) {
  constexpr int64_t kEntries[] = {10, 20, 50, 100, 200, 500, 1000};
  const int64_t f = whole(hertz);
  for (int i = 0; i < 7; ++i) {
    if (kEntries[i] == f) return i;
  }
  return 3;
}

bool ORM_ViewFlags(const std::string& view, int flags[kOrmViewElements]) {
  for (int v = 0; v < 10; ++v) {
    // The same v indexes kViewMarks and kViewTable, so their rows must stay in step. The menu
    // lists the views in a different order, which does not matter here.
    if (view == kViewMarks[v].value) {
      for (int e = 0; e < kOrmViewElements; ++e) flags[e] = kViewTable[v][e] ? 1 : 0;
      return true;
    }
  }
  // The caller's array is untouched in this case and must not be read.
  return false;
}

std::string ORM_PercentText(int count, int records) {
  // Avoids dividing by zero for a plan with no records after row 1.
  if (records <= 0) return "0.00%";
  // The casts keep the fraction that integer division would lose: 1 of 3 gives 33.33%.
  const float percent = static_cast<float>(count) / static_cast<float>(records) * 100.0f;
  return FormatFixed(percent, 2) + "%";
}

// Called after each setting change from the menu, once the new value is in its global.
void ORM_UpdateMenuState() {
  MarkInstrumentMenu();
  ORM_FillTestTree();
  ORM_FillBadTree();
  checkMarks();
  generatorLists();
  runStateControls();
  percentages();
  modeAndView();
}
