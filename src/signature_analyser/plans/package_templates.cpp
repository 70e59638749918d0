// The package list of the record editor, the template behind each item, the
// count fields of the custom packages, and Create New Component.
#include <algorithm>
#include <array>

#include "signature_analyser/plans/plans.h"

namespace {

// How a template finds its pins.
enum class Source {
  None,      // a heading or an item without a template
  Fixed,     // the rows below
  Count,     // "PINS": the count from the first count field, 2..255
  FirstLast, // "PINTOPIN": first and last pin from the first two fields
  Rows,      // a custom row package: rows 1..k from the fields, each 2..255
};

struct Package {
  const char* item;
  Source source;
  const char* kind;
  int rows[4]; // Fixed: the pins of rows 1..4 ("PINS": the count); Rows: k
};

constexpr Package none(const char* item) { return {item, Source::None, "", {}}; }
constexpr Package pins(const char* item, int n) { return {item, Source::Fixed, "PINS", {n, 0, 0, 0}}; }
constexpr Package dual(const char* item, int a, int b) { return {item, Source::Fixed, "2ROW", {a, b, 0, 0}}; }
constexpr Package quad(const char* item, int a, int b) { return {item, Source::Fixed, "4ROW", {a, b, a, b}}; }

constexpr std::array<Package, kOrmPackageCount> kPackages = {{
    none(".... Components ...."),
    pins("  1 pin", 1),
    pins("  2 pin", 2),
    pins("  3 pin", 3),
    pins("  4 pin", 4),
    none(".... Custom Components ...."),
    {" Custom (any qty of pins)", Source::Count, "PINS", {}},
    {" Custom (from pin? to pin?)", Source::FirstLast, "PINTOPIN", {}},
    {" Custom (1 row)", Source::Rows, "1ROW", {1, 0, 0, 0}},
    {" Custom (2 row)", Source::Rows, "2ROW", {2, 0, 0, 0}},
    {" Custom (3 row)", Source::Rows, "3ROW", {3, 0, 0, 0}},
    {" Custom (4 row)", Source::Rows, "4ROW", {4, 0, 0, 0}},
    none(".... IC's ...."),
    dual("  4 pin DIP/SO", 2, 2),
    dual("  5 pin SOT23-5", 3, 2),
    dual("  6 pin DIP/SOT23-6", 3, 3),
    dual("  8 pin DIP/SO", 4, 4),
    dual(" 10 pin DIP/SO", 5, 5),
    dual(" 14 pin DIP/SO", 7, 7),
    dual(" 16 pin DIP/SO", 8, 8),
    dual(" 18 pin DIP/SO", 9, 9),
    dual(" 20 pin DIP/SO", 10, 10),
    dual(" 24 pin DIP/SO", 12, 12),
    dual(" 28 pin DIP/SO", 14, 14),
    dual(" 32 pin DIP/SO", 16, 16),
    quad(" 32 pin QFP (square)", 8, 8),
    dual(" 36 pin DIP/SO", 18, 18),
    dual(" 40 pin DIP/SO", 20, 20),
    quad(" 44 pin QFP (square)", 11, 11),
    quad(" 48 pin QFP (square)", 12, 12),
    quad(" 52 pin QFP (square)", 13, 13),
    quad(" 64 pin QFP (square)", 16, 16),
    quad(" 64 pin QFP (rectangle)", 19, 13),
    quad(" 80 pin QFP (square)", 20, 20),
    quad(" 80 pin QFP (rectangle)", 24, 16),
    quad("100 pin QFP (square)", 25, 25),
    quad("100 pin QFP (rectangle)", 30, 20),
    quad("120 pin QFP (square)", 30, 30),
    none("120 pin QFP (rectangle)"),
    quad("128 pin QFP (square)", 32, 32),
    quad("128 pin QFP (rectangle)", 38, 26),
    quad("132 pin QFP (square)", 33, 33),
    quad("144 pin QFP (square)", 36, 36),
    quad("160 pin QFP (square)", 40, 40),
    quad("176 pin QFP (square)", 44, 44),
    quad("184 pin QFP (square)", 46, 46),
    quad("240 pin QFP (square)", 60, 60),
    none(".... Connectors ...."),
    none("  9 pin D-type (2 row)"),
    none(" 15 pin D-type (2 row)"),
    none(" 15 pin D-type (3 row)"),
    none(" 16 pin DIN41612 (1 row)"),
    none(" 25 pin D-type (2 row)"),
    none(" 26 pin D-type (3 row)"),
    none(" 32 pin DIN41612 (1 row)"),
    none(" 32 pin DIN41612 (2 row)"),
    none(" 37 pin D-type (2 row)"),
    none(" 44 pin D-type (3 row)"),
    none(" 48 pin DIN41612 (3 row)"),
    none(" 50 pin D-type (3 row)"),
    none(" 62 pin D-type (3 row)"),
    none(" 64 pin DIN41612 (2 row)"),
    none(" 78 pin D-type (4 row)"),
    none(" 96 pin DIN41612 (3 row)"),
}};

constexpr std::array<const char*, kOrmPackageCount> itemTexts() {
  std::array<const char*, kOrmPackageCount> texts{};
  for (int i = 0; i < kOrmPackageCount; ++i) texts[static_cast<std::size_t>(i)] = kPackages[static_cast<std::size_t>(i)].item;
  return texts;
}
constexpr std::array<const char*, kOrmPackageCount> kItems = itemTexts();

// A count typed for a custom package: 2..255 ("?" and "" give 0, so 2).
int64_t rowCount(const std::string& text) { return std::clamp<int64_t>(ORM_LeadingInteger(text), 2, 255); }

// First and last pin of "PINTOPIN" are not limited, but kept where counting
// between them cannot overflow.
int64_t pinNumber(const std::string& text) {
  constexpr int64_t kFar = int64_t{1} << 31;
  return std::clamp<int64_t>(ORM_LeadingInteger(text), -kFar, kFar);
}

// The count fields shown for an item, and the labels of the first two.
struct CountFields {
  const char* item;
  int shown;
  const char* first;
  const char* second;
};
constexpr std::array<CountFields, 6> kCountFields = {{
    {" Custom (any qty of pins)", 1, "Qty: ", nullptr},
    {" Custom (from pin? to pin?)", 2, "First: ", "Last: "},
    {" Custom (1 row)", 1, "Row 1: ", "Row 2: "},
    {" Custom (2 row)", 2, "Row 1: ", "Row 2: "},
    {" Custom (3 row)", 3, "Row 1: ", "Row 2: "},
    {" Custom (4 row)", 4, "Row 1: ", "Row 2: "},
}};

std::string selectedItem() {
  return plat::itemText(kOrmEditorPackageList, plat::getState(kOrmEditorPackageList));
}

} // namespace

std::span<const char* const> ORM_PackageItems() { return kItems; }

bool ORM_PackageTemplate(const std::string& item, const std::string counts[4], OrmPackageStart& out) {
  const auto p = std::find_if(kPackages.begin(), kPackages.end(), [&](const Package& k) { return item == k.item; });
  if (p == kPackages.end() || p->source == Source::None) return false;
  out = OrmPackageStart{};
  out.Kind = p->kind;
  switch (p->source) {
    case Source::Fixed:
      // "PINS" sets its count alone; the row packages all four rows.
      out.RowsSet = out.Kind == "PINS" ? 1 : 4;
      std::copy(std::begin(p->rows), std::end(p->rows), out.RowPins);
      break;
    case Source::Count:
      out.RowsSet = 1;
      out.RowPins[0] = rowCount(counts[0]);
      break;
    case Source::FirstLast:
      out.RowsSet = 2;
      out.RowPins[0] = pinNumber(counts[0]);
      out.RowPins[1] = pinNumber(counts[1]);
      break;
    case Source::Rows:
      out.RowsSet = p->rows[0];
      for (int j = 0; j < out.RowsSet; ++j) out.RowPins[j] = rowCount(counts[j]);
      break;
    case Source::None: return false;
  }
  return true;
}

void ORM_PackageListChanged() {
  const std::string item = selectedItem();
  const auto f =
      std::find_if(kCountFields.begin(), kCountFields.end(), [&](const CountFields& c) { return item == c.item; });
  const int shown = f != kCountFields.end() ? f->shown : 0;
  for (int k = 0; k < 4; ++k) {
    plat::hideControl(kOrmEditorCountEdit + k, k >= shown);
    plat::hideControl(kOrmEditorCountLabel + k, k >= shown);
  }
  if (f == kCountFields.end()) return;
  plat::setText(kOrmEditorCountLabel, f->first);
  if (f->second != nullptr) plat::setText(kOrmEditorCountLabel + 1, f->second);
}

void ORM_CreateNewComponent() {
  // The new component follows the current one.
  ORM_FindComponentRows();
  ORM_CurrentRecord = ORM_ComponentLastRow;
  std::string counts[4];
  for (int k = 0; k < 4; ++k) counts[k] = plat::getText(kOrmEditorCountEdit + k);
  OrmPackageStart start;
  // Items without a template start nothing; a placement that runs goes on.
  if (ORM_PackageTemplate(selectedItem(), counts, start)) ORM_StartPlacement(start);
  ORM_DrawEditorImage();
}
