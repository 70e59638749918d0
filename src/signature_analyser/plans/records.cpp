// The row operations on ORM_TestPlan and ORM_CurrentRecord.  None of them
// renumbers field 1: callers that want consecutive record numbers call
// ORM_RenumberRecords afterwards.
#include "signature_analyser/plans/plans.h"

#include <algorithm>

namespace {
constexpr int64_t kMaxRowsAtOnce = 1000;

int rowCount(int64_t n) { return static_cast<int>(std::clamp<int64_t>(n, 1, kMaxRowsAtOnce)); }
} // namespace

void ORM_NextRecord() { ORM_CurrentRecord = std::min(ORM_CurrentRecord + 1, ORM_TestPlan.lastRow()); }

void ORM_PreviousRecord() { ORM_CurrentRecord = std::max(ORM_CurrentRecord - 1, 1); }

void ORM_InsertRecordBefore() {
  // Never before the header; the new empty row becomes the current one.
  if (ORM_CurrentRecord < 2 || ORM_CurrentRecord > ORM_TestPlan.lastRow()) return;
  ORM_TestPlan.insertRows(ORM_CurrentRecord, 1);
}

void ORM_InsertRecordsAfter(int64_t count) {
  if (ORM_CurrentRecord < 1 || ORM_CurrentRecord > ORM_TestPlan.lastRow()) return;
  if (ORM_TestPlan.insertRows(ORM_CurrentRecord + 1, rowCount(count))) ++ORM_CurrentRecord;
}

void ORM_DeleteRecords(int64_t count) {
  const int last = ORM_TestPlan.lastRow();
  if (ORM_CurrentRecord < 2 || ORM_CurrentRecord > last) return;
  ORM_TestPlan.eraseRows(ORM_CurrentRecord, std::min(rowCount(count), last - ORM_CurrentRecord + 1));
  ORM_CurrentRecord = std::clamp(ORM_CurrentRecord, 1, ORM_TestPlan.lastRow());
}

void ORM_RenumberRecords() {
  for (int r = 1; r <= ORM_TestPlan.lastRow(); ++r) ORM_TestPlan.setIntegerField(r, kOrmFieldRecord, r);
}
