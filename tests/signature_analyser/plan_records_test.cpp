// The row operations: what each does to the rows and to the current row,
// the counts brought into range, and operations outside the table.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "signature_analyser/plan_fixture.h"

namespace {

using orm_test::PlanTest;

// Runs row operations on small plans and compares the row order and the current row with a
// pattern. MakePlan marks each row in field 2, and that text travels with the row, so Rows() shows
// where rows went while inserted ones appear as "_". Row 1 is the header and is neither deleted
// nor preceded by an insert. An insert makes the first new row current; a delete keeps the same
// position, or falls back to the last row when nothing is left there. Inserts and deletes with a
// current row outside the table do nothing.
class OrmPlanRecords : public PlanTest {
protected:
  // A plan of `rows` rows whose field 2 tells each row apart ("r1" the
  // header, "r2".. the records), renumbered.
  static void MakePlan(int rows) {
    ORM_TestPlan = ORM_PlanTable(rows, 577);
    for (int r = 1; r <= rows; ++r) ORM_TestPlan.setField(r, 2, "r" + std::to_string(r));
    ORM_RenumberRecords();
  }
  // Field 2 of every row, "_" for an empty one, joined by blanks.
  static std::string Rows() {
    std::string out;
    for (int r = 1; r <= ORM_TestPlan.lastRow(); ++r) {
      const std::string f = ORM_TestPlan.field(r, 2);
      out += (r > 1 ? " " : "") + (f.empty() ? std::string("_") : f);
    }
    return out;
  }
};

// "r1 _3 r2" stands for "r1 _ _ _ r2".
std::string Expand(const std::string& pattern) {
  std::istringstream in(pattern);
  std::string word, out;
  while (in >> word) {
    int n = 1;
    // A number after "_" is a repeat count, so "_1000" grows into a thousand single "_" words; a
    // bare "_" counts as one.
    if (word[0] == '_' && word.size() > 1) n = std::stoi(word.substr(1));
    for (int i = 0; i < n; ++i) out += (out.empty() ? "" : " ") + (word[0] == '_' ? std::string("_") : word);
  }
  return out;
}

TEST_F(OrmPlanRecords, OperationsTable) {
  const struct {
    const char* name;
    // The row made current before the operation may be 0 or a number above the row count, which
    // puts it outside the table on purpose.
    int rows, current;
    std::function<void()> op;
    int newCurrent;
    const char* newRows;
  } cases[] = {
      {"next", 4, 2, ORM_NextRecord, 3, "r1 r2 r3 r4"},
      {"next on the last row", 4, 4, ORM_NextRecord, 4, "r1 r2 r3 r4"},
      {"next from the header", 1, 1, ORM_NextRecord, 1, "r1"},
      {"previous from 2 reaches the header", 4, 2, ORM_PreviousRecord, 1, "r1 r2 r3 r4"},
      {"previous on the header", 4, 1, ORM_PreviousRecord, 1, "r1 r2 r3 r4"},
      {"insert before the header is refused", 4, 1, ORM_InsertRecordBefore, 1, "r1 r2 r3 r4"},
      {"insert before", 4, 3, ORM_InsertRecordBefore, 3, "r1 r2 _ r3 r4"},
      {"insert before the last", 4, 4, ORM_InsertRecordBefore, 4, "r1 r2 r3 _ r4"},
      {"insert before outside the table", 4, 5, ORM_InsertRecordBefore, 5, "r1 r2 r3 r4"},
      {"insert after, count 0 inserts 1", 4, 2, [] { ORM_InsertRecordsAfter(0); }, 3, "r1 r2 _ r3 r4"},
      {"insert after the header", 2, 1, [] { ORM_InsertRecordsAfter(2); }, 2, "r1 _ _ r2"},
      {"insert after the last", 4, 4, [] { ORM_InsertRecordsAfter(2); }, 5, "r1 r2 r3 r4 _ _"},
      {"insert after, count 5000 inserts 1000", 3, 2, [] { ORM_InsertRecordsAfter(5000); }, 3, "r1 r2 _1000 r3"},
      {"insert after, negative count inserts 1", 2, 2, [] { ORM_InsertRecordsAfter(-7); }, 3, "r1 r2 _"},
      {"insert after outside the table", 2, 3, [] { ORM_InsertRecordsAfter(1); }, 3, "r1 r2"},
      {"delete", 5, 3, [] { ORM_DeleteRecords(2); }, 3, "r1 r2 r5"},
      {"delete, count 0 deletes 1", 4, 2, [] { ORM_DeleteRecords(0); }, 2, "r1 r3 r4"},
      {"delete the last record", 4, 4, [] { ORM_DeleteRecords(1); }, 3, "r1 r2 r3"},
      {"delete the only record", 2, 2, [] { ORM_DeleteRecords(1); }, 1, "r1"},
      {"delete beyond the last row stops there", 5, 3, [] { ORM_DeleteRecords(5000); }, 2, "r1 r2"},
      {"delete with the header current", 4, 1, [] { ORM_DeleteRecords(1); }, 1, "r1 r2 r3 r4"},
      {"delete below the table", 4, 0, [] { ORM_DeleteRecords(1); }, 0, "r1 r2 r3 r4"},
      {"delete above the table", 4, 7, [] { ORM_DeleteRecords(1); }, 7, "r1 r2 r3 r4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakePlan(c.rows);
    ORM_CurrentRecord = c.current;
    c.op();
    EXPECT_EQ(ORM_CurrentRecord, c.newCurrent);
    EXPECT_EQ(Rows(), Expand(c.newRows));
    EXPECT_EQ(ORM_TestPlan.lastField(), 577); // the width never changes
  }
}

TEST_F(OrmPlanRecords, RecordNumbersStayStaleUntilRenumbered) {
  MakePlan(7);
  ORM_CurrentRecord = 5;
  ORM_InsertRecordBefore();
  std::vector<std::string> numbers;
  for (int r = 1; r <= ORM_TestPlan.lastRow(); ++r) numbers.push_back(ORM_TestPlan.field(r, 1));
  // The insert at row 5 pushes old row 5 down to row 6, where it still says 5, and the new row has
  // no number. Numbering is left to ORM_RenumberRecords.
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4", "", "5", "6", "7"}));
  ORM_RenumberRecords();
  numbers.clear();
  for (int r = 1; r <= ORM_TestPlan.lastRow(); ++r) numbers.push_back(ORM_TestPlan.field(r, 1));
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(ORM_TestPlan.field(6, 2), "r5");
}

TEST_F(OrmPlanRecords, InsertsThatWouldPassTheLimitsChangeNothing) {
  // One field a row keeps the cell count small, so the row limit is what counts here.
  ORM_TestPlan = ORM_PlanTable(kOrmPlanMaxRows - 1, 1);
  ORM_CurrentRecord = 2;
  // Two more rows would make kOrmPlanMaxRows + 1. The insert is refused as a whole, not cut down
  // to the one row that fits, unlike a count above 1000, which is lowered to 1000.
  ORM_InsertRecordsAfter(2);
  EXPECT_EQ(ORM_TestPlan.lastRow(), kOrmPlanMaxRows - 1);
  EXPECT_EQ(ORM_CurrentRecord, 2);
  ORM_InsertRecordsAfter(1);
  EXPECT_EQ(ORM_TestPlan.lastRow(), kOrmPlanMaxRows);
  EXPECT_EQ(ORM_CurrentRecord, 3);
}

} // namespace
