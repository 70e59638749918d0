// The live readings under the control panel: Vc, Vr, Ic and Vb of the latest
// record, calibrated, smoothed or raw as the Display menu chose, written into
// texts 1602-1605 only when a text changes.
#include "curve_tracer/tracer/window.h"

#include "app/resources/numbers.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "platform/platform.h"

DRX_LiveTexts DRX_LiveReadingsHeld;
DRX_LiveTexts DRX_LiveReadingsShown;

namespace {

constexpr int kLiveControls[4] = {kDrxLiveVc, kDrxLiveVr, kDrxLiveIc, kDrxLiveVb};

DRX_LiveTexts calibrated(const DRX_Values& v) {
  return {FormatFixed(v.Vc, 3) + "Vc", FormatFixed(v.Vr, 3) + "Vr", FormatFixed(v.Ic * 1000.0, 3) + "mA",
          FormatFixed(v.Vb, 3) + "Vb"};
}

// A raw sum over its sample count, the quotient truncated toward zero.
std::string rawText(int64_t sum, int count, const char* unit) {
  return FormatInteger(sum / (count < 1 ? 1 : count)) + " " + unit;
}

} // namespace

DRX_LiveTexts DRX_LiveReadingTexts(const std::string& mode, const DRX_ReadingsType& readings,
                                   const DRX_Record& raw, const DRX_SampleCountsType& counts, bool hvLive,
                                   const DRX_LiveTexts& held) {
  DRX_LiveTexts texts = held;
  if (mode == "Realtime" || mode == "Smoothed") {
    texts = calibrated(mode == "Realtime" ? readings.Latest : readings.Smoothed);
    // Beyond +-1.5 V the base reading is out of range: the latest value, not
    // the average, decides.
    if (readings.Latest.Vb > 1.5) {
      texts[3] = ">+1.50Vb";
    } else if (readings.Latest.Vb < -1.5) {
      texts[3] = "<-1.50Vb";
    }
  } else if (mode == "Raw") {
    texts = {rawText(raw.Vc, counts.Vc, "Vc"), rawText(raw.Vr, counts.Vr, "Vr"), rawText(raw.Ic, counts.Ic, "Ic"),
             rawText(raw.Vb, counts.Vb, "Vb")};
  }
  if (!hvLive) {
    texts = {"-", "-", "-", "-"};
  }
  return texts;
}

void DRX_ShowLiveReadings() {
  const bool hvLive = LinkRunning.load() == 1 && DRX_HvState == 3;
  DRX_LiveReadingsHeld = DRX_LiveReadingTexts(DRX_LiveReadings, DRX_Readings, DRX_CurrentRecord, DRX_SampleCounts,
                                              hvLive, DRX_LiveReadingsHeld);
  for (int k = 0; k < 4; ++k) {
    if (DRX_LiveReadingsHeld[k] != DRX_LiveReadingsShown[k]) {
      DRX_LiveReadingsShown[k] = DRX_LiveReadingsHeld[k];
      plat::setText(kLiveControls[k], DRX_LiveReadingsShown[k]);
    }
  }
}
