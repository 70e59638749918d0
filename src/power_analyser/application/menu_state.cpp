// The state the settings make: the menu's check marks, the ribbon's range
// images, the scope timebase, the averager parameters, the maps between
// display slots and measurements, and the scope settings the renderer reads.
#include "power_analyser/application/wel.h"

#include <cmath>

#include "app/app.h"
#include "app/instrument.h"
#include "app/settings/settings.h"
#include "platform/platform.h"

// The inverse of WEL_DisplaySlots, rebuilt by each WEL_UpdateMenuState, which leaves element 0
// alone.
int64_t WEL_MeasurementSlot[kWelColumns] = {};

namespace {

struct TimebaseValue {
  const char* text;
  float seconds;
};
constexpr TimebaseValue kTimebases[] = {
    {"1cycle", 0.01f}, {"2cycles", 0.02f}, {"3cycles", 0.03f}, {"6cycles", 0.06f}};

struct AverageTime {
  const char* text;
  float seconds;
};
// "Off" has an entry of its own with 0 seconds, so it yields a window of 0 instead of counting as
// an unknown text.
constexpr AverageTime kAverageTimes[] = {{"Off", 0},  {"1s", 1},   {"2s", 2},  {"4s", 4},
                                         {"8s", 8},   {"16s", 16}, {"32s", 32}};

struct Deviation {
  const char* text;
  int64_t percent;
};
constexpr Deviation kDeviations[] = {{"5%", 5}, {"10%", 10}, {"20%", 20}};

// Indexed by slot number from 1; element 0 is a null pointer, so loops over it must start at 1.
int64_t* const kDisplaySettings[kWelDisplaySlotCount + 1] = {
    nullptr,        &WEL_Display01, &WEL_Display02, &WEL_Display03, &WEL_Display04, &WEL_Display05,
    &WEL_Display06, &WEL_Display07, &WEL_Display08, &WEL_Display09, &WEL_Display10, &WEL_Display11,
    &WEL_Display12, &WEL_Display13, &WEL_Display14, &WEL_Display15, &WEL_Display16, &WEL_Display17,
    &WEL_Display18, &WEL_Display19, &WEL_Display20, &WEL_Display21, &WEL_Display22, &WEL_Display23,
    &WEL_Display24, &WEL_Display25, &WEL_Display26,
};

// Does nothing while the control does not exist.
void SetImage(int control, int image) {
  if (plat::isControl(control)) {
    plat::setControlImage(control, image);
  }
}

// Row 1's column of WEL_AveragerParams into rows 2..32.
void CopyRowOne(int column) {
  // Row 1 is the master: set it before calling this. Row 0 is not touched.
  const int64_t v = WEL_AveragerParams[1][column].load();
  for (int row = 2; row < kWelColumns; ++row) {
    WEL_AveragerParams[row][column].store(v);
  }
}

} // namespace

// For example, a period of 0.2 s with "16s" gives 5 updates a second x 16 = 80.
std::optional<int64_t> WEL_AveragerWindow(float updatePeriod, const std::string& time) {
  for (const AverageTime& t : kAverageTimes) {
    if (time == t.text) {
      const float n = (1.0f / updatePeriod) * t.seconds;
      // A period of 0 makes n infinite, or not a number for "Off" (infinity x 0); both give 0
      // here, as converting them to an integer is undefined.
      return std::isfinite(n) ? static_cast<int64_t>(std::nearbyint(n)) : 0;
    }
  }
  return std::nullopt;
}

int WEL_UpdateMenuState() {
  MarkInstrumentMenu();
  // The current range: its marks and the ribbon's two range images.
  if (WEL_MarkGroup(kWelGroupCurrentRange)) {
    // Reached only when a menu item holds the setting's value, so an unknown text leaves both
    // images as they were.
    const bool fourAmps = WEL_Scope1CurrentRange == "4Arms";
    SetImage(kWelRange4A, fourAmps ? kWelImage4AGreen : kWelImage4AGrey);
    SetImage(kWelRange20A, fourAmps ? kWelImage20AGrey : kWelImage20AGreen);
  }
  for (int group : {kWelGroupFundamental, kWelGroupUpdateRate, kWelGroupDcFilter, kWelGroupIirFilter,
                    kWelGroupGainVolts, kWelGroupGainAmps}) {
    WEL_MarkGroup(group);
  }
  WEL_MarkGroup(kWelGroupTimebase);
  // A text not in the table keeps the previous timebase.
  for (const TimebaseValue& t : kTimebases) {
    if (WEL_Scope1Timebase == t.text) {
      WEL_ScopeTimebase = t.seconds;
    }
  }
  for (int group : {kWelGroupDejitter, kWelGroupLinesDots, kWelGroupGraticule, kWelGroupCrosshair}) {
    WEL_MarkGroup(group);
  }
  if (plat::isMenu(kMainMenu)) {
    plat::setMenuCheck(kMainMenu, 228, CheckWebsiteForUpdate != 0);
  }
  // A division count no item offers is taken as 3, in memory only.
  if (!WEL_MarkGroup(kWelGroupVerticalDivisions)) {
    WEL_Scope1VerticalDivisions = 3;
  }
  if (!WEL_MarkGroup(kWelGroupHorizontalDivisions)) {
    WEL_Scope1HorizontalDivisions = 3;
  }
  WEL_MarkGroup(kWelGroupView);
  // An unknown time text keeps row 1's window, which is then copied to the other rows again.
  if (const std::optional<int64_t> n = WEL_AveragerWindow(WEL_UpdatePeriod.load(), WEL_RollingAverageTime)) {
    WEL_AveragerParams[1][1] = *n;
  }
  CopyRowOne(1);
  WEL_MarkGroup(kWelGroupAverageTime);
  for (const Deviation& d : kDeviations) {
    if (WEL_RollingDeviation == d.text) {
      WEL_AveragerParams[1][3] = d.percent;
    }
  }
  WEL_MarkGroup(kWelGroupDeviation);
  CopyRowOne(3);
  for (int s = 1; s <= kWelDisplaySlotCount; ++s) {
    WEL_DisplaySlots[s] = *kDisplaySettings[s];
  }
  // Cleared first because the loop below writes only measurements that some slot shows; one no
  // longer shown would otherwise keep its old slot.
  for (int m = 1; m < kWelColumns; ++m) {
    WEL_MeasurementSlot[m] = 0;
  }
  // Downwards, so that the lowest slot showing a measurement wins.
  for (int s = kWelColumns - 1; s >= 1; --s) {
    const int64_t m = WEL_DisplaySlots[s].load();
    // Skips blank slots (0) and keeps a stored value out of range from indexing past the array.
    // With measurement 5 in slots 3 and 7, 7 is written first and then replaced by 3.
    if (m >= 1 && m < kWelColumns) {
      WEL_MeasurementSlot[m] = s;
    }
  }
  // Comes last so that the timebase and division counts settled above are in place when the
  // settings are published.
  WEL_PublishScopeSettings();
  return 0;
}
