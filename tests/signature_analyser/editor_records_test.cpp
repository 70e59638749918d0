// The record editor's record maintenance through its real buttons: moving
// through records and components, finding a component's rows, deleting a
// whole component with its progress lines, the grid's updates and Quick
// Save.
#include "signature_analyser/editor_fixture.h"

#include <fstream>

#include "app/settings/settings_keys.h"
#include "platform/files.h"
#include "support/files.h"

namespace {

using orm_test::EditorTest;
using Plan = std::vector<std::pair<std::string, int>>;

// A plan's rows count from the header at row 1, so components begin at row 2. A fresh plan is made
// for each case, the starting row is set before the editor opens on it, and one real button is
// pressed. The table covers the edges: a plan with no components, the first and last component,
// and the header as a starting point.
TEST_F(EditorTest, NavigationMovesThroughRecordsAndComponents) {
  struct Case {
    Plan plan;
    int from;
    int button;
    int to;
  };
  const Plan none = {};
  const Plan one = {{"U1", 3}};                        // rows 2..4
  const Plan three = {{"A", 2}, {"B", 3}, {"C", 2}};   // 2..3, 4..6, 7..8
  // Previous Component goes to the first row of the component before, not to the start of the
  // current one: in plan three, row 5 (inside B) leads to 2. In the first component it goes to
  // that component's own first row. Next Component from the last component stops at the plan's
  // last row, so 7 leads to 8. Previous from row 2 stays there: the buttons don't lead back onto
  // the header.
  const Case cases[] = {
      {none, 1, kOrmEditorPrevious, 1},       {none, 1, kOrmEditorNext, 1},
      {none, 1, kOrmEditorFirst, 1},          {none, 1, kOrmEditorLast, 1},
      {none, 1, kOrmEditorPrevComponent, 1},  {none, 1, kOrmEditorNextComponent, 1},
      {one, 2, kOrmEditorPrevious, 1},        {one, 1, kOrmEditorPrevious, 1},
      {one, 1, kOrmEditorNext, 2},            {one, 4, kOrmEditorNext, 4},
      {one, 4, kOrmEditorFirst, 2},           {one, 2, kOrmEditorLast, 4},
      {one, 3, kOrmEditorPrevComponent, 2},   {one, 2, kOrmEditorNextComponent, 4},
      {three, 5, kOrmEditorPrevComponent, 2}, {three, 4, kOrmEditorPrevComponent, 2},
      {three, 7, kOrmEditorPrevComponent, 4}, {three, 8, kOrmEditorPrevComponent, 4},
      {three, 2, kOrmEditorPrevComponent, 2}, {three, 2, kOrmEditorNextComponent, 4},
      {three, 5, kOrmEditorNextComponent, 7}, {three, 7, kOrmEditorNextComponent, 8},
      {three, 8, kOrmEditorNextComponent, 8}, {three, 1, kOrmEditorNextComponent, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "plan of " << c.plan.size() << " from " << c.from << " button " << c.button);
    MakePlan(c.plan);
    ORM_CurrentRecord = c.from;
    Open();
    Press(c.button);
    EXPECT_EQ(ORM_CurrentRecord, c.to);
    // Reloaded and shown: the marker of the row reached.
    EXPECT_EQ(ORM_EditorTestX, c.to == 1 ? 0 : 10 * c.to);
    // The text is current row over last row, header included: row 4 of plan three reads "4/8".
    EXPECT_EQ(Text(kOrmEditorRecordText), std::to_string(c.to) + "/" + std::to_string(ORM_TestPlan.lastRow()));
    // Closed here because the next case replaces the plan and opens the editor again.
    ORM_CloseRecordEditor();
  }
}

// An empty Component equals the header's, so a search upwards by name alone would run on from row
// 2 into row 1. With the header itself current, the rows found are those of the first component.
TEST_F(EditorTest, ComponentRowsNeverIncludeTheHeader) {
  // Rows 2 and 3 have no Component, like the header; U1 follows at 4..5.
  MakePlan({{"", 2}, {"U1", 2}, {"R1", 1}});
  const struct {
    int current, first, last;
  } cases[] = {{3, 2, 3}, {2, 2, 3}, {1, 2, 3}, {4, 4, 5}, {5, 4, 5}, {6, 6, 6}};
  for (const auto& c : cases) {
    ORM_CurrentRecord = c.current;
    // -7 is no row number, so a bound the search fails to set can't pass on the previous case's
    // result.
    ORM_ComponentFirstRow = ORM_ComponentLastRow = -7;
    ORM_FindComponentRows();
    EXPECT_EQ(ORM_ComponentFirstRow, c.first) << c.current;
    EXPECT_EQ(ORM_ComponentLastRow, c.last) << c.current;
  }
}

TEST_F(EditorTest, DeletingAComponentShowsItsProgressThenRenumbersTheRest) {
  MakePlan({{"A", 2}, {"BIG", 40}, {"C", 3}}); // BIG at 4..43, C at 44..46
  ORM_CurrentRecord = 20;
  Open();
  std::vector<std::string> prompts;
  bool markedWhileShown = true;
  // Collects the prompt as it stands at each redraw, the only way to see the passing progress
  // lines from here.
  ORM_EditorRedrawHook = [&] {
    prompts.push_back(ORM_EditorPrompt);
    // Row 4 is BIG's first row. It must already read "delete" in its Record field while progress
    // is shown, so marking comes before removal. The &= keeps a single failure from being hidden
    // by later redraws.
    if (ORM_EditorPrompt.rfind("deleting", 0) == 0) markedWhileShown &= Field(4, kOrmFieldRecord) == "delete";
  };
  Press(kOrmEditorDeleteComponent);
  // 39 / 16 = 2: a progress line every third row.
  const auto progress = std::count_if(prompts.begin(), prompts.end(),
                                      [](const std::string& p) { return p.rfind("deleting Component... (record: ", 0) == 0; });
  // Rows 6, 9, 12 and so on to 42, within BIG's 4..43, make 13 lines.
  EXPECT_EQ(progress, 13);
  EXPECT_EQ(prompts.front(), "deleting Component... (record: 6 )");
  EXPECT_TRUE(markedWhileShown);
  const std::vector<std::string> tail(prompts.end() - 5, prompts.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"delete done... rebuilding data", "data rebuilt", "data rebuilt", "", ""}));
  // 46 rows less BIG's 40 leave the header, two of A and three of C.
  ASSERT_EQ(ORM_TestPlan.lastRow(), 6);
  EXPECT_EQ(ORM_CurrentRecord, 4);
  EXPECT_EQ(Field(4, kOrmFieldComponent), "C");
  // C's first row was row 44, so its marker X is 10 * 44. The value travels with the row, although
  // the row is now number 4.
  EXPECT_EQ(ORM_EditorTestX, 440) << "reloaded from the row after the component";
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(Field(r, kOrmFieldRecord), std::to_string(r));
  EXPECT_EQ(ORM_EditorPrompt, "");

  // The last component: the new last row becomes current.
  Press(kOrmEditorDeleteComponent);
  // C stood at 4..6, so row 4 no longer exists and the current row falls back to 3.
  EXPECT_EQ(ORM_TestPlan.lastRow(), 3);
  EXPECT_EQ(ORM_CurrentRecord, 3);
  // The header: nothing at all.
  ORM_CurrentRecord = 1;
  prompts.clear();
  Press(kOrmEditorDeleteComponent);
  EXPECT_EQ(ORM_TestPlan.lastRow(), 3);
  EXPECT_EQ(prompts, std::vector<std::string>{""}) << "only the redraw of the click";
}

TEST_F(EditorTest, AComponentOfMoreThanAThousandRowsGoesWhole) {
  MakePlan({{"A", 1}, {"HUGE", 1005}, {"C", 1}});
  // HUGE fills rows 3..1007, so the search has to reach far both up and down from row 500.
  ORM_CurrentRecord = 500;
  Open();
  Press(kOrmEditorDeleteComponent);
  ASSERT_EQ(ORM_TestPlan.lastRow(), 3);
  EXPECT_EQ(Field(2, kOrmFieldComponent), "A");
  EXPECT_EQ(Field(3, kOrmFieldComponent), "C");
  EXPECT_EQ(Field(3, kOrmFieldRecord), "3");
}

TEST_F(EditorTest, TheUpdateButtonsWriteExactlyTheComponentsRows) {
  MakePlan({{"A", 3}, {"B", 2}, {"C", 1}}); // B at 5..6
  // B's second row is current, so the updates must reach back to row 5 as well.
  ORM_CurrentRecord = 6;
  Open();
  const auto before = texts();
  Type(1502, "Q7");
  Press(kOrmEditorUpdateComponent);
  // Typed after the Component update, which rewrites the Descriptions and would replace this text.
  Type(1498, "input stage");
  Press(kOrmEditorUpdateDescriptions);
  Type(1509, "11");
  Type(1511, "x12");
  Type(1513, "3.25");
  Press(kOrmEditorUpdateView);
  const auto after = texts();
  for (int r = 1; r <= ORM_TestPlan.lastRow(); ++r) {
    if (r == 5 || r == 6) continue;
    // texts() counts from 0 and rows from 1, hence r - 1.
    EXPECT_EQ(after[static_cast<std::size_t>(r - 1)], before[static_cast<std::size_t>(r - 1)]) << "row " << r;
  }
  for (int r : {5, 6}) {
    EXPECT_EQ(Field(r, kOrmFieldComponent), "Q7");
    EXPECT_EQ(Field(r, kOrmFieldDescription), "input stage");
    EXPECT_EQ(Field(r, kOrmFieldViewX), "11");
    EXPECT_EQ(Field(r, kOrmFieldViewY), "x12") << "as typed";
    EXPECT_EQ(Field(r, kOrmFieldZoom), "3.25");
  }
  // The Component update rebuilt the Descriptions from the new name first.
  ORM_CurrentRecord = 2;
  Type(1502, "U9");
  Press(kOrmEditorUpdateComponent);
  EXPECT_EQ(Field(4, kOrmFieldDescription), "U9, Pin 3");
  // With the header current none of them writes anything.
  ORM_CurrentRecord = 1;
  // Brings the editor into line with the header before the snapshot, so that a later difference
  // can come only from the typing and the buttons.
  ORM_ReloadEditorRecord();
  const auto kept = texts();
  Type(1502, "H");
  Type(1498, "H");
  for (int b : {kOrmEditorUpdateComponent, kOrmEditorUpdateDescriptions, kOrmEditorUpdateView}) Press(b);
  EXPECT_EQ(texts(), kept);
}

TEST_F(EditorTest, TheSingleRecordUpdateCopiesTheToWriteRowAsTyped) {
  MakePlan({{"A", 2}});
  ORM_TestPlan.setField(2, kOrmFieldViewX, "300");
  ORM_TestPlan.setField(2, kOrmFieldViewY, "200");
  ORM_TestPlan.setField(2, kOrmFieldZoom, "2");
  ORM_CurrentRecord = 2;
  Open();
  // Inserted after, not reloaded: the new record takes the previous
  // record's view and marker from the working copies.
  Press(kOrmEditorInsertAfter);
  ASSERT_EQ(ORM_CurrentRecord, 3);
  EXPECT_EQ(Text(1508), "") << "the new row stores nothing yet";
  Press(kOrmEditorUpdateSingle);
  EXPECT_EQ(Field(3, kOrmFieldViewX), "300");
  EXPECT_EQ(Field(3, kOrmFieldViewY), "200");
  // The stored "2" comes back as "2.0": the zoom passes through a numeric working copy instead of
  // being copied as text.
  EXPECT_EQ(Field(3, kOrmFieldZoom), "2.0");
  // Row 2's marker X, 10 * 2, and not the 30 that a third row made by MakePlan would hold.
  EXPECT_EQ(Field(3, kOrmFieldTestX), "20");
  EXPECT_EQ(Field(3, kOrmFieldTestY), "20");
  // Every editable column to its field, unchecked.
  const std::pair<int, int> columns[] = {{1500, 9},  {1498, 8},  {1502, 10}, {1504, 11}, {1506, 12},
                                         {1509, 14}, {1511, 15}, {1513, 16}, {1515, 17}, {1517, 18},
                                         {1519, 27}, {1521, 28}, {1523, 30}};
  // The text holds both a comma and the £ that stands for a comma in a saved plan, so a conversion
  // at this stage would show.
  for (const auto& [edit, field] : columns) Type(edit, "t" + std::to_string(field) + " £,x");
  Press(kOrmEditorUpdateSingle);
  for (const auto& [edit, field] : columns) EXPECT_EQ(Field(3, field), "t" + std::to_string(field) + " £,x");
  EXPECT_EQ(Field(3, kOrmFieldRecord), "") << "not a grid column";
  // Insert Before and Delete Single leave the header alone.
  ORM_CurrentRecord = 1;
  Press(kOrmEditorInsertBefore);
  Press(kOrmEditorDeleteSingle);
  // Header, two rows of A and the inserted one: still four after both presses.
  EXPECT_EQ(ORM_TestPlan.lastRow(), 4);
  ORM_CurrentRecord = 3;
  Press(kOrmEditorDeleteSingle);
  EXPECT_EQ(ORM_TestPlan.lastRow(), 3);
}

TEST_F(EditorTest, QuickSaveWritesThePlanUnderItsNameOrKeepsTheOldFile) {
  MakePlan({{"A", 2}});
  ORM_TestPlanFileName = "quick.qtp";
  Open();
  Press(kOrmEditorQuickSave);
  ASSERT_TRUE(ORM_PlanFileReadable("quick.qtp"));
  const std::string saved = velk_test::readFile("quick.qtp");
  // The Description "A, Pin 2" is saved with £ in place of its comma.
  EXPECT_NE(saved.find("A£ Pin 2"), std::string::npos);
  EXPECT_TRUE(boxTitles().empty());
  EXPECT_TRUE(plat::isWindow(kOrmEditorWindow)) << "the editor stays open";

  // Makes the plan differ from the file, so that a save that went through would be noticed below.
  ORM_TestPlan.setField(2, kOrmFieldComponent, "changed");
  // The failure is placed at the rename step. The old file must then remain whole, byte for byte,
  // and the user is told by an error box.
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename);
  Press(kOrmEditorQuickSave);
  EXPECT_EQ(boxTitles(), std::vector<std::string>{"Error #0064"});
  EXPECT_EQ(velk_test::readFile("quick.qtp"), saved);
}

} // namespace
