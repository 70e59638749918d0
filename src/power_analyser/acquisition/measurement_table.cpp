// The measurement table: at every update close the averages, the peaks of
// the update and the users' resets are brought up to date and the 26
// measurements are written as texts, which the readouts show unchanged.
#include "power_analyser/acquisition/acquisition.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "link/link.h"
#include "platform/clock.h"

// Turns the state left by the decoder into display texts once per update. A close averages the
// history columns, moves the update's peaks into the averages, carries out pending resets, formats
// each row and publishes a copy with a new sequence number. The working texts have no lock and
// belong to the thread that closes updates; other threads can take the published copy, which a
// mutex guards.
std::string WEL_MeasurementText[kWelColumns][kWelColumns];
std::atomic<int> WEL_ResetRequests[kWelColumns] = {};
std::atomic<int64_t> WEL_EtStart{0};

namespace {

// How a row's value is written.
enum class Decimals { Adaptive, Three, Two, Elapsed };

struct Measurement {
  const char* name;
  const char* unit;
  const char* description;
  const char* prefix;
  const char* colour;
  Decimals decimals;
};

constexpr const char* kWhite = "$FFFFFF";
constexpr const char* kResettable = "$E6D8AD";

// The position in this table is the measurement number, which valueOf, the reset requests and the
// display slots also use, so a row inserted in the middle would shift them all. Row 0 stays empty
// for slots that show no measurement.
const Measurement kMeasurements[kWelMeasurementCount + 1] = {
    {"", "", "", "", "", Decimals::Adaptive},
    {"Urms", " V", "rms voltage", "", kWhite, Decimals::Adaptive},
    {"Irms", " A", "rms current", "", kWhite, Decimals::Adaptive},
    {"P1", " W", "active power", "", kWhite, Decimals::Adaptive},
    {"S1", " VA", "apparent power", "", kWhite, Decimals::Adaptive},
    {"Q1", " VAr", "reactive power", "", kWhite, Decimals::Adaptive},
    {"PF", "", "power factor", "", kWhite, Decimals::Three},
    {"Ipk", " A", "peak hold", "reset ", kResettable, Decimals::Adaptive},
    {"Freq", " Hz", "frequency", "", kWhite, Decimals::Two},
    {"WTHD", " %", "harmonic distortion", "", kWhite, Decimals::Two},
    {"Ph", " W", "   harmonic active power", "", kWhite, Decimals::Adaptive},
    {"Pf", " W", "fundamental active power", "", kWhite, Decimals::Adaptive},
    {"Qf", " VAr", "fundamental reactive power", "", kWhite, Decimals::Adaptive},
    {"+Vpk", " V", "peak voltage", "", kWhite, Decimals::Adaptive},
    {"-Vpk", " V", "peak voltage", "", kWhite, Decimals::Adaptive},
    {"+Ipk", " A", "peak current", "", kWhite, Decimals::Adaptive},
    {"-Ipk", " A", "peak current", "", kWhite, Decimals::Adaptive},
    {"+Vpk", " V", "peak hold", "reset ", kResettable, Decimals::Adaptive},
    {"-Vpk", " V", "peak hold", "reset ", kResettable, Decimals::Adaptive},
    {"+Ipk", " A", "peak hold", "reset ", kResettable, Decimals::Adaptive},
    {"-Ipk", " A", "peak hold", "reset ", kResettable, Decimals::Adaptive},
    {"VCF", "", "crest factor", "", kWhite, Decimals::Three},
    {"ACF", "", "crest factor", "", kWhite, Decimals::Three},
    {"ET", "", "elapsed time", "reset ", kResettable, Decimals::Elapsed},
    {"W-hr", " Wh", "      active energy", "reset ", kResettable, Decimals::Adaptive},
    {"VA-hr", " VAh", "  apparent energy", "reset ", kResettable, Decimals::Adaptive},
    {"VAr-hr", " VArh", "      reactive energy", "reset ", kResettable, Decimals::Adaptive},
};

// The published copy and its sequence.
std::mutex g_publishedMutex;
WEL_TableCopy g_published; // guarded by g_publishedMutex
std::atomic<uint64_t> g_publishedSequence{0};

// Carries out the request of measurement m when it is 1.
bool takeRequest(int m) {
  // Test and clear are one atomic step, so a request raised just afterwards stays pending for the
  // next close.
  int expected = 1;
  return WEL_ResetRequests[m].compare_exchange_strong(expected, 0);
}

void takeResetRequests() {
  WEL_PeakValues& p = WEL_Peaks;
  if (takeRequest(7)) {
    p.AmpPeakHold = 0;
  }
  // The loop visits both numbers without stopping early, so a request on either polarity clears
  // both holds and neither request is left over.
  for (int m : {17, 18}) {
    if (takeRequest(m)) {
      p.PosVoltHold = p.NegVoltHold = 0;
    }
  }
  for (int m : {19, 20}) {
    if (takeRequest(m)) {
      p.PosAmpHold = p.NegAmpHold = 0;
    }
  }
  // Elapsed time and the three energies restart together, whichever was asked for, so that the
  // totals always belong to the time shown. The energy of the update now closing is already in the
  // totals and is dropped too.
  for (int m : {23, 24, 25, 26}) {
    if (takeRequest(m)) {
      WEL_EtStart.store(plat::secondsNow());
      WEL_Energies = WEL_EnergyTotals{};
    }
  }
}

// The value row m shows.
double valueOf(int m) {
  const WEL_PeakValues& p = WEL_Peaks;
  switch (m) {
  case 7: return p.AmpPeakHold;
  case 9: {
    const double harmonic = std::fabs(WEL_Averages[10]);
    const double fundamental = std::fabs(WEL_Averages[11]);
    // The harmonic share of the sum, not its ratio to the fundamental: 5 W beside 95 W gives 5 %.
    return 100.0 * harmonic / (fundamental + harmonic); // 0 / 0 shows "NaN"
  }
  case 17: return p.PosVoltHold;
  case 18: return p.NegVoltHold;
  case 19: return p.PosAmpHold;
  case 20: return p.NegAmpHold;
  // The last sample pair set the crest factors, before the close cleared the peaks, so they still
  // cover the finished update.
  case 21: return p.VoltCrest;
  case 22: return p.AmpCrest;
  case 24: return WEL_Energies.WattHours;
  case 25: return WEL_Energies.VoltAmpHours;
  case 26: return WEL_Energies.VarHours;
  default: return WEL_Averages[m];
  }
}

void writeRow(int m, bool harmonicsShown) {
  const Measurement& d = kMeasurements[m];
  std::string* row = WEL_MeasurementText[m];
  const double v = valueOf(m);
  switch (d.decimals) {
  case Decimals::Adaptive:
    // The previous decimals feed the next choice, which stops flicker at a boundary: a value near
    // 10 keeps 3 decimals if it had 3, and 2 if it had 2. The choice must therefore be stored
    // before the value is formatted.
    row[kWelTextDecimals] = WEL_AdaptDecimals(row[kWelTextDecimals], v);
    row[kWelTextValue] = WEL_FormatValue(v, row[kWelTextDecimals]);
    break;
  case Decimals::Three:
    row[kWelTextValue] = WEL_FormatValue(v, "3");
    break;
  case Decimals::Two:
    row[kWelTextValue] = WEL_FormatValue(v, "2");
    break;
  case Decimals::Elapsed:
    row[kWelTextValue] = WEL_FormatElapsed(plat::secondsNow() - WEL_EtStart.load());
    break;
  }
  // Replaces only the finished text, so the averages and decimals of these rows keep following the
  // data while the dash is shown.
  if (m >= 9 && m <= 12 && !harmonicsShown) {
    row[kWelTextValue].assign(1, '-'); // harmonics are measured at a 1 s period only
  }
  row[kWelTextUnit] = d.unit;
  row[kWelTextName] = d.name;
  row[kWelTextPrefix] = d.prefix;
  row[kWelTextDescription] = d.description;
  row[kWelTextColour] = d.colour;
}

} // namespace

int WEL_UpdateMeasurementTable() {
  // Mode 0 restarts the window when a value leaves the band. Columns 7 and 9 are absent because
  // valueOf takes one from the peak hold and derives the other from columns 10 and 11.
  for (int c : {1, 2, 3, 4, 5, 6, 8}) {
    WEL_RollingAverage(c, 0);
  }
  for (int c : {10, 11, 12}) {
    // Mode 1 puts the band on the newest value itself, so a jump does not restart the window; it
    // grows to its set length and stays there.
    WEL_RollingAverage(c, 1);
  }
  WEL_PeakValues& p = WEL_Peaks;
  // The peaks must be copied before they are cleared for the next update. Starting again from 0
  // means that an update with only negative samples shows a positive peak of 0.
  WEL_Averages[13] = p.PosVoltPeak;
  WEL_Averages[14] = p.NegVoltPeak;
  WEL_Averages[15] = p.PosAmpPeak;
  WEL_Averages[16] = p.NegAmpPeak;
  p.PosVoltPeak = p.NegVoltPeak = p.PosAmpPeak = p.NegAmpPeak = 0;
  // Runs before the rows are written, so a reset shows in this same close.
  takeResetRequests();
  const bool harmonicsShown = WEL_UpdatePeriod.load() == 1.0f;
  for (int m = 1; m <= kWelMeasurementCount; ++m) {
    writeRow(m, harmonicsShown);
  }
  WEL_PublishMeasurementTable();
  return 0;
}

// Call it on the thread that writes the working texts, since the mutex guards only the copy. The
// number changes under the lock, so a reader that sees it early waits for the complete table.
void WEL_PublishMeasurementTable() {
  std::lock_guard<std::mutex> lock(g_publishedMutex);
  for (int m = 0; m <= kWelMeasurementCount; ++m) {
    for (int col = 0; col <= kWelTextDecimals; ++col) {
      g_published.Text[m][col] = WEL_MeasurementText[m][col];
    }
  }
  g_published.Sequence = g_publishedSequence.load() + 1;
  g_publishedSequence.store(g_published.Sequence);
}

// The caller passes its previous copy back in, as the number inside tells whether anything is new.
// When nothing is, the copy stays untouched and the mutex is not taken. If another publish slips
// in after the check, the newer table arrives with its own number.
bool WEL_CopyMeasurementTable(WEL_TableCopy& out) {
  if (g_publishedSequence.load() == out.Sequence) {
    return false;
  }
  std::lock_guard<std::mutex> lock(g_publishedMutex);
  out = g_published;
  return true;
}

uint64_t WEL_MeasurementTableSequence() { return g_publishedSequence.load(); }

// The communication thread must not be running, because plain variables it uses are overwritten
// here. Scales are left at 0, so scaled readings stay 0 until a test sets them, and zeroed
// averager settings give a window of one update.
void WEL_ResetAcquisitionForTest() {
  std::memset(WEL_History, 0, sizeof WEL_History);
  std::memset(WEL_WaveRing, 0, sizeof WEL_WaveRing);
  WEL_RecordCount = 1;
  WEL_WaveIndex = 1;
  WEL_Peaks = WEL_PeakValues{};
  WEL_Energies = WEL_EnergyTotals{};
  WEL_RawUrms = 0.0f;
  WEL_RawIrms = 0.0f;
  WEL_CurrentSampleLatch = 0.0f;
  std::memset(WEL_RxRecord, 0, sizeof WEL_RxRecord);
  RxResync = 0;
  WEL_NoDataFlag = 0;
  WEL_VoltageScale = 0.0f;
  WEL_CurrentScale = 0.0f;
  for (auto& s : WEL_PowerScales) {
    s = 0.0f;
  }
  WEL_UpdatePeriod = 1.0f;
  WEL_Frozen = 0;
  for (int r = 0; r < kWelColumns; ++r) {
    WEL_Averages[r] = 0.0f;
    WEL_ResetRequests[r] = 0;
    for (auto& cell : WEL_AveragerParams[r]) {
      cell = 0;
    }
    for (std::string& text : WEL_MeasurementText[r]) {
      text.clear();
    }
  }
  WEL_EtStart = 0;
  {
    std::lock_guard<std::mutex> lock(g_publishedMutex);
    // Table and number go back together under the lock; a reader still holding a later number then
    // receives the empty table.
    g_published = WEL_TableCopy{};
    g_publishedSequence = 0;
  }
  WEL_ResetReadoutsForTest();
  WEL_ResetScopeForTest();
  WEL_CommStart(plat::msNow());
}
