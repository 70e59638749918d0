// The plan table's one accessor: reads outside the table give "", writes
// outside its rows or fields and growth past the limits are refused.
#include <gtest/gtest.h>

#include <string>

#include "signature_analyser/plans/plans.h"

namespace {

TEST(OrmPlanTable, StartsAsOneHeaderRowOf576EmptyFields) {
  const ORM_PlanTable t;
  EXPECT_EQ(t.lastRow(), 1);
  EXPECT_EQ(t.lastField(), 576);
  EXPECT_EQ(t.field(1, 1), "");
  EXPECT_EQ(t.field(1, 576), "");
}

TEST(OrmPlanTable, ReadsOutsideTheTableGiveEmptyTexts) {
  ORM_PlanTable t(3, 20);
  ASSERT_TRUE(t.setField(2, 20, "last"));
  ASSERT_TRUE(t.setField(3, 1, "first"));
  const struct {
    int row, field;
    const char* text;
  } cases[] = {
      {2, 20, "last"}, {3, 1, "first"}, {0, 1, ""},  {1, 0, ""},   {4, 1, ""},  {-1, 5, ""},
      {2, 21, ""},     {2, -7, ""},     {3, 2, ""},  {2, 19, ""},  {2, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.field(c.row, c.field), c.text) << c.row << "," << c.field;
  }
  EXPECT_EQ(t.integerField(0, 1), 0);
  EXPECT_EQ(t.floatField(2, 447), 0.0f);
}

TEST(OrmPlanTable, WritesOutsideTheRowsAreRefusedAndChangeNothing) {
  ORM_PlanTable t(2, 5);
  for (int row : {0, -1, 3, 1000}) {
    EXPECT_FALSE(t.setField(row, 1, "x")) << row;
  }
  EXPECT_FALSE(t.setField(1, 0, "x"));
  EXPECT_FALSE(t.setField(1, -3, "x"));
  EXPECT_EQ(t.lastRow(), 2);
  EXPECT_EQ(t.lastField(), 5);
  EXPECT_EQ(t.field(1, 1), "");
}

TEST(OrmPlanTable, AWriteBeyondTheLastFieldIsRefusedAndWidensNothing) {
  ORM_PlanTable t(3, 2);
  ASSERT_TRUE(t.setField(1, 2, "header"));
  for (int field : {3, 447, static_cast<int>(kOrmPlanMaxCells)}) {
    EXPECT_FALSE(t.setField(2, field, "0.25")) << field;
    EXPECT_FALSE(t.setIntegerField(3, field, 7)) << field;
    EXPECT_FALSE(t.setFloatField(1, field, 0.5f)) << field;
  }
  EXPECT_EQ(t.lastField(), 2);
  EXPECT_EQ(t.field(1, 2), "header");
  EXPECT_EQ(t.field(2, 3), "");
}

TEST(OrmPlanTable, FieldsAreReplacedInPlaceWhateverTheirLengths) {
  ORM_PlanTable t(2, 600);
  // Written out of order, long and short, replaced, emptied: every other
  // field keeps its text.
  const std::string longText(70000, 'L');
  ASSERT_TRUE(t.setField(2, 31, "64"));
  ASSERT_TRUE(t.setField(2, 10, "IC17"));
  ASSERT_TRUE(t.setField(2, 200, longText));
  ASSERT_TRUE(t.setField(2, 12, std::string("a\0b", 3)));
  ASSERT_TRUE(t.setField(2, 10, "U1234567890123456789"));
  EXPECT_EQ(t.field(2, 31), "64");
  EXPECT_EQ(t.field(2, 200), longText);
  EXPECT_EQ(t.field(2, 12), std::string("a\0b", 3));
  EXPECT_EQ(t.field(2, 10), "U1234567890123456789");
  ASSERT_TRUE(t.setField(2, 10, ""));
  ASSERT_TRUE(t.setField(2, 200, "short"));
  EXPECT_EQ(t.field(2, 10), "");
  EXPECT_EQ(t.field(2, 31), "64");
  EXPECT_EQ(t.field(2, 200), "short");
  // Emptying the last stored fields leaves a row that stores nothing.
  ASSERT_TRUE(t.setField(2, 200, ""));
  ASSERT_TRUE(t.setField(2, 31, ""));
  ASSERT_TRUE(t.setField(2, 12, ""));
  std::string_view text;
  EXPECT_EQ(t.nextStoredField(2, 0, text), std::string::npos);
  // Numbers go in their text forms.
  ASSERT_TRUE(t.setIntegerField(2, 14, -27575));
  ASSERT_TRUE(t.setFloatField(2, 32, 0.1f));
  EXPECT_EQ(t.field(2, 14), "-27575");
  EXPECT_EQ(t.field(2, 32), "0.1000000015");
  EXPECT_EQ(t.integerField(2, 14), -27575);
  EXPECT_EQ(t.floatField(2, 32), 0.1f);
}

TEST(OrmPlanTable, RowsAreInsertedAndErasedWithinTheTableOnly) {
  ORM_PlanTable t(3, 4);
  for (int r = 1; r <= 3; ++r) t.setIntegerField(r, 1, r);
  ASSERT_TRUE(t.insertRows(2, 2));
  EXPECT_EQ(t.lastRow(), 5);
  EXPECT_EQ(t.field(2, 1), "");
  EXPECT_EQ(t.field(4, 1), "2");
  ASSERT_TRUE(t.insertRows(6, 1)); // after the last row
  EXPECT_EQ(t.lastRow(), 6);
  for (int at : {0, 8}) EXPECT_FALSE(t.insertRows(at, 1)) << at;
  EXPECT_FALSE(t.insertRows(2, 0));
  EXPECT_FALSE(t.insertRows(2, kOrmPlanMaxRows));
  // The header stays; nothing beyond the last row goes.
  EXPECT_FALSE(t.eraseRows(1, 1));
  EXPECT_FALSE(t.eraseRows(5, 3));
  EXPECT_FALSE(t.eraseRows(2, 0));
  ASSERT_TRUE(t.eraseRows(2, 5));
  EXPECT_EQ(t.lastRow(), 1);
  EXPECT_EQ(t.field(1, 1), "1");
  // The cell limit holds for rows too.
  ORM_PlanTable wide(1, static_cast<int>(kOrmPlanMaxCells / 2));
  EXPECT_TRUE(wide.insertRows(2, 1));
  EXPECT_FALSE(wide.insertRows(2, 1));
}

} // namespace
