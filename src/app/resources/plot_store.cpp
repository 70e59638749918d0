// The shared trace store: per-trace vectors that grow on use instead of two
// 200 MB tables made at start.
#include "app/resources/plot_store.h"

#include <algorithm>
#include <vector>

int64_t PlotColour[kPlotTraces] = {};
// The setters below do not update this or PlotPointCount; the code that fills a trace has to.
int64_t PlotLastPoint[kPlotTraces] = {};
int64_t PlotPointCount[kPlotTraces] = {};
std::string PlotLegend[kPlotTraces];
std::string PlotTickText[kPlotTickTexts];
int64_t PlotTickCount = 5;

int64_t PlotXDivisions = 5, PlotXSubdivisions = 5, PlotYDivisions = 5, PlotYSubdivisions = 5;
double PlotYStep = 0, PlotUnitFactor = 0, PlotYTop = 0, PlotYBottom = 0, PlotYSpan = 0, PlotXSpan = 0;
std::string PlotUnitPrefix;
std::string PlotXTitle[3], PlotYTitle[3], PlotSideLabels[3];
int64_t PlotMargins[4] = {};

namespace {

// The x and y vectors of a trace grow separately and may differ in length. Each starts empty and
// takes about 8 MB when full.
std::vector<double> g_x[kPlotTraces];
std::vector<double> g_y[kPlotTraces];

bool InBounds(int64_t point, int trace) {
  return trace >= 0 && trace < kPlotTraces && point >= 0 && point < kPlotPoints;
}

double Read(const std::vector<double>* store, int64_t point, int trace) {
  if (!InBounds(point, trace)) {
    return 0.0;
  }
  const std::vector<double>& v = store[trace];
  // A point past the stored end reads 0 without growing the vector.
  return point < static_cast<int64_t>(v.size()) ? v[static_cast<size_t>(point)] : 0.0;
}

void Grow(std::vector<double>& v, int64_t size) {
  if (static_cast<int64_t>(v.size()) < size) {
    // Doubling keeps a point-by-point fill linear; never beyond the bound.
    if (static_cast<int64_t>(v.capacity()) < size) {
      // For example, size 1001 at capacity 1000 reserves 2000. Reallocation moves the values,
      // which ends the validity of pointers from PlotXData and PlotYData.
      int64_t cap = std::max<int64_t>(size, static_cast<int64_t>(v.capacity()) * 2);
      v.reserve(static_cast<size_t>(std::min<int64_t>(cap, kPlotPoints)));
    }
    v.resize(static_cast<size_t>(size), 0.0);
  }
}

bool Write(std::vector<double>* store, int64_t point, int trace, double value) {
  if (!InBounds(point, trace)) {
    return false;
  }
  // The bounds check must come first, since it limits how far this can grow. Writing point 9 of an
  // empty trace stores ten values, the first nine of them 0.
  Grow(store[trace], point + 1);
  store[trace][static_cast<size_t>(point)] = value;
  return true;
}

const double* Data(std::vector<double>* store, int trace, int64_t count) {
  if (trace < 0 || trace >= kPlotTraces || count < 0 || count > kPlotPoints) {
    return nullptr;
  }
  // At least one value is stored, so that a count of 0 still gives a usable pointer and nullptr
  // keeps meaning a refused request. The growth also counts in PlotStoredPoints.
  Grow(store[trace], std::max<int64_t>(count, 1));
  return store[trace].data();
}

} // namespace

double PlotX(int64_t point, int trace) { return Read(g_x, point, trace); }
double PlotY(int64_t point, int trace) { return Read(g_y, point, trace); }
bool SetPlotX(int64_t point, int trace, double value) { return Write(g_x, point, trace, value); }
bool SetPlotY(int64_t point, int trace, double value) { return Write(g_y, point, trace, value); }

bool SetPlotPoint(int64_t point, int trace, double x, double y) {
  // Checked once for both axes, so a refused point changes neither.
  if (!InBounds(point, trace)) {
    return false;
  }
  Write(g_x, point, trace, x);
  Write(g_y, point, trace, y);
  return true;
}

int64_t PlotStoredPoints(int trace) {
  if (trace < 0 || trace >= kPlotTraces) {
    return 0;
  }
  return static_cast<int64_t>(std::max(g_x[trace].size(), g_y[trace].size()));
}

void PlotReleaseTrace(int trace) {
  if (trace < 0 || trace >= kPlotTraces) {
    return;
  }
  // Swapping with an empty temporary frees the memory, whereas clear() would keep the capacity.
  // The trace's colour, legend and counts stay as they are.
  std::vector<double>().swap(g_x[trace]);
  std::vector<double>().swap(g_y[trace]);
}

const double* PlotXData(int trace, int64_t count) { return Data(g_x, trace, count); }
const double* PlotYData(int trace, int64_t count) { return Data(g_y, trace, count); }
