// The scopes: the redraw band (info panel, badge, legend, the nine
// mini-scopes and the board panel, on RedrawPending) and the trace band (the
// big scope's traces, the live signature with its detection and caption,
// and the centre mini-scope's overlay, on ScopeBackgroundDirty).  Lines and
// points are the platform's exact pixels; every coordinate is held to the
// plot rectangle while still a floating-point value.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

namespace {

constexpr int kMiniMargin = 50;
constexpr int kMaxPoints = kOrmArraySize - 1; // 128
constexpr int kGoldenCountField = 31, kDutCountField = 319;
constexpr int kGoldenFirstField = 32, kDutFirstField = 320;

int rgb(int64_t colour) { return static_cast<int>(colour & 0xFFFFFF); }

// The plot rectangle of an image: half sizes (w - m) / 2 and (h - m) / 2
// around the centre.
struct Plot {
  int left, right, top, bottom, cx, cy, hw, hh;
};
Plot plotOf(int w, int h, int m) {
  Plot p{};
  p.hw = (w - m) / 2;
  p.hh = (h - m) / 2;
  p.cx = w / 2;
  p.cy = h / 2;
  p.left = p.cx - p.hw;
  p.right = p.cx + p.hw;
  p.top = p.cy - p.hh;
  p.bottom = p.cy + p.hh;
  return p;
}

bool usableScale(float fs) { return std::isfinite(fs) && fs > 0; }

// Points 1..n of a trace as a closed polyline in the drawing session: point 1
// set, lines to points 2..n, a line back to point 1.  Voltage grows to the
// right and current downwards; full scale lies on the rectangle's edge and
// anything beyond it on the edge.  No full scale: nothing.
void polyline(const ORM_TraceArrays& t, int n, const Plot& p, float fsVolts, float fsAmps, int colour) {
  if (!usableScale(fsVolts) || !usableScale(fsAmps)) return;
  n = std::clamp(n, 1, kMaxPoints);
  const float xScale = static_cast<float>(p.hw) / fsVolts;
  const float yScale = static_cast<float>(p.hh) / fsAmps;
  auto x = [&](int i) { return ORM_PixelOf(p.cx + double(t.Voltage[i]) * xScale, p.left, p.right, p.cx); };
  auto y = [&](int i) { return ORM_PixelOf(p.cy + double(t.Current[i]) * yScale, p.top, p.bottom, p.cy); };
  const int x1 = x(1), y1 = y(1);
  plat::drawPlot(x1, y1, colour);
  int px = x1, py = y1;
  for (int i = 2; i <= n; ++i) {
    const int nx = x(i), ny = y(i);
    plat::drawLine(px, py, nx, ny, colour);
    px = nx;
    py = ny;
  }
  plat::drawLine(px, py, x1, y1, colour);
}

int pointCount(int row, int field) {
  return static_cast<int>(std::clamp<int64_t>(ORM_TestPlan.integerField(row, field), 0, kMaxPoints));
}

// Points 1..n of a row's block from its first point field on.
void loadPoints(ORM_TraceArrays& t, int row, int countField, int firstField) {
  const int n = pointCount(row, countField);
  for (int i = 1; i <= n; ++i) {
    t.Voltage[i] = ORM_TestPlan.floatField(row, firstField + 2 * (i - 1));
    t.Current[i] = ORM_TestPlan.floatField(row, firstField + 2 * (i - 1) + 1);
  }
}

// A row's block as last parsed, kept until the plan or the row changes: the
// big scope draws the current record's traces on every frame (GUI thread
// only).
struct ParsedBlock {
  uint64_t stamp = 0; // the plan's stamp when parsed (0: never)
  int row = 0;
  int count = 0;
  ORM_TraceArrays trace;
};
ParsedBlock g_parsedGolden, g_parsedDut;

// The same as loadPoints, from the kept parse of the block when it still
// holds.
void loadPointsKept(ORM_TraceArrays& t, int row, int countField, int firstField) {
  ParsedBlock& kept = countField == kGoldenCountField ? g_parsedGolden : g_parsedDut;
  if (kept.stamp != ORM_TestPlan.stamp() || kept.row != row) {
    kept.stamp = ORM_TestPlan.stamp();
    kept.row = row;
    kept.count = pointCount(row, countField);
    loadPoints(kept.trace, row, countField, firstField);
  }
  const int n = kept.count;
  std::copy(kept.trace.Voltage + 1, kept.trace.Voltage + 1 + n, t.Voltage + 1);
  std::copy(kept.trace.Current + 1, kept.trace.Current + 1 + n, t.Current + 1);
}

void loadLive(ORM_TraceArrays& t) {
  std::copy(std::begin(ORM_LiveVoltage), std::end(ORM_LiveVoltage), std::begin(t.Voltage));
  std::copy(std::begin(ORM_LiveCurrent), std::end(ORM_LiveCurrent), std::begin(t.Current));
}

bool judged(int row) {
  const std::string status = ORM_TestPlan.field(row, kOrmFieldStatus);
  return status == "Good" || status == "Bad";
}

// The result badge of a row: by its status with a golden signature, the
// pink one without; 0 for a status of no badge.
int badgeOf(int row, bool big) {
  if (ORM_TestPlan.field(row, kOrmFieldSignature) != "Yes") return big ? 2234 : 2239;
  const std::string status = ORM_TestPlan.field(row, kOrmFieldStatus);
  if (status == "Good") return big ? 2230 : 2237;
  if (status == "Bad") return big ? 2232 : 2238;
  if (status == "Untested") return big ? 2236 : 2241;
  if (status == "NoTest") return big ? 2235 : 2240;
  return 0;
}

void caption(int w, int h, int m, const std::string& text) {
  plat::drawText(w / 2 + 20, h - m / 2 - 20, text, ColourWhite);
}

std::string fileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}


// The badge and the legend on image 2358.
void decorateBackground(int current, int last) {
  std::lock_guard<std::recursive_mutex> lk(ScopeFrameMutex());
  const int margin = static_cast<int>(ScopeFrame.Margin);
  if (!plat::startDrawing(kScopeBackgroundImage)) return;
  // A badge is a record's: the plan's header row (current record 1) has none.
  if (ORM_Mode == "Advanced" && current >= 2 && current <= last) {
    const int badge = badgeOf(current, true);
    if (badge != 0) plat::drawImage(badge, 0, 0, 72, 23);
  }
  const int x = margin / 2 + 2;
  const int y0 = plat::imageHeight(kScopeBackgroundImage) - (margin / 2 + 2);
  plat::drawText(x, y0 - 54, "Live Signature", rgb(ORM_ColourScopeXTraceLiveSig));
  plat::drawText(x, y0 - 36, "Golden Signature", rgb(ORM_ColourScopeXTraceGoldenSig));
  plat::drawText(x, y0 - 18, "DUT Signature", rgb(ORM_ColourScopeXTraceDUTSig));
  plat::stopDrawing();
}

void boardPanel(int current) {
  const ORM_PlanTable& t = ORM_TestPlan;
  auto whole = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  auto rounded = [](float v) { return ORM_PixelOf(v, INT32_MIN / 2, INT32_MAX / 2, 0); };
  ORM_DrawPcbPanel(ORM_BoardPanelSize[0], ORM_BoardPanelSize[1], whole(t.integerField(current, kOrmFieldViewX)),
                   whole(t.integerField(current, kOrmFieldViewY)), t.floatField(current, kOrmFieldZoom),
                   rounded(t.floatField(current, kOrmFieldTestX)), rounded(t.floatField(current, kOrmFieldTestY)),
                   t.field(1, kOrmHeaderPicture));
  if (plat::isControl(kOrmBoardPanel)) plat::setControlImage(kOrmBoardPanel, kOrmPcbImage);
}

} // namespace

void ORM_DrawTrace(int width, int height, int margin, int image, int colour, float fullScaleVolts,
                   float fullScaleAmps) {
  if (!plat::startDrawing(image)) return;
  polyline(ORM_PlotTrace, ORM_SampleCount, plotOf(width, height, margin), fullScaleVolts, fullScaleAmps, colour);
  plat::stopDrawing();
}

void ORM_DrawScopeCaption(int width, int height, int margin, int image, const std::string& text) {
  if (!plat::startDrawing(image)) return;
  caption(width, height, margin, text);
  plat::stopDrawing();
}

void ORM_DrawMiniScope(int width, int height, int record, int lastRow) {
  int background = 0, text = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(ScopeFrameMutex());
    background = rgb(ScopeFrame.BackgroundColour);
    text = rgb(ScopeFrame.AxisTextColour);
  }
  plat::createImage(kOrmMiniWorkImage, std::max(width, 1), std::max(height, 1), 24, background);
  if (!plat::startDrawing(kOrmMiniWorkImage)) return;
  const bool isRecord = record >= 2 && record <= lastRow;
  if (isRecord || record == lastRow + 1) {
    const std::string caption = isRecord ? std::to_string(record) + "/" + std::to_string(lastRow) : "END";
    plat::drawText(width - plat::textWidth(caption), 0, caption, text);
  }
  if (record == 1) {
    const std::string name = fileNamePart(ORM_TestPlanFileName);
    plat::drawText((width - plat::textWidth(name)) / 2, height / 2, name, text);
  }
  if (isRecord) {
    const ORM_PlanTable& t = ORM_TestPlan;
    const Plot p = plotOf(width, height, kMiniMargin);
    if (ORM_ScopeXCrosshairMode == "On") {
      plat::drawLine(p.left, p.cy, p.right, p.cy, rgb(ORM_ColourScopeXCrosshair));
      plat::drawLine(p.cx, p.top, p.cx, p.bottom, rgb(ORM_ColourScopeXCrosshair));
    }
    const int64_t mv = t.integerField(record, kOrmFieldGenVoltage);
    const int64_t ohms = t.integerField(record, kOrmFieldGenResistance);
    const float fsVolts = static_cast<float>(mv) / 1000.0f;
    const float fsAmps = fsVolts / static_cast<float>(ohms == 0 ? 10000 : ohms);
    ORM_TraceArrays trace;
    loadPoints(trace, record, kGoldenCountField, kGoldenFirstField);
    polyline(trace, pointCount(record, kGoldenCountField), p, fsVolts, fsAmps, rgb(ORM_ColourScopeXTraceGoldenSig));
    if (judged(record)) {
      trace = {};
      loadPoints(trace, record, kDutCountField, kDutFirstField);
      polyline(trace, pointCount(record, kDutCountField), p, fsVolts, fsAmps, rgb(ORM_ColourScopeXTraceDUTSig));
    }
    const std::string bottom = ORM_GeneratorText(mv, ohms, t.integerField(record, kOrmFieldGenFrequency));
    plat::drawText(width / 2 - plat::textWidth(bottom) / 2, height - plat::textHeight(bottom), bottom, text);
    const std::string top = ORM_DescriptionText(record);
    plat::drawText(width / 2 - plat::textWidth(top) / 2, 0, top, text);
  }
  plat::stopDrawing();
}

void ORM_RedrawBand() {
  if (RedrawPending != 1) return;
  RedrawPending = 0;
  ScopeBackgroundDirty = 1;
  ORM_UpdateInfoPanel();
  const int last = ORM_TestPlan.lastRow();
  const int current = ORM_CurrentRecord;
  decorateBackground(current, last);
  for (int k = 1; k <= 9; ++k) {
    const int record = current + k - 5;
    ORM_DrawMiniScope(ORM_MiniScopeSize[k][0], ORM_MiniScopeSize[k][1], record, last);
    if (record >= 2 && record <= last) {
      const int badge = badgeOf(record, false);
      if (badge != 0 && plat::startDrawing(kOrmMiniWorkImage)) {
        plat::drawImage(badge, 0, 0, 23, 23);
        plat::stopDrawing();
      }
    }
    const int control = kOrmMiniScope1 + k - 1;
    if (plat::isControl(control)) plat::setControlImage(control, kOrmMiniWorkImage);
    if (k == 5 && plat::isControl(control)) plat::copyImage(kOrmMiniWorkImage, kOrmCentreMiniImage);
  }
  if (current > 0 && current <= last) boardPanel(current);
}

void ORM_TraceBand(bool frameTaken) {
  if (ScopeBackgroundDirty.load() != 1) return;
  ScopeBackgroundDirty = 0;
  const int last = ORM_TestPlan.lastRow();
  const bool advanced = ORM_Mode == "Advanced";
  ORM_TraceArrays& buffer = ORM_PlotTrace;
  if (advanced) {
    const int r = std::clamp(ORM_CurrentRecord, 1, last);
    buffer = {};
    loadPointsKept(buffer, r, kGoldenCountField, kGoldenFirstField);
  }
  int w = 0, h = 0, m = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(ScopeFrameMutex());
    w = static_cast<int>(ScopeFrame.Width);
    h = static_cast<int>(ScopeFrame.Height);
    m = static_cast<int>(ScopeFrame.Margin);
    const int bw = plat::imageWidth(kScopeBackgroundImage), bh = plat::imageHeight(kScopeBackgroundImage);
    if (ORM_CaptureFlashCount > 0) {
      --ORM_CaptureFlashCount;
      plat::createImage(kOrmBlackImage, std::max(bw, 1), std::max(bh, 1), 24, ColourBlack);
      plat::copyImage(kOrmBlackImage, kOrmBigWorkImage);
    } else if (plat::copyImage(kScopeBackgroundImage, kOrmBigWorkImage) == 0) {
      plat::createImage(kOrmBigWorkImage, std::max(w, 1), std::max(h, 1), 24, ColourBlack);
    }
  }
  const float fsVolts = ORM_GenVoltage / 1000.0f;
  const float fsAmps = fsVolts / static_cast<float>(ORM_SeriesResistance);
  const Plot big = plotOf(w, h, m);
  const int points = ORM_SampleCount;
  const bool linked = LinkRunning.load() == 1;
  if (plat::startDrawing(kOrmBigWorkImage)) {
    if (ORM_Mode == "Basic") {
      buffer = ORM_FrozenGolden;
      polyline(buffer, points, big, fsVolts, fsAmps, rgb(ORM_ColourScopeXTraceGoldenSig));
      buffer = ORM_FrozenDut;
      polyline(buffer, points, big, fsVolts, fsAmps, rgb(ORM_ColourScopeXTraceDUTSig));
    } else if (advanced) {
      polyline(buffer, points, big, fsVolts, fsAmps, rgb(ORM_ColourScopeXTraceGoldenSig));
      if (ORM_CurrentRecord > last) ORM_CurrentRecord = last;
      if (judged(ORM_CurrentRecord)) {
        loadPointsKept(buffer, ORM_CurrentRecord, kDutCountField, kDutFirstField);
        polyline(buffer, points, big, fsVolts, fsAmps, rgb(ORM_ColourScopeXTraceDUTSig));
      }
    }
    if (linked) {
      loadLive(buffer);
      polyline(buffer, points, big, fsVolts, fsAmps, rgb(ORM_ColourScopeXTraceLiveSig));
      ORM_SignatureState = ORM_DetectSignatureState();
      // A frame taken after the last send shows the settings now in force.
      if (frameTaken && SettingsSendPending == 0) ORM_AwaitFreshSignature = 0;
      static const char* const kCaptions[] = {"O/C", "Stable", "Unstable"};
      caption(w, h, m, ORM_SignatureState >= 0 && ORM_SignatureState <= 2 ? kCaptions[ORM_SignatureState] : "");
    }
    plat::stopDrawing();
  }
  if (plat::isControl(kOrmBigScope)) plat::setControlImage(kOrmBigScope, kOrmBigWorkImage);

  // The centre mini-scope: the stored traces as the big scope left them in
  // the buffer, and the live signature over them.
  if (plat::copyImage(kOrmCentreMiniImage, kOrmBigWorkImage) == 0) return;
  const Plot mini = plotOf(ORM_MiniScopeSize[5][0], ORM_MiniScopeSize[5][1], m);
  if (plat::startDrawing(kOrmBigWorkImage)) {
    polyline(buffer, points, mini, fsVolts, fsAmps, rgb(ORM_ColourScopeXTraceGoldenSig));
    if (linked) {
      loadLive(buffer);
      polyline(buffer, points, mini, fsVolts, fsAmps, rgb(ORM_ColourScopeXTraceLiveSig));
    }
    plat::stopDrawing();
  }
  if (plat::isControl(kOrmMiniScope1 + 4)) plat::setControlImage(kOrmMiniScope1 + 4, kOrmBigWorkImage);
}
