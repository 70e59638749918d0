// Placing a new component's pins by clicks on the board panel, the records
// the pins become, and the component name that follows a finished placement.
//
// "PINS" and "PINTOPIN" place one pin per click, each in a row of its own
// inserted after the row that is current at that click: the user may move
// between clicks to put the next pin elsewhere, and as every click inserts
// its own row nothing can be overwritten.  The row packages insert all their
// rows at the first click and fill a whole row of pins between two clicks
// on its end pins; they remember the row of their last pin and the plan's
// revision, so later pins go after that row wherever the current row has
// been moved to.  When rows were inserted or removed by anything else
// meanwhile (or the plan was replaced), that row can no longer be told: a
// row package, whose rows were laid out in advance, then ends at the next
// click with nothing written.
#include <algorithm>
#include <cctype>

#include "app/resources/numbers.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

int ORM_PlacementStep = 0;
std::string ORM_PackageKind;
int64_t ORM_RowPins[4] = {};
int64_t ORM_NextPin = 0;
int ORM_PlacementRow = 0;
uint64_t ORM_PlacementRevision = 0;

namespace {

constexpr int64_t kFar = int64_t{1} << 62;

// Rows of a row package (1..4), 0 for the kinds placed pin by pin.
int rowsOf(const std::string& kind) {
  if (kind.size() == 4 && kind[0] >= '1' && kind[0] <= '4' && kind.compare(1, 3, "ROW") == 0) return kind[0] - '0';
  return 0;
}

// Pins in rows 1..j.
int64_t pinsUpTo(int j) {
  int64_t s = 0;
  for (int i = 0; i < j; ++i) s += ORM_RowPins[i];
  return s;
}

void prompt(int64_t pin) { ORM_EditorPrompt = "Click on Pin " + FormatInteger(pin); }

void endPlacement() {
  ORM_PlacementStep = 0;
  ORM_EditorPrompt.clear();
}

OrmPlacementResult abandon() {
  endPlacement();
  return OrmPlacementResult::Abandoned;
}

// The pin record of pin `pin` at picture point (x, y) into `row`.
void writePin(int row, int64_t pin, int64_t x, int64_t y) {
  const std::string component = plat::getText(kOrmEditorComponentName);
  const std::string pinText = FormatInteger(pin);
  ORM_TestPlan.setField(row, kOrmFieldStatus, "Untested");
  ORM_TestPlan.setField(row, kOrmFieldComponent, component);
  ORM_TestPlan.setField(row, kOrmFieldPin, pinText);
  ORM_TestPlan.setField(row, kOrmFieldDescription, component + ", Pin " + pinText);
  ORM_TestPlan.setIntegerField(row, kOrmFieldViewX, ORM_EditorViewX);
  ORM_TestPlan.setIntegerField(row, kOrmFieldViewY, ORM_EditorViewY);
  ORM_TestPlan.setFloatField(row, kOrmFieldZoom, ORM_EditorZoom);
  ORM_TestPlan.setIntegerField(row, kOrmFieldTestX, x);
  ORM_TestPlan.setIntegerField(row, kOrmFieldTestY, y);
  ORM_TestPlan.setField(row, kOrmFieldSignature, "No");
  ORM_EditorTestX = x;
  ORM_EditorTestY = y;
  plat::setText(1515, FormatInteger(x));
  plat::setText(1517, FormatInteger(y));
  ORM_CurrentRecord = row;
  ORM_PlacementRow = row;
  ++ORM_NextPin;
}

// `count` empty rows after row `after`, the first of them current; false
// (nothing changed) when the plan cannot take them.
bool insertAfter(int after, int64_t count) {
  if (after < 1 || after > ORM_TestPlan.lastRow() || count < 1 || count > kOrmPlanMaxRows) return false;
  if (!ORM_TestPlan.insertRows(after + 1, static_cast<int>(count))) return false;
  ORM_CurrentRecord = after + 1;
  return true;
}

// After the first pin: the placement's rows are where it left them, and
// `more` rows after its last pin exist.
bool inPlace(int64_t more) {
  return ORM_PlacementRevision == ORM_TestPlan.revision() && ORM_PlacementRow >= 2 &&
         ORM_PlacementRow + more <= ORM_TestPlan.lastRow();
}

// A pin placed in a row of its own, inserted after the current row.
bool placeOne(int64_t x, int64_t y) {
  if (!insertAfter(ORM_CurrentRecord, 1)) return false;
  writePin(ORM_CurrentRecord, ORM_NextPin, x, y);
  return true;
}

OrmPlacementResult pinsClick(int64_t x, int64_t y) {
  if (ORM_PlacementStep == 1) ORM_NextPin = 1;
  if (ORM_PlacementStep > 2) {
    endPlacement();
    return OrmPlacementResult::Ended;
  }
  if (!placeOne(x, y)) return abandon();
  if (ORM_NextPin > ORM_RowPins[0]) {
    endPlacement();
    return OrmPlacementResult::Ended;
  }
  prompt(ORM_NextPin);
  ORM_PlacementStep = 2;
  return OrmPlacementResult::Going;
}

OrmPlacementResult pinToPinClick(int64_t x, int64_t y) {
  if (ORM_PlacementStep != 1) {
    endPlacement();
    return OrmPlacementResult::Ended;
  }
  const int64_t first = ORM_RowPins[0], last = ORM_RowPins[1];
  const int64_t pin = ORM_NextPin;
  if (!placeOne(x, y)) return abandon();
  // writePin counted up; a falling range counts down instead.
  ORM_NextPin = pin;
  if (first == last || (first < last && pin >= last) || (first > last && pin <= last)) {
    endPlacement();
    return OrmPlacementResult::Ended;
  }
  ORM_NextPin = first < last ? pin + 1 : pin - 1;
  prompt(ORM_NextPin);
  return OrmPlacementResult::Going;
}

OrmPlacementResult rowsClick(int k, int64_t x, int64_t y) {
  const int step = ORM_PlacementStep;
  if (step < 1 || step > 2 * k) {
    endPlacement();
    return OrmPlacementResult::Ended;
  }
  if (step == 1) {
    // The whole package's rows at once, however many (4 rows of 255 too).
    ORM_NextPin = 1;
    if (!insertAfter(ORM_CurrentRecord, pinsUpTo(k))) return abandon();
    ORM_RenumberRecords();
    writePin(ORM_CurrentRecord, 1, x, y);
    ORM_PlacementRevision = ORM_TestPlan.revision();
    prompt(ORM_RowPins[0]);
    ORM_PlacementStep = 2;
    return OrmPlacementResult::Going;
  }
  const int j = step / 2; // the row this click ends (even) or the one before the row it starts (odd)
  if (step % 2 == 0) {
    // The last pin of row j, and the pins between it and the row's first.
    const int64_t pins = ORM_RowPins[j - 1];
    if (!inPlace(std::max<int64_t>(pins - 1, 0))) return abandon();
    const int64_t x1 = std::clamp(ORM_TestPlan.integerField(ORM_PlacementRow, kOrmFieldTestX), -kFar, kFar);
    const int64_t y1 = std::clamp(ORM_TestPlan.integerField(ORM_PlacementRow, kOrmFieldTestY), -kFar, kFar);
    if (pins >= 2) {
      const float dx = static_cast<float>(x - x1) / static_cast<float>(pins - 1);
      const float dy = static_cast<float>(y - y1) / static_cast<float>(pins - 1);
      for (int64_t i = 1; i <= pins - 1; ++i) {
        const float ox = dx * static_cast<float>(i), oy = dy * static_cast<float>(i);
        writePin(ORM_PlacementRow + 1, ORM_NextPin, x1 + ORM_RoundHalfAway(ox), y1 + ORM_RoundHalfAway(oy));
      }
    }
    if (j == k) {
      endPlacement();
      return OrmPlacementResult::Ended;
    }
    prompt(pinsUpTo(j) + 1);
  } else {
    // The first pin of row j + 1.
    if (!inPlace(1)) return abandon();
    writePin(ORM_PlacementRow + 1, ORM_NextPin, x, y);
    prompt(pinsUpTo(j + 1));
  }
  ORM_PlacementStep = step + 1;
  return OrmPlacementResult::Going;
}

} // namespace

void ORM_StartPlacement(const OrmPackageStart& start) {
  ORM_PlacementStep = 1;
  ORM_PackageKind = start.Kind;
  for (int j = 0; j < std::clamp(start.RowsSet, 0, 4); ++j) ORM_RowPins[j] = start.RowPins[j];
  ORM_PlacementRow = 0;
  if (ORM_PackageKind == "PINTOPIN") {
    ORM_NextPin = ORM_RowPins[0];
    prompt(ORM_NextPin);
  } else if (ORM_PackageKind == "PINS" && ORM_RowPins[0] == 1) {
    ORM_EditorPrompt = "Click on Pin";
  } else {
    prompt(1);
  }
}

OrmPlacementResult ORM_PlacementClick(int64_t x, int64_t y) {
  x = std::clamp(x, -kFar, kFar);
  y = std::clamp(y, -kFar, kFar);
  if (ORM_PlacementStep == 0) return OrmPlacementResult::Ended;
  if (ORM_PackageKind == "PINS") return pinsClick(x, y);
  if (ORM_PackageKind == "PINTOPIN") return pinToPinClick(x, y);
  if (const int k = rowsOf(ORM_PackageKind); k > 0) return rowsClick(k, x, y);
  endPlacement();
  return OrmPlacementResult::Ended;
}

std::string ORM_NextComponentName(const std::string& name) {
  const std::string base = name.empty() ? "Unknown" : name;
  std::size_t start = base.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(base[start - 1]))) --start;
  if (start == base.size()) return base + "_1";
  // The digits plus one as a decimal text: any number of digits, leading
  // zeros dropped ("009" "10").
  std::string digits = base.substr(start);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
  return base.substr(0, start) + digits;
}

void ORM_ComponentNameIncrement() {
  int& previous = ORM_EditorSession.PreviousPlacementStep;
  if (previous != 0 && ORM_PlacementStep == 0 && plat::getState(kOrmEditorAutoIncrement) == 1) {
    plat::setText(kOrmEditorComponentName, ORM_NextComponentName(plat::getText(kOrmEditorComponentName)));
  }
  previous = ORM_PlacementStep;
}
