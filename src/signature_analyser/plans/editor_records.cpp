// The record editor's moves through the plan (record by record, component by
// component), its single-row inserts and deletes, and the deletion of a
// whole component.
#include <algorithm>

#include "app/resources/numbers.h"
#include "signature_analyser/plans/plans.h"

int ORM_ComponentFirstRow = 2;
int ORM_ComponentLastRow = 1;

namespace {

constexpr int kMaxRowsPerDelete = 1000;

std::string componentOf(int row) { return ORM_TestPlan.field(row, kOrmFieldComponent); }

// The first row of the previous component (row 2 at the latest).
int previousComponent(int row) {
  std::string c = componentOf(row);
  while (row > 2) {
    --row;
    if (componentOf(row) != c) break;
  }
  c = componentOf(row);
  while (row > 2) {
    --row;
    if (componentOf(row) != c) {
      ++row;
      break;
    }
  }
  return row;
}

// The first row of the next component, or the last row.
int nextComponent(int row) {
  const std::string c = componentOf(row);
  while (row < ORM_TestPlan.lastRow()) {
    ++row;
    if (componentOf(row) != c) break;
  }
  return row;
}

} // namespace

void ORM_FindComponentRows() {
  const int last = ORM_TestPlan.lastRow();
  const int r0 = std::clamp(ORM_CurrentRecord, 1, last);
  const std::string c = componentOf(r0);
  int r = r0;
  while (r + 1 <= last && componentOf(r + 1) == c) ++r;
  ORM_ComponentLastRow = r;
  // A run that reaches up to the header (blank-named rows under it) starts
  // at row 2: the header is never part of a component.
  ORM_ComponentFirstRow = 2;
  for (r = r0; r > 1;) {
    --r;
    if (componentOf(r) != c) {
      ORM_ComponentFirstRow = r + 1;
      break;
    }
  }
}

bool ORM_EditorNavigate(int control) {
  const int last = ORM_TestPlan.lastRow();
  const int row = std::clamp(ORM_CurrentRecord, 1, last);
  switch (control) {
    case kOrmEditorPrevious: ORM_PreviousRecord(); break;
    case kOrmEditorNext: ORM_NextRecord(); break;
    // A plan without records stays on its header.
    case kOrmEditorFirst: ORM_CurrentRecord = std::min(2, last); break;
    case kOrmEditorLast: ORM_CurrentRecord = last; break;
    case kOrmEditorPrevComponent: ORM_CurrentRecord = previousComponent(row); break;
    case kOrmEditorNextComponent: ORM_CurrentRecord = nextComponent(row); break;
    default: return false;
  }
  ORM_ReloadEditorRecord();
  return true;
}

bool ORM_EditorMaintain(int control) {
  switch (control) {
    case kOrmEditorInsertBefore: ORM_InsertRecordBefore(); return true;
    case kOrmEditorInsertAfter: ORM_InsertRecordsAfter(1); return true;
    case kOrmEditorDeleteSingle:
      if (ORM_CurrentRecord > 1) ORM_DeleteRecords(1);
      return true;
    default: return false;
  }
}

void ORM_DeleteWholeComponent() {
  if (ORM_CurrentRecord <= 1 || ORM_CurrentRecord > ORM_TestPlan.lastRow()) return;
  ORM_FindComponentRows();
  ORM_CurrentRecord = ORM_ComponentFirstRow;
  const int span = ORM_ComponentLastRow - ORM_ComponentFirstRow;
  // About 16 progress lines for a large component, one a row for a small one.
  const int step = span > 16 ? span / 16 : 0;
  int count = 0;
  for (int r = ORM_ComponentFirstRow; r <= ORM_ComponentLastRow; ++r) {
    ORM_TestPlan.setField(r, kOrmFieldRecord, "delete");
    ORM_EditorPrompt = "deleting Component... (record: " + FormatInteger(r) + " )";
    if (++count > step) {
      ORM_DrawEditorImage();
      count = 0;
    }
  }
  ORM_EditorPrompt = "delete done... rebuilding data";
  ORM_DrawEditorImage();
  // Every row of the component goes, however many: a delete takes at most
  // 1000 at a time.
  int left = span + 1;
  while (left > 0) {
    const int before = ORM_TestPlan.lastRow();
    ORM_DeleteRecords(std::min(left, kMaxRowsPerDelete));
    const int gone = before - ORM_TestPlan.lastRow();
    if (gone <= 0) break;
    left -= gone;
  }
  ORM_RenumberRecords();
  ORM_EditorPrompt = "data rebuilt";
  ORM_DrawEditorImage();
  ORM_DrawEditorImage();
  ORM_EditorPrompt.clear();
  ORM_DrawEditorImage();
  ORM_ReloadEditorRecord();
}
