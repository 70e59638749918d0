// The record editor's working copies of the current record, the two-row
// grid under the board panel and what its "To write" row writes back, and
// Quick Save.
#include <algorithm>
#include <array>

#include "app/resources/numbers.h"
#include "app/settings/settings_keys.h"
#include "signature_analyser/plans/plans.h"

// ORM_TestPlan holds the record as texts, and these globals hold the current record's values
// parsed for the editor. ORM_ReloadEditorRecord fills them from the plan, ORM_RefreshEditorGrid
// shows plan and globals in the grid, and the two update functions carry the "To write" texts back
// into the plan. kColumns ties each plan field to its two controls for all of them. The updates
// change the plan in memory; ORM_QuickSave writes it to its file.
std::string ORM_EditorStatus;
// Taken from the header row, so it is the same for every record of a plan.
std::string ORM_BoardImageFile;
int64_t ORM_EditorViewX = 0;
int64_t ORM_EditorViewY = 0;
float ORM_EditorZoom = 0;
int64_t ORM_EditorTestX = 0;
int64_t ORM_EditorTestY = 0;
std::string ORM_EditorSignature;
std::string ORM_EditorPrompt;

namespace {

// In the order of the grid, left to right.
constexpr std::array<OrmGridColumn, 14> kColumns = {{
    {0, kOrmEditorRecordText, 0},
    {kOrmFieldStatus, 1499, 1500},
    {kOrmFieldDescription, 1497, 1498},
    {kOrmFieldComponent, 1501, 1502},
    {kOrmFieldPin, 1503, 1504},
    {kOrmFieldUserText, 1505, 1506},
    {kOrmFieldViewX, 1508, 1509},
    {kOrmFieldViewY, 1510, 1511},
    {kOrmFieldZoom, 1512, 1513},
    {kOrmFieldTestX, 1514, 1515},
    {kOrmFieldTestY, 1516, 1517},
    {kOrmFieldScanSig, 1518, 1519},
    {kOrmFieldScanCom, 1520, 1521},
    {kOrmFieldSignature, 1522, 1523},
}};

// The "To write" edit of a field.
int toWriteEdit(int field) {
  for (const OrmGridColumn& c : kColumns) {
    // The record column has field 0 and no edit, so a search for 0 also gives 0.
    if (c.field == field) return c.toWrite;
  }
  return 0;
}

} // namespace

// The span stays valid for the whole run, as the array is a constant with static lifetime.
std::span<const OrmGridColumn> ORM_GridColumns() { return kColumns; }

void ORM_ReloadEditorRecord() {
  // Corrects the global itself, not just a local copy: with 20 rows, 0 becomes 1 and 25 becomes
  // 20. The plan must have at least one row, since std::clamp needs its lower bound not above its
  // upper one.
  ORM_CurrentRecord = std::clamp(ORM_CurrentRecord, 1, ORM_TestPlan.lastRow());
  const int r = ORM_CurrentRecord;
  ORM_EditorStatus = ORM_TestPlan.field(r, kOrmFieldStatus);
  ORM_BoardImageFile = ORM_TestPlan.field(1, kOrmHeaderPicture);
  ORM_EditorViewX = ORM_TestPlan.integerField(r, kOrmFieldViewX);
  ORM_EditorViewY = ORM_TestPlan.integerField(r, kOrmFieldViewY);
  ORM_EditorZoom = ORM_TestPlan.floatField(r, kOrmFieldZoom);
  ORM_EditorTestX = ORM_TestPlan.integerField(r, kOrmFieldTestX);
  ORM_EditorTestY = ORM_TestPlan.integerField(r, kOrmFieldTestY);
  ORM_EditorSignature = ORM_TestPlan.field(r, kOrmFieldSignature);
}

void ORM_RefreshEditorGrid() {
  // Not clamped here, so ORM_CurrentRecord must already be a row of the plan, as
  // ORM_ReloadEditorRecord leaves it.
  const int r = ORM_CurrentRecord;
  plat::setText(kOrmEditorRecordText, FormatInteger(r) + "/" + FormatInteger(ORM_TestPlan.lastRow()));
  for (const OrmGridColumn& c : kColumns) {
    // The record column is no plan field; its text, such as "3/20", is set above.
    if (c.field == 0) continue;
    const std::string text = ORM_TestPlan.field(r, c.field);
    plat::setText(c.stored, text);
    // Both rows start out alike; the view and marker edits are then overwritten below, so an
    // update stores the panel's position even when nothing was typed.
    plat::setText(c.toWrite, text);
  }
  // The view and the marker the panel shows, which may not be stored yet.
  plat::setText(toWriteEdit(kOrmFieldViewX), FormatInteger(ORM_EditorViewX));
  plat::setText(toWriteEdit(kOrmFieldViewY), FormatInteger(ORM_EditorViewY));
  // One decimal, so a zoom of 2 shows as "2.0", and that text is what an update stores.
  plat::setText(toWriteEdit(kOrmFieldZoom), FormatFixed(ORM_EditorZoom, 1));
  plat::setText(toWriteEdit(kOrmFieldTestX), FormatInteger(ORM_EditorTestX));
  plat::setText(toWriteEdit(kOrmFieldTestY), FormatInteger(ORM_EditorTestY));
  plat::setText(kOrmEditorImageFileText, " " + ORM_BoardImageFile);
}

void ORM_UpdateSingleRecord() {
  // As typed: the grid checks nothing, as the plan's fields are texts.
  for (const OrmGridColumn& c : kColumns) {
    // An emptied edit stores an empty field. The test skips the record column, which has no edit
    // to read.
    if (c.toWrite != 0) ORM_TestPlan.setField(ORM_CurrentRecord, c.field, plat::getText(c.toWrite));
  }
  // Parses the texts just stored, so the working copies agree with the plan again.
  ORM_ReloadEditorRecord();
}

void ORM_UpdateComponentRows(int button) {
  if (ORM_CurrentRecord <= 1) return; // the header is no component
  // Must run before the loop, which takes its first and last row, both included, from the globals
  // named there.
  ORM_FindComponentRows();
  // Read once before the loop, so every row of the component gets the same texts.
  const std::string description = plat::getText(toWriteEdit(kOrmFieldDescription));
  const std::string component = plat::getText(toWriteEdit(kOrmFieldComponent));
  const std::string viewX = plat::getText(toWriteEdit(kOrmFieldViewX));
  const std::string viewY = plat::getText(toWriteEdit(kOrmFieldViewY));
  const std::string zoom = plat::getText(toWriteEdit(kOrmFieldZoom));
  for (int r = ORM_ComponentFirstRow; r <= ORM_ComponentLastRow; ++r) {
    if (button == kOrmEditorUpdateDescriptions) {
      ORM_TestPlan.setField(r, kOrmFieldDescription, description);
    } else if (button == kOrmEditorUpdateComponent) {
      ORM_TestPlan.setField(r, kOrmFieldComponent, component);
      // Built from each row's own pin, not from the typed description: component "U7" on a row
      // with pin "3" gives "U7, Pin 3".
      ORM_TestPlan.setField(r, kOrmFieldDescription, component + ", Pin " + ORM_TestPlan.field(r, kOrmFieldPin));
    } else if (button == kOrmEditorUpdateView) {
      ORM_TestPlan.setField(r, kOrmFieldViewX, viewX);
      ORM_TestPlan.setField(r, kOrmFieldViewY, viewY);
      ORM_TestPlan.setField(r, kOrmFieldZoom, zoom);
    }
  }
}

// Saves under the plan's present name without a dialog. Texts typed in the grid are not collected
// here; an update must have put them into the plan first.
void ORM_QuickSave() { ORM_WriteTestPlan(ORM_TestPlanFileName); }
