// The connection guide (container 1622, the window's right column) and the
// part tables: semiconductors.csv lists the parts whose pin-out pictures the
// guide shows; measurementfunctions.csv is loaded for the curve tracer and
// not used further.  The search row and the maxima labels are shown as
// created; nothing acts on them.
#include "curve_tracer/tracer/window.h"

#include "app/app.h"
#include "app/resources/csv.h"
#include "app/resources/graphics.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "platform/platform.h"

namespace {

constexpr int kRowHeight = 23;
constexpr int kPictureMargin = 6; // the picture's side is the column width less this

void panelColours(int n) {
  plat::setColor(n, plat::ColorFront, static_cast<int>(DRX_ColourPanelText & 0xFFFFFF));
  plat::setColor(n, plat::ColorBack, static_cast<int>(DRX_ColourPanel & 0xFFFFFF));
}

void loadTable(const char* file, void (*read)(const std::string&, int64_t, int64_t)) {
  FilePath = file;
  const int64_t fields = CountCsvFields(FilePath);
  const int64_t lines = CountFileLines(FilePath);
  read(FilePath, fields, lines);
}

} // namespace

void DRX_LoadMeasurementFunctions() { loadTable("measurementfunctions.csv", ReadMeasurementFunctionsCsv); }

void DRX_LoadSemiconductors() { loadTable("semiconductors.csv", ReadStockListCsv); }

void DRX_FillPartList() {
  plat::clearItems(kDrxPartList);
  for (int row = 2; row <= kDrxPartRows; ++row) {
    plat::addItem(kDrxPartList, -1, SemiconductorTable(1, row));
    plat::setItemData(kDrxPartList, row - 2, row);
  }
}

void DRX_CreateConnectionGuide() {
  LoadTableFont(2381);
  LoadTableFont(2389);
  LoadTableFont(2388);
  const int w = kDrxColumnWidth;
  const int g = static_cast<int>(LayoutGap);
  const int q = (w - 5 * g) / 4;
  const int h = (w - 3 * g) / 2;
  const int c0 = g, c2 = 3 * g + 2 * q, c3 = 4 * g + 3 * q;
  RightPanelRect = {500, LayoutGap, kDrxColumnWidth, 100};
  plat::useWindow(kMainWindow);
  plat::openContainer(kDrxGuidePanel, static_cast<int>(RightPanelRect.x), static_cast<int>(RightPanelRect.y), w,
                      100, 0);
  plat::setColor(kDrxGuidePanel, plat::ColorBack, static_cast<int>(DRX_ColourPanel & 0xFFFFFF));

  plat::createText(kDrxGuideTitle, 0, 0, w, kRowHeight, "Connection Guide", plat::TextCenter);
  plat::setColor(kDrxGuideTitle, plat::ColorFront, static_cast<int>(DRX_ColourHeaderText & 0xFFFFFF));
  plat::setColor(kDrxGuideTitle, plat::ColorBack, static_cast<int>(DRX_ColourHeader & 0xFFFFFF));
  plat::setFont(kDrxGuideTitle, kDrxHeaderFont);

  plat::createEdit(kDrxSearchEdit, c0, 26, h, kRowHeight, "*");
  plat::createButton(kDrxSearchButton, c2, 26, q, kRowHeight, "Search");
  plat::createText(kDrxFoundText, c3, 29, q, kRowHeight, "Found x", plat::TextCenter);
  panelColours(kDrxFoundText);
  plat::createListBox(kDrxPartList, c0, 52, w - 2 * g, 49);
  plat::createImageControl(kDrxPinoutControl, g + 1, 104, w - 2 * g, kRowHeight, kDrxPinoutImage);
  const struct {
    int n, y;
    const char* text;
  } maxima[] = {{1632, 393, "VCEO(max):"}, {1633, 419, "VBEO(max):"}, {1634, 445, "Pw(max):"}};
  for (const auto& m : maxima) {
    plat::createText(m.n, c0, m.y, h, kRowHeight, m.text, plat::TextRight);
    panelColours(m.n);
  }
  plat::closeContainer();
}

bool DRX_LoadPinout(const std::string& name, bool show) {
  if (plat::loadImage(kDrxPinoutImage, "graphics/" + name) == 0) {
    return false; // the previous picture stays
  }
  // With the guide's column removed the side would be below 1: the picture
  // is loaded but neither scaled nor shown.
  const int64_t side = RightPanelRect.width - kPictureMargin;
  if (show && side >= 1) {
    const int s = static_cast<int>(side);
    plat::resizeImage(kDrxPinoutImage, s, s);
    plat::resizeControl(kDrxPinoutControl, plat::Keep, plat::Keep, s, s);
    plat::setControlImage(kDrxPinoutControl, kDrxPinoutImage);
  }
  return true;
}

void DRX_ShowPartPicture(int row) {
  std::string name = SemiconductorTable(3, row);
  if (name.empty()) {
    name = "nopinout.PNG";
  }
  DRX_LoadPinout(name, true);
}
