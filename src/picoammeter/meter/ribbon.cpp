// The ribbon refresh: panel captions, list selections, visibility and the
// menu check marks follow the picoammeter's settings.  Changes made here come
// from code, so they raise no control events.
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"

#include "app/app.h"
#include "app/instrument.h"
#include "app/resources/text.h"
#include "app/settings/settings.h"
#include "platform/platform.h"

namespace {

// Pushes the current settings one way into the menu and panel, so it can be run again after any
// change. Settings with several menu choices go through item/value tables, where the entry equal
// to the setting is checked and the rest are unchecked. Two-state settings set a check mark, a
// caption or the visibility of a block of controls. A value that matches no known choice generally
// leaves the caption or list selection as it was.
struct ItemValue {
  int item;
  int value;
};
constexpr ItemValue kAveragerMarks[] = {{1825, 1},  {1826, 2},  {1827, 4},  {1828, 8},  {1829, 10},
                                        {1830, 16}, {1831, 20}, {1832, 32}, {1833, 40}, {1834, 64}};
constexpr ItemValue kDecimalMarks[] = {{1847, 0}, {1848, 1}, {1849, 2}, {1850, 3}, {1851, 4}};
constexpr ItemValue kMarkerMarks[] = {{1836, 0},  {1838, 1},  {1839, 2},  {1840, 3},  {1841, 5},
                                      {1842, 10}, {1843, 20}, {1844, 30}, {1845, 50}, {1846, 100}};

void mark(int item, bool on) { plat::setMenuCheck(kMainMenu, item, on); }

template <size_t N>
void markGroup(const ItemValue (&group)[N], int value) {
  for (const ItemValue& entry : group) {
    mark(entry.item, entry.value == value);
  }
}

// Both ends are included, so the control numbers from first to last must all belong to the same
// block.
void showRange(int first, int last, bool shown) {
  for (int n = first; n <= last; ++n) {
    plat::hideControl(n, !shown);
  }
}

} // namespace

// " 0.2s": the time the rolling mean covers, from its fill and the rate.
std::string JOT_AveragingTimeText(int fill, int sampleRate) {
  // The casts keep the fraction: 2 samples at a rate of 10 give 0.2, where integer division would
  // give 0. A rate of 0 yields 0 seconds instead of dividing by zero.
  const float seconds = sampleRate != 0 ? static_cast<float>(fill) / static_cast<float>(sampleRate) : 0.0f;
  // The trimmed result is read from the shared TrimmedNumberText, so this call must come right
  // before the return line.
  StripTrailingZeros(FormatFixed(static_cast<double>(seconds), 3));
  return " " + TrimmedNumberText + "s";
}

int JOT_UpdateRibbon() {
  MarkInstrumentMenu();
  if (plat::isMenu(kMainMenu)) {
    mark(228, CheckWebsiteForUpdate == 1);
    // The two graticule items act as a pair, so both are set together; a state other than "On" or
    // "Off" changes neither.
    if (JOT_GraticuleState == "On") {
      mark(1820, true);
      mark(1821, false);
    } else if (JOT_GraticuleState == "Off") {
      mark(1820, false);
      mark(1821, true);
    }
  }
  mark(1835, JOT_ShortInput == 1);
  mark(1858, JOT_StatusLedOption == 1);

  if (JOT_NullOn == 1) {
    plat::setText(kJotNullButton, "Null On");
    plat::setText(kJotTextNullMarker, " Null");
  } else if (JOT_NullOn == 0) {
    plat::setText(kJotNullButton, "Set Null");
    plat::setText(kJotTextNullMarker, "");
  }
  if (JOT_SourcePolarity == "Positive") {
    plat::setText(kJotPolarityButton, "Pos (+)");
  } else if (JOT_SourcePolarity == "Negative") {
    plat::setText(kJotPolarityButton, "Neg (-)");
  }
  if (JOT_SourceOutput == "On") {
    plat::setText(kJotOutputButton, "Source ON");
  } else if (JOT_SourceOutput == "Off") {
    plat::setText(kJotOutputButton, "Source OFF (0V)");
  }
  mark(1852, JOT_MinMaxLinked == 1);

  mark(1854, JOT_ShowResistance == 1);
  // The resistance controls follow the same flag as their menu mark, so the two cannot disagree
  // after a refresh.
  showRange(1888, 1892, JOT_ShowResistance == 1);
  mark(1853, JOT_ShowMinMax == 1);
  showRange(1878, 1887, JOT_ShowMinMax == 1);

  mark(1823, JOT_SampleRate == 2);
  if (JOT_SampleRate == 2) {
    // List items are positions, not rates: item 0 stands for 2 and item 1 for 10.
    plat::setState(kJotRateList, 0);
  }
  mark(1824, JOT_SampleRate == 10);
  if (JOT_SampleRate == 10) {
    plat::setState(kJotRateList, 1);
  }
  markGroup(kAveragerMarks, JOT_Averager);
  markGroup(kDecimalMarks, JOT_DecimalPlaces);
  markGroup(kMarkerMarks, JOT_StableMarker);

  plat::setText(kJotTextAveraging, JOT_AveragingTimeText(JOT_AverageFill, JOT_SampleRate));

  if (JOT_RecordOn == 1) {
    plat::setText(kJotRecordButton, "Stop");
    // Clearing is offered only while recording is stopped, so the button is hidden whenever its
    // neighbour reads "Stop".
    plat::hideControl(kJotClearButton, true);
  } else {
    plat::setText(kJotRecordButton, "Start");
    plat::hideControl(kJotClearButton, false);
  }
  for (int item = 0; item < kJotSpanCount; ++item) {
    // The list position is found by searching for the span in seconds; without a match the
    // selection stays.
    if (JOT_SpanSeconds[item] == JOT_XSpan) {
      plat::setState(kJotSpanList, item);
    }
  }
  plat::setText(kJotRollingButton, JOT_XRolling == 1 ? "Rolling" : "Manual");
  if (JOT_YPolarity >= 0 && JOT_YPolarity <= 2) {
    plat::setState(kJotYPolarityList, JOT_YPolarity);
  }
  // The item count is checked as well, because the scale list may hold fewer than three entries
  // and the index must exist in it.
  if (JOT_YScale >= 0 && JOT_YScale <= 2 && JOT_YScale < plat::countItems(kJotYScaleList)) {
    plat::setState(kJotYScaleList, JOT_YScale);
  }
  mark(1862, JOT_SawtoothOn == 1);
  return 0;
}
