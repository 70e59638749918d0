// The wizard's row tables: what each sub-step row shows and sets, the eight
// Ic runs, the four resistor ranges, and the texts Default Values writes.
#include "curve_tracer/calibration/drx_cal.h"

namespace {

// The trailing blanks are part of the unit texts and differ between them, so trimming or evening
// them out changes what the rows carry.
constexpr const char* kV = "V       ";  // Vb rows: V and seven blanks
constexpr const char* kMa = "mA     ";  // mA and five blanks
constexpr const char* kUa = "uA      "; // uA and six blanks
constexpr const char* kVc = "V     ";   // Vc rows: V and five blanks
// In the Vb and Ib rows this mark goes with ForceActive and the next one, kO, with ForceIdle. The
// Vc rows have neither, only a null pointer, so code that reads this column must allow for null.
constexpr const char* kA = "A ";
constexpr const char* kO = "O ";
constexpr const char* kActive = "ForceActive";
constexpr const char* kIdle = "ForceIdle";
// Polarity doesn't follow the sign of the target in the Vb and Ib rows: all of them are Positive,
// even at -10V or -20mA. Negative appears only in Vc2 and in the minus Ic runs.
constexpr const char* kPos = "Positive";
constexpr const char* kNeg = "Negative";
// The +10V and -10V targets each have an active and an idle row, while +1.25V and -1.25V have an
// active row only, with an ADC value besides the DAC one.
constexpr DRX_RowKind kVbRow = DRX_RowKind::Vb;
// Ib rows come in active and idle pairs that share target and defaults. Their Ib number falls by
// one for each tenfold smaller current: 3 at 20mA, 2 at 2mA, 1 at 200uA, 0 at 20uA.
constexpr DRX_RowKind kIbRow = DRX_RowKind::Ib;

} // namespace

// clang-format off
const DRX_SubStepRow DRX_SubStepRows[kDrxSubStepRows] = {
    // name   kind    target    DMM text   unit DAC  ADC    mode       Ib  output   timing pol.  from  defaults
    {"Vb1",  kVbRow, "+10V",   "10.000",  kV,  kA,  false, "Voltage", 3, kActive, false, kPos, -1, "10.000", "5810", ""},
    {"Vb2",  kVbRow, "+10V",   "10.000",  kV,  kO,  false, "Voltage", 3, kIdle,   false, kPos, -1, "10.000", "5810", ""},
    {"Vb3",  kVbRow, "-10V",   "-10.000", kV,  kA,  false, "Voltage", 3, kActive, false, kPos, -1, "-10.000", "650", ""},
    {"Vb4",  kVbRow, "-10V",   "-10.000", kV,  kO,  false, "Voltage", 3, kIdle,   true,  kPos, -1, "-10.000", "650", ""},
    {"Vb5",  kVbRow, "+1.25V", "1.250",   kV,  kA,  true,  "Voltage", 3, kActive, true,  kPos, -1, "1.250", "3555", "-1500"},
    {"Vb6",  kVbRow, "-1.25V", "-1.250",  kV,  kA,  true,  "Voltage", 3, kActive, true,  kPos, -1, "-1.250", "2905", "1500"},
    {"Ib1",  kIbRow, "+20mA",  "20.00",   kMa, kA,  false, "Current", 3, kActive, true,  kPos, -1, "20.00", "4630", ""},
    {"Ib2",  kIbRow, "+20mA",  "20.00",   kMa, kO,  false, "Current", 3, kIdle,   false, kPos, -1, "20.00", "4630", ""},
    {"Ib3",  kIbRow, "-20mA",  "-20.00",  kMa, kA,  false, "Current", 3, kActive, false, kPos, -1, "-20.00", "1845", ""},
    {"Ib4",  kIbRow, "-20mA",  "-20.00",  kMa, kO,  false, "Current", 3, kIdle,   false, kPos, -1, "-20.00", "1845", ""},
    {"Ib5",  kIbRow, "+2mA",   "2.000",   kMa, kA,  false, "Current", 2, kActive, false, kPos, -1, "2.000", "4595", ""},
    {"Ib6",  kIbRow, "+2mA",   "2.000",   kMa, kO,  false, "Current", 2, kIdle,   false, kPos, -1, "2.000", "4595", ""},
    {"Ib7",  kIbRow, "-2mA",   "-2.000",  kMa, kA,  false, "Current", 2, kActive, false, kPos, -1, "-2.000", "1870", ""},
    {"Ib8",  kIbRow, "-2mA",   "-2.000",  kMa, kO,  false, "Current", 2, kIdle,   false, kPos, -1, "-2.000", "1870", ""},
    {"Ib9",  kIbRow, "+200uA", "200.0",   kUa, kA,  false, "Current", 1, kActive, false, kPos, -1, "200.0", "4490", ""},
    {"Ib10", kIbRow, "+200uA", "200.0",   kUa, kO,  false, "Current", 1, kIdle,   false, kPos, -1, "200.0", "4490", ""},
    {"Ib11", kIbRow, "-200uA", "-200.0",  kUa, kA,  false, "Current", 1, kActive, false, kPos, -1, "-200.0", "1965", ""},
    {"Ib12", kIbRow, "-200uA", "-200.0",  kUa, kO,  false, "Current", 1, kIdle,   false, kPos, -1, "-200.0", "1965", ""},
    {"Ib13", kIbRow, "+20uA",  "20.00",   kUa, kA,  false, "Current", 0, kActive, false, kPos, -1, "20.00", "4610", ""},
    {"Ib14", kIbRow, "+20uA",  "20.00",   kUa, kO,  false, "Current", 0, kIdle,   false, kPos, -1, "20.00", "4610", ""},
    {"Ib15", kIbRow, "-20uA",  "-20.00",  kUa, kA,  false, "Current", 0, kActive, false, kPos, -1, "-20.00", "1855", ""},
    {"Ib16", kIbRow, "-20uA",  "-20.00",  kUa, kO,  false, "Current", 0, kIdle,   false, kPos, -1, "-20.00", "1855", ""},
    // The Vc rows drive the step generator with the +10 V / -10 V active-DAC
    // codes found in rows Vb1 and Vb3.
    {"Vc1", DRX_RowKind::Vc, "+10V", "9.900",  kVc, nullptr, true, "Voltage", 3, kActive, true, kPos, kDrxRowVb1, "9.90", "", "662000"},
    {"Vc2", DRX_RowKind::Vc, "-10V", "-9.900", kVc, nullptr, true, "Voltage", 3, kActive, true, kNeg, kDrxRowVb3, "-9.90", "", "-662000"},
};

// Runs come in plus and minus pairs that share their third and fourth values; the fourth grows
// tenfold from pair to pair, 0.003 up to 3. The sign of the last value must agree with the
// polarity beside it.
const DRX_IcRun DRX_IcRuns[kDrxIcRuns] = {
    {"Ic1+", kPos, 0, 0.003f, 20.0f}, {"Ic1-", kNeg, 0, 0.003f, -20.0f},
    {"Ic2+", kPos, 1, 0.03f, 20.0f},  {"Ic2-", kNeg, 1, 0.03f, -20.0f},
    {"Ic3+", kPos, 2, 0.3f, 20.0f},   {"Ic3-", kNeg, 2, 0.3f, -20.0f},
    {"Ic4+", kPos, 3, 3.0f, 20.0f},   {"Ic4-", kNeg, 3, 3.0f, -20.0f},
};

// The inner braces hold the default run texts: two positive ones, then the same two negated, as in
// 1650000, 1350000, -1650000, -1350000. They are strings because they are handed out as field
// texts.
const DRX_IcRangeRow DRX_IcRanges[4] = {
    {"27000", "-1", "1", "22000", {"1650000", "1350000", "-1650000", "-1350000"}},
    {"2700", "-1", "1", "2700", {"1220000", "1350000", "-1220000", "-1350000"}},
    {"270", "-1", "1", "150", {"2360000", "1350000", "-2360000", "-1350000"}},
    {"27", "0", "0", "33", {"900000", "1350000", "-900000", "-1350000"}},
};
// clang-format on

std::vector<std::string> DRX_DefaultCalTexts() {
  // A flat list without names, so a text is known only by its position; whoever uses it must walk
  // the fields in this same order. The tables above give 71 texts: 50 from the sub-step rows, one
  // for kDrxRparDefault and 20 from the ranges.
  std::vector<std::string> texts;
  // A row adds two or three texts: Vb1 gives 10.000 and 5810, Vb5 gives 1.250, 3555 and -1500, and
  // Vc1 gives 9.90 and 662000.
  for (const DRX_SubStepRow& row : DRX_SubStepRows) {
    texts.emplace_back(row.DefaultDmm);
    // Vc rows take their DAC codes from Vb1 and Vb3, so they add no DAC text; a placeholder here
    // would shift every later text by one.
    if (row.Kind != DRX_RowKind::Vc) {
      texts.emplace_back(row.DefaultDac);
    }
    // The flag decides, not the text: Vb5, Vb6, Vc1 and Vc2 have it set. Setting it on another row
    // lengthens the list and moves all that follows.
    if (row.AdcField) {
      texts.emplace_back(row.DefaultAdc);
    }
  }
  // Sits between the two tables, at index 50 counted from zero.
  texts.emplace_back(kDrxRparDefault);
  for (const DRX_IcRangeRow& range : DRX_IcRanges) {
    // Each range adds five texts, its resistor and then its four runs, so the ranges start at
    // indexes 51, 56, 61 and 66.
    texts.emplace_back(range.DefaultResistor);
    for (const char* run : range.DefaultRuns) {
      texts.emplace_back(run);
    }
  }
  return texts;
}
