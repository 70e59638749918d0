// The measuring rules of the station: whether the probe is lifted, moving
// or settled, and how far the live signature lies from the golden one.
// Every value is a 32-bit float, as the stated results (band edges, the
// bisection's exact steps) depend on it.  GUI thread.
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/settings/settings_keys.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

int ORM_SignatureState = 0;
int ORM_StableCount = 0;
float ORM_PrevVoltage[kOrmArraySize] = {};
float ORM_PrevCurrent[kOrmArraySize] = {};
ORM_TraceArrays ORM_PlotTrace;
ORM_PointArrays ORM_CmpGolden;
ORM_PointArrays ORM_CmpLive;
float ORM_Difference = 0;

namespace {

constexpr float kTinyLength = 0.000000001f;

bool inside(float x, float lo, float hi) { return x >= lo && x <= hi; }

float distance(float x1, float y1, float x2, float y2) {
  const float dx = x1 - x2;
  const float dy = y1 - y2;
  return std::sqrt(dx * dx + dy * dy);
}

// The angle whose cosine is c, a cosine rounded past -1 or 1 taken back to
// the range (a point on the segment is near it); a not-a-number stays one.
float angleOf(float c) {
  if (c < -1.0f) c = -1.0f;
  if (c > 1.0f) c = 1.0f;
  return std::acos(c);
}

} // namespace

int ORM_DetectSignatureState() {
  const int n = std::clamp(ORM_SampleCount, 0, kOrmArraySize - 1);
  const float vfs = ORM_GenVoltage / 1000.0f;
  const float ifs = vfs / static_cast<float>(ORM_SeriesResistance);
  float sum = 0;
  for (int i = 1; i <= n; ++i) {
    sum += ORM_LiveCurrent[i];
  }
  const float mean = sum / static_cast<float>(n);
  const float band = ORM_OpenCircuitFraction(ORM_OpenCircuitDetectThreshold) * ifs;
  const float lo = mean - band;
  const float hi = mean + band;
  bool flat = true;
  for (int i = 1; i <= n && flat; ++i) {
    flat = inside(ORM_LiveCurrent[i], lo, hi);
  }
  if (flat) {
    ORM_StableCount = 0;
    return 0;
  }
  if (ORM_StableCount < INT_MAX) {
    ++ORM_StableCount;
  }
  const float s = ORM_StabilityFraction(ORM_StableSignatureDetectThreshold);
  const float dv = s * vfs;
  const float di = s * ifs;
  for (int i = 1; i <= n; ++i) {
    if (!inside(ORM_LiveVoltage[i], ORM_PrevVoltage[i] - dv, ORM_PrevVoltage[i] + dv) ||
        !inside(ORM_LiveCurrent[i], ORM_PrevCurrent[i] - di, ORM_PrevCurrent[i] + di)) {
      std::copy(std::begin(ORM_LiveVoltage), std::end(ORM_LiveVoltage), std::begin(ORM_PrevVoltage));
      std::copy(std::begin(ORM_LiveCurrent), std::end(ORM_LiveCurrent), std::begin(ORM_PrevCurrent));
      ORM_StableCount = 0;
      return 2;
    }
  }
  return 1;
}

int ORM_PointNearSegment(float x1, float y1, float x2, float y2, float t, float px, float py) {
  float a = distance(px, py, x1, y1);
  if (a == 0) a = kTinyLength;
  if (a <= t) return 1;
  float b = distance(px, py, x2, y2);
  if (b == 0) b = kTinyLength;
  if (b <= t) return 1;
  float c = distance(x1, y1, x2, y2);
  if (c == 0) c = kTinyLength;
  // The angles at P2 and P1 by the law of cosines: more than 90 degrees is
  // a negative cosine.  Written so that a not-a-number (from a "NaN" point)
  // fails every test.
  const float cosBeta = (b * b + c * c - a * a) / (2 * b * c);
  if (!(cosBeta >= 0)) return -1;
  const float cosAlpha = (a * a + c * c - b * b) / (2 * a * c);
  if (!(cosAlpha >= 0)) return -1;
  const float gamma = angleOf((a * a + b * b - c * c) / (2 * a * b));
  const float area = a * b * std::sin(gamma) / 2;
  const float h = 2 * area / c;
  if (!(h <= t)) return -1;
  return 1;
}

int ORM_TraceMatches(float t, int n) {
  n = std::clamp(n, 0, kOrmArraySize - 1);
  int count = 0;
  for (int i = 1; i <= n; ++i) {
    const int j2 = i == n ? 1 : i + 1;
    const float x1 = ORM_CmpGolden.X[i], y1 = ORM_CmpGolden.Y[i];
    const float x2 = ORM_CmpGolden.X[j2], y2 = ORM_CmpGolden.Y[j2];
    for (int j = 1; j <= n; ++j) {
      if (ORM_PointNearSegment(x1, y1, x2, y2, t, ORM_CmpLive.X[j], ORM_CmpLive.Y[j]) == 1) {
        ++count;
        break;
      }
    }
  }
  return count == n ? 1 : -1;
}

int ORM_CompareGoldenLive() {
  ORM_Difference = kOrmDifferenceNoMatch;
  const int row = ORM_CurrentRecord;
  const ORM_PlanTable& plan = ORM_TestPlan;
  // The full scale of the golden capture, from the record itself.  A record
  // without one (0 or empty fields) never matches: no verdict comes from a
  // division by zero.
  const float vfs = static_cast<float>(plan.integerField(row, kOrmFieldGenVoltage)) / 1000.0f;
  const float ifs = vfs / static_cast<float>(plan.integerField(row, kOrmFieldGenResistance));
  const float sx = 100.0f / vfs;
  const float sy = 100.0f / ifs;
  auto usable = [](float v) { return std::isfinite(v) && v != 0; };
  if (!(usable(vfs) && usable(ifs) && usable(sx) && usable(sy))) {
    return 0;
  }
  // The points the row really holds, at most the arrays' 128; none: an
  // empty golden signature never matches.
  const int64_t stored = plan.integerField(row, kOrmFieldPointCount);
  const int fieldsFor = std::max(0, (plan.lastField() - kOrmFieldPointCount) / 2);
  const int n = static_cast<int>(std::min<int64_t>({stored, kOrmArraySize - 1, fieldsFor}));
  if (n < 1) {
    return 0;
  }
  for (int i = 1; i <= n; ++i) {
    ORM_CmpGolden.X[i] = sx * plan.floatField(row, ORM_PointVoltageField(i, 0));
    ORM_CmpGolden.Y[i] = sy * plan.floatField(row, ORM_PointCurrentField(i, 0));
    ORM_CmpLive.X[i] = ORM_PlotTrace.Voltage[i] * sx;
    ORM_CmpLive.Y[i] = ORM_PlotTrace.Current[i] * sy;
  }
  // Bisection: sixteen tests from 10 %, each step half the one before.
  float d = 10;
  float t = 10;
  for (int k = 0; k < 16; ++k) {
    const int r = ORM_TraceMatches(d, n);
    t = t / 2;
    d = r == 1 ? d - t : d + t;
  }
  ORM_Difference = d;
  return 0;
}

int ORM_StoreSignature(int row, int block) {
  ORM_PlanTable& plan = ORM_TestPlan;
  if (row < 2 || row > plan.lastRow()) {
    return 0; // never the header, never outside the table
  }
  const int o = block == 0 ? 0 : kOrmDutBlockOffset;
  const int n = std::clamp(ORM_SampleCount, 0, kOrmArraySize - 1);
  // The last field first: it widens a short row, or is refused before
  // anything else changed.
  if (n > 0 && !plan.setFloatField(row, ORM_PointCurrentField(n, block), ORM_LiveCurrent[n])) {
    return 0;
  }
  plan.setIntegerField(row, o + 1, row);
  plan.setIntegerField(row, o + 2, ORM_RoundHalfEven(ORM_GenVoltage));
  plan.setField(row, o + 3, "mVpk");
  plan.setIntegerField(row, o + 4, ORM_RoundHalfEven(ORM_GenResistance));
  plan.setField(row, o + 5, "ohms");
  plan.setIntegerField(row, o + 6, ORM_RoundHalfEven(ORM_GenFrequency));
  plan.setField(row, o + 7, "Hz");
  plan.setIntegerField(row, o + kOrmFieldPointCount, ORM_SampleCount);
  for (int i = 1; i <= n; ++i) {
    plan.setFloatField(row, ORM_PointVoltageField(i, block), ORM_LiveVoltage[i]);
    plan.setFloatField(row, ORM_PointCurrentField(i, block), ORM_LiveCurrent[i]);
  }
  return 0;
}
