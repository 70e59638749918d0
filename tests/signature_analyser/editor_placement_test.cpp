// Package templates and pin placement, driven through clicks on the real
// board panel over a 640 x 640 fixture picture shown whole, so that a panel
// pixel is the same picture pixel.
#include "signature_analyser/editor_fixture.h"

#include <map>

namespace {

using orm_test::EditorTest;

class Placement : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    MakePicture("board.png", 640, 640);
    MakePlan({{"R1", 2}}, "board.png");
    ORM_TestPlan.setField(1, kOrmHeaderViewX, "320");
    ORM_TestPlan.setField(1, kOrmHeaderViewY, "320");
    ORM_TestPlan.setField(1, kOrmHeaderZoom, "1");
    Open();
  }
  // Create New Component with `item` selected and `name` typed, from the
  // header: the new component goes first.
  void Start(const std::string& item, const std::string& name = "IC17") {
    ORM_CurrentRecord = 1;
    Type(kOrmEditorComponentName, name);
    Choose(item);
    Press(kOrmEditorCreateComponent);
  }
  // The clicks; the prompt after each.
  std::vector<std::string> Clicks(const std::vector<std::pair<int, int>>& points) {
    std::vector<std::string> prompts;
    for (const auto& [x, y] : points) {
      ClickPanel(x, y);
      prompts.push_back(ORM_EditorPrompt);
    }
    return prompts;
  }
  // Pin, Test X and Test Y of rows first..last.
  static std::vector<std::string> Pins(int first, int last) {
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r) {
      out.push_back(Field(r, kOrmFieldPin) + "@" + Field(r, kOrmFieldTestX) + "," + Field(r, kOrmFieldTestY));
    }
    return out;
  }
};

TEST_F(Placement, AnEightPinDipTakesFourClicks) {
  Start("  8 pin DIP/SO");
  EXPECT_EQ(ORM_EditorPrompt, "Click on Pin 1");
  EXPECT_EQ(ORM_CurrentRecord, 1) << "the header has no component: the new one goes first";
  ClickPanel(100, 100);
  EXPECT_EQ(ORM_EditorPrompt, "Click on Pin 4");
  // All eight rows came at once, and every row was renumbered.
  ASSERT_EQ(ORM_TestPlan.lastRow(), 11);
  for (int r = 1; r <= 11; ++r) EXPECT_EQ(Field(r, kOrmFieldRecord), std::to_string(r));
  EXPECT_EQ(Clicks({{100, 160}, {140, 160}, {140, 100}}),
            (std::vector<std::string>{"Click on Pin 5", "Click on Pin 8", ""}));
  EXPECT_EQ(Pins(2, 9), (std::vector<std::string>{"1@100,100", "2@100,120", "3@100,140", "4@100,160", "5@140,160",
                                                  "6@140,140", "7@140,120", "8@140,100"}));
  for (int r = 2; r <= 9; ++r) {
    EXPECT_EQ(Field(r, kOrmFieldStatus), "Untested");
    EXPECT_EQ(Field(r, kOrmFieldSignature), "No");
    EXPECT_EQ(Field(r, kOrmFieldComponent), "IC17");
    EXPECT_EQ(Field(r, kOrmFieldDescription), "IC17, Pin " + Field(r, kOrmFieldPin));
    EXPECT_EQ(Field(r, kOrmFieldViewX), "320");
    EXPECT_EQ(Field(r, kOrmFieldViewY), "320");
    EXPECT_EQ(Field(r, kOrmFieldZoom), "1");
  }
  EXPECT_EQ(Field(10, kOrmFieldComponent), "R1");
  EXPECT_EQ(Field(11, kOrmFieldDescription), "R1, Pin 2");
  EXPECT_EQ(ORM_PlacementStep, 0);
  EXPECT_EQ(ORM_CurrentRecord, 9);
  EXPECT_EQ(Text(1515), "140");
  EXPECT_EQ(Text(kOrmEditorComponentName), "IC18");
}

TEST_F(Placement, RowPackagesPromptForTheEndsOfEveryRow) {
  Start(" 64 pin QFP (rectangle)");
  const auto prompts = Clicks({{50, 50}, {50, 410}, {70, 430}, {310, 430}, {330, 410}, {330, 50}, {310, 30}, {70, 30}});
  EXPECT_EQ(prompts, (std::vector<std::string>{"Click on Pin 19", "Click on Pin 20", "Click on Pin 32", "Click on Pin 33",
                                               "Click on Pin 51", "Click on Pin 52", "Click on Pin 64", ""}));
  ASSERT_EQ(ORM_TestPlan.lastRow(), 1 + 64 + 2);
  for (int p = 1; p <= 64; ++p) EXPECT_EQ(Field(1 + p, kOrmFieldPin), std::to_string(p));
  EXPECT_EQ(Pins(20, 20), std::vector<std::string>{"19@50,410"});
  EXPECT_EQ(Pins(21, 21), std::vector<std::string>{"20@70,430"});
  EXPECT_EQ(Pins(65, 65), std::vector<std::string>{"64@70,30"});

  // SOT23-5: rows of 3 and 2; the fourth click places pin 5 alone.
  Start("  5 pin SOT23-5", "Q1");
  EXPECT_EQ(Clicks({{10, 10}, {10, 30}, {20, 30}, {20, 10}}),
            (std::vector<std::string>{"Click on Pin 3", "Click on Pin 4", "Click on Pin 5", ""}));
  EXPECT_EQ(Pins(2, 6), (std::vector<std::string>{"1@10,10", "2@10,20", "3@10,30", "4@20,30", "5@20,10"}));
  EXPECT_EQ(Field(7, kOrmFieldComponent), "IC17");
  EXPECT_EQ(Field(71, kOrmFieldComponent), "R1");
}

TEST_F(Placement, CustomPackagesTakeTheirCountsFromTheFields) {
  // Both rows left at "?": two pins each.
  Choose(" Custom (2 row)");
  EXPECT_FALSE(plat::isHidden(kOrmEditorCountEdit + 1));
  Start(" Custom (2 row)", "J1");
  EXPECT_EQ(Clicks({{10, 10}, {10, 20}, {30, 20}, {30, 10}}).back(), "");
  EXPECT_EQ(Pins(2, 5), (std::vector<std::string>{"1@10,10", "2@10,20", "3@30,20", "4@30,10"}));

  // A row of three from x 0 to x 5: the middle pin at 2.5, rounded away.
  Choose(" Custom (1 row)");
  Type(kOrmEditorCountEdit, "3");
  Start(" Custom (1 row)", "J2");
  Clicks({{0, 50}, {5, 50}});
  EXPECT_EQ(Pins(2, 4), (std::vector<std::string>{"1@0,50", "2@3,50", "3@5,50"}));

  // From pin 10 down to 7, one click each.
  Choose(" Custom (from pin? to pin?)");
  Type(kOrmEditorCountEdit, "10");
  Type(kOrmEditorCountEdit + 1, "7");
  Start(" Custom (from pin? to pin?)", "P1");
  EXPECT_EQ(ORM_EditorPrompt, "Click on Pin 10");
  EXPECT_EQ(Clicks({{1, 1}, {2, 2}, {3, 3}, {4, 4}}),
            (std::vector<std::string>{"Click on Pin 9", "Click on Pin 8", "Click on Pin 7", ""}));
  EXPECT_EQ(Pins(2, 5), (std::vector<std::string>{"10@1,1", "9@2,2", "8@3,3", "7@4,4"}));
  // Both at "?": one pin numbered 0.
  plat::setText(kOrmEditorCountEdit, "?");
  plat::setText(kOrmEditorCountEdit + 1, "?");
  Start(" Custom (from pin? to pin?)", "P2");
  EXPECT_EQ(ORM_EditorPrompt, "Click on Pin 0");
  EXPECT_EQ(Clicks({{9, 9}}), std::vector<std::string>{""});
  EXPECT_EQ(Pins(2, 2), std::vector<std::string>{"0@9,9"});

  // One pin: a prompt without a number, one click.
  Start("  1 pin", "TP1");
  EXPECT_EQ(ORM_EditorPrompt, "Click on Pin");
  EXPECT_EQ(Clicks({{5, 6}}), std::vector<std::string>{""});
  EXPECT_EQ(Pins(2, 2), std::vector<std::string>{"1@5,6"});
  EXPECT_EQ(Text(kOrmEditorComponentName), "TP2");
}

TEST_F(Placement, AnyQuantityIsAtMost255PinsOneClickEach) {
  Choose(" Custom (any qty of pins)");
  EXPECT_EQ(Text(kOrmEditorCountLabel), "Qty: ");
  Type(kOrmEditorCountEdit, "300");
  Start(" Custom (any qty of pins)", "CN1");
  int clicks = 0;
  while (ORM_PlacementStep != 0 && clicks < 300) {
    ClickPanel(1 + clicks % 600, 7);
    ++clicks;
  }
  EXPECT_EQ(clicks, 255);
  EXPECT_EQ(ORM_TestPlan.lastRow(), 1 + 255 + 2);
  EXPECT_EQ(Pins(256, 256), std::vector<std::string>{"255@255,7"});
}

TEST_F(Placement, FourRowsOf255PinsGetExactly1020RowsAndSpareTheNextComponent) {
  Choose(" Custom (4 row)");
  for (int k = 0; k < 4; ++k) Type(kOrmEditorCountEdit + k, "255");
  Start(" Custom (4 row)", "BGA1");
  Clicks({{10, 10}, {10, 600}, {20, 600}, {600, 600}, {600, 590}, {600, 10}, {590, 10}, {20, 10}});
  EXPECT_EQ(ORM_PlacementStep, 0);
  ASSERT_EQ(ORM_TestPlan.lastRow(), 1 + 1020 + 2);
  EXPECT_EQ(Field(1021, kOrmFieldPin), "1020");
  EXPECT_EQ(Pins(1021, 1021), std::vector<std::string>{"1020@20,10"});
  EXPECT_EQ(Field(1022, kOrmFieldComponent), "R1");
  EXPECT_EQ(Field(1022, kOrmFieldPin), "1");
  EXPECT_EQ(Field(1023, kOrmFieldTestX), "30") << "its marker as it was";
}

TEST_F(Placement, AMovedCurrentRowDoesNotMoveThePinsAndMovedRowsEndThePlacement) {
  Start("  8 pin DIP/SO");
  ClickPanel(100, 100);
  // Moving through the plan in between changes nothing for the placement.
  Press(kOrmEditorLast);
  Press(kOrmEditorNext);
  ClickPanel(100, 160);
  EXPECT_EQ(Pins(2, 5), (std::vector<std::string>{"1@100,100", "2@100,120", "3@100,140", "4@100,160"}));
  EXPECT_EQ(Field(11, kOrmFieldComponent), "R1");
  EXPECT_EQ(Field(11, kOrmFieldTestX), "30");
  // A row deleted in between: the next click writes nothing and ends it,
  // and no new name follows.
  Press(kOrmEditorLast);
  Press(kOrmEditorDeleteSingle);
  const auto kept = texts();
  ClickPanel(140, 160);
  EXPECT_EQ(texts(), kept);
  EXPECT_EQ(ORM_PlacementStep, 0);
  EXPECT_EQ(ORM_EditorPrompt, "");
  EXPECT_EQ(Text(kOrmEditorComponentName), "IC17");
}

// One pin per click: a row inserted or deleted in between cannot make a
// pin overwrite another, so the placement goes on to its last pin, the next
// pin following the current row.
TEST_F(Placement, OneByOnePlacementsOutliveRowsInsertedOrDeleted) {
  // "  3 pin": a manual row inserted after pin 1.
  Start("  3 pin");
  ClickPanel(10, 10);
  Press(kOrmEditorInsertAfter);
  ASSERT_EQ(ORM_CurrentRecord, 3);
  EXPECT_EQ(Clicks({{20, 20}, {30, 30}}), (std::vector<std::string>{"Click on Pin 3", ""}));
  EXPECT_EQ(ORM_PlacementStep, 0);
  EXPECT_EQ(Pins(2, 5), (std::vector<std::string>{"1@10,10", "@,", "2@20,20", "3@30,30"}));
  EXPECT_EQ(Field(5, kOrmFieldComponent), "IC17");
  EXPECT_EQ(Field(6, kOrmFieldComponent), "R1");
  EXPECT_EQ(Text(kOrmEditorComponentName), "IC18");

  // From pin 10 down to 8: the plan's last row deleted after pin 10.
  Choose(" Custom (from pin? to pin?)");
  Type(kOrmEditorCountEdit, "10");
  Type(kOrmEditorCountEdit + 1, "8");
  Start(" Custom (from pin? to pin?)", "P1");
  ClickPanel(1, 1);
  ASSERT_EQ(Pins(2, 2), std::vector<std::string>{"10@1,1"});
  Press(kOrmEditorLast);
  Press(kOrmEditorDeleteSingle);
  const int last = ORM_TestPlan.lastRow();
  ASSERT_EQ(ORM_CurrentRecord, last);
  EXPECT_EQ(Clicks({{2, 2}, {3, 3}}), (std::vector<std::string>{"Click on Pin 8", ""}));
  EXPECT_EQ(ORM_PlacementStep, 0);
  EXPECT_EQ(Pins(last + 1, last + 2), (std::vector<std::string>{"9@2,2", "8@3,3"}));
  EXPECT_EQ(ORM_TestPlan.lastRow(), last + 2);
  EXPECT_EQ(Text(kOrmEditorComponentName), "P2");
}

// Each click of a one-by-one placement inserts its own row after the row
// that is current at that click, wherever the user has moved it since.
TEST_F(Placement, OneByOnePinsLandAfterTheRowCurrentAtTheirClick) {
  // "  3 pin" at the top of a plan of R1 (2 pins) and R2 (2 pins).
  // Every row shows the whole picture, as the header does, so that moving
  // through the plan keeps a panel pixel the same picture pixel.
  MakePlan({{"R1", 2}, {"R2", 2}}, "board.png");
  for (int r = 1; r <= ORM_TestPlan.lastRow(); ++r) {
    ORM_TestPlan.setField(r, kOrmFieldViewX, "320");
    ORM_TestPlan.setField(r, kOrmFieldViewY, "320");
    ORM_TestPlan.setField(r, kOrmFieldZoom, "1");
  }
  Start("  3 pin");
  ClickPanel(10, 10);
  ASSERT_EQ(Pins(2, 2), std::vector<std::string>{"1@10,10"});
  Press(kOrmEditorLast); // row 6, R2 pin 2 (the old rows moved down by one)
  ClickPanel(20, 20);
  EXPECT_EQ(ORM_CurrentRecord, 7);
  EXPECT_EQ(Pins(7, 7), std::vector<std::string>{"2@20,20"});
  EXPECT_EQ(Field(6, kOrmFieldComponent), "R2");
  Press(kOrmEditorFirst); // row 2, IC17 pin 1
  Press(kOrmEditorNext);  // row 3, R1 pin 1
  ClickPanel(30, 30);
  EXPECT_EQ(ORM_PlacementStep, 0);
  EXPECT_EQ(Pins(2, 8), (std::vector<std::string>{"1@10,10", "1@20,20", "3@30,30", "2@30,20", "1@40,20", "2@50,20",
                                                  "2@20,20"}));
  EXPECT_EQ(Field(4, kOrmFieldComponent), "IC17");
  EXPECT_EQ(ORM_TestPlan.lastRow(), 8);

  // From pin 5 up to 7: back a row between the first two clicks, the
  // header current before the third.
  Choose(" Custom (from pin? to pin?)");
  Type(kOrmEditorCountEdit, "5");
  Type(kOrmEditorCountEdit + 1, "7");
  Start(" Custom (from pin? to pin?)", "P1");
  ClickPanel(1, 1); // row 2
  Press(kOrmEditorLast);
  Press(kOrmEditorPrevious); // row 8
  ClickPanel(2, 2);
  EXPECT_EQ(Pins(9, 9), std::vector<std::string>{"6@2,2"});
  EXPECT_EQ(Field(10, kOrmFieldPin), "2") << "IC17 pin 2, the last row before";
  Press(kOrmEditorFirst);
  Press(kOrmEditorPrevious); // row 1, the header
  ClickPanel(3, 3);
  EXPECT_EQ(ORM_PlacementStep, 0);
  EXPECT_EQ(Pins(2, 3), (std::vector<std::string>{"7@3,3", "5@1,1"}));
  EXPECT_EQ(Field(2, kOrmFieldComponent), "P1");
  EXPECT_EQ(ORM_TestPlan.lastRow(), 11);
}

TEST_F(Placement, ANewComponentRestartsAndAPlacementOutlivesTheEditor) {
  Start("  4 pin DIP/SO");
  ClickPanel(10, 10);
  // Restarted: the rows inserted for the first stay empty, no new name.
  Choose("  2 pin");
  ORM_CurrentRecord = 1;
  Press(kOrmEditorCreateComponent);
  EXPECT_EQ(ORM_PlacementStep, 1);
  EXPECT_EQ(ORM_EditorPrompt, "Click on Pin 1");
  EXPECT_EQ(Text(kOrmEditorComponentName), "IC17");
  EXPECT_EQ(Field(3, kOrmFieldPin), "") << "reached by no click";
  // Closed and opened again: the list shows its first item, and the next
  // click goes on with the placement.
  ClickPanel(20, 20);
  ORM_CloseRecordEditor();
  Open();
  EXPECT_EQ(plat::getState(kOrmEditorPackageList), 0);
  EXPECT_EQ(ORM_EditorPrompt, "Click on Pin 2");
  ClickPanel(30, 30);
  EXPECT_EQ(ORM_PlacementStep, 0);
  EXPECT_EQ(Pins(2, 3), (std::vector<std::string>{"1@20,20", "2@30,30"}));
  // The new window's name field named the last pin, and counts on.
  EXPECT_EQ(Field(3, kOrmFieldComponent), "Unknown_1");
  EXPECT_EQ(Text(kOrmEditorComponentName), "Unknown_2");
  // Items without a template: to the component's end, nothing started.
  // Here: the run of three empty rows the package given up left.
  ORM_CurrentRecord = 5;
  Choose(" 96 pin DIN41612 (3 row)");
  Press(kOrmEditorCreateComponent);
  EXPECT_EQ(ORM_CurrentRecord, 7);
  EXPECT_EQ(ORM_PlacementStep, 0);
  EXPECT_EQ(ORM_EditorPrompt, "");
}

TEST_F(Placement, ARightClickOnThePanelStartsTheSelectedPackage) {
  Choose("  3 pin");
  const int rows = ORM_TestPlan.lastRow();
  ClickPanel(200, 200, true);
  EXPECT_EQ(ORM_PlacementStep, 1);
  EXPECT_EQ(ORM_PackageKind, "PINS");
  EXPECT_EQ(ORM_RowPins[0], 3);
  EXPECT_EQ(ORM_EditorPrompt, "Click on Pin 1");
  EXPECT_EQ(ORM_TestPlan.lastRow(), rows) << "the right click places nothing";
  // A double click is no placement click either; a single one is.
  ASSERT_TRUE(plat::testing::doubleClickControlAt(kOrmEditorPanel, 50, 50));
  Pump();
  EXPECT_EQ(ORM_TestPlan.lastRow(), rows + 1) << "its first click only";
}

TEST_F(Placement, AButtonPressedFromTheKeyboardPlacesNothing) {
  Start("  2 pin");
  const int rows = ORM_TestPlan.lastRow();
  ASSERT_TRUE(plat::testing::keyClickControl(kOrmEditorMovePin));
  Pump();
  EXPECT_EQ(ORM_TestPlan.lastRow(), rows);
  EXPECT_EQ(ORM_PlacementStep, 1);
}

TEST_F(Placement, TheNameFollowsAFinishedPlacementOnlyWithTheBoxTicked) {
  Press(kOrmEditorAutoIncrement); // untick
  ASSERT_EQ(plat::getState(kOrmEditorAutoIncrement), 0);
  Start("  1 pin", "IC17");
  ClickPanel(5, 5);
  EXPECT_EQ(ORM_PlacementStep, 0);
  EXPECT_EQ(Text(kOrmEditorComponentName), "IC17");
}

TEST(ComponentName, TheTrailingNumberCountsUp) {
  const std::map<std::string, std::string> cases = {
      {"IC17", "IC18"}, {"R009", "R10"}, {"7", "8"}, {"U", "U_1"}, {"", "Unknown_1"}, {"X99", "X100"},
      {"A0", "A1"}, {"R000", "R1"}, {"CONN9a", "CONN9a_1"},
      {"IC123456789012345678901234567899", "IC123456789012345678901234567900"},
      {"Q999999999999999999999999999999", "Q1000000000000000000000000000000"},
  };
  for (const auto& [name, next] : cases) EXPECT_EQ(ORM_NextComponentName(name), next) << name;
}

TEST(PackageTemplates, EveryItemStartsTheRowsItsNameSays) {
  const std::string unset[4] = {"?", "?", "?", "?"};
  int withTemplate = 0;
  for (const char* item : ORM_PackageItems()) {
    OrmPackageStart s;
    if (!ORM_PackageTemplate(item, unset, s)) continue;
    ++withTemplate;
    SCOPED_TRACE(item);
    const int64_t named = ORM_LeadingInteger(item);
    if (named == 0) continue; // the custom items
    int64_t sum = 0;
    for (int j = 0; j < s.RowsSet; ++j) sum += s.RowPins[j];
    EXPECT_EQ(sum, named);
    if (s.Kind == "4ROW") {
      EXPECT_EQ(s.RowPins[0], s.RowPins[2]);
      EXPECT_EQ(s.RowPins[1], s.RowPins[3]);
    }
  }
  // 64 items less the four headings, the 16 connectors and one QFP.
  EXPECT_EQ(withTemplate, 43);
  EXPECT_EQ(ORM_PackageItems().size(), 64u);

  const struct {
    const char* item;
    std::string counts[4];
    const char* kind;
    int rowsSet;
    int64_t rows[4];
  } cases[] = {
      {"  6 pin DIP/SOT23-6", {}, "2ROW", 4, {3, 3, 0, 0}},
      {" 44 pin QFP (square)", {}, "4ROW", 4, {11, 11, 11, 11}},
      {" 64 pin QFP (rectangle)", {}, "4ROW", 4, {19, 13, 19, 13}},
      {" 80 pin QFP (rectangle)", {}, "4ROW", 4, {24, 16, 24, 16}},
      {"100 pin QFP (rectangle)", {}, "4ROW", 4, {30, 20, 30, 20}},
      {"128 pin QFP (rectangle)", {}, "4ROW", 4, {38, 26, 38, 26}},
      {"  1 pin", {}, "PINS", 1, {1}},
      {" Custom (any qty of pins)", {"1"}, "PINS", 1, {2}},
      {" Custom (any qty of pins)", {"300"}, "PINS", 1, {255}},
      {" Custom (from pin? to pin?)", {"99999999999999999999", "-5"}, "PINTOPIN", 2, {int64_t{1} << 31, -5}},
      {" Custom (3 row)", {"?", "300", "7", "9"}, "3ROW", 3, {2, 255, 7}},
  };
  for (const auto& c : cases) {
    OrmPackageStart s;
    ASSERT_TRUE(ORM_PackageTemplate(c.item, c.counts, s)) << c.item;
    EXPECT_EQ(s.Kind, c.kind) << c.item;
    ASSERT_EQ(s.RowsSet, c.rowsSet) << c.item;
    for (int j = 0; j < c.rowsSet; ++j) EXPECT_EQ(s.RowPins[j], c.rows[j]) << c.item << " row " << j;
  }
  OrmPackageStart s;
  for (const char* item : {".... IC's ....", "120 pin QFP (rectangle)", "  9 pin D-type (2 row)", "8 pin DIP/SO"}) {
    EXPECT_FALSE(ORM_PackageTemplate(item, unset, s)) << item;
  }
}

TEST_F(Placement, TheCountFieldsFollowThePackageList) {
  const struct {
    const char* item;
    int shown;
    const char* labels[2];
  } cases[] = {
      {" Custom (any qty of pins)", 1, {"Qty: ", nullptr}},
      {" Custom (from pin? to pin?)", 2, {"First: ", "Last: "}},
      {" Custom (1 row)", 1, {"Row 1: ", "Row 2: "}},
      {" Custom (2 row)", 2, {"Row 1: ", "Row 2: "}},
      {" Custom (3 row)", 3, {"Row 1: ", "Row 2: "}},
      {" Custom (4 row)", 4, {"Row 1: ", "Row 2: "}},
      {" 14 pin DIP/SO", 0, {nullptr, nullptr}},
  };
  for (const auto& c : cases) {
    Choose(c.item);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(plat::isHidden(kOrmEditorCountEdit + k), k >= c.shown) << c.item << " " << k;
      EXPECT_EQ(plat::isHidden(kOrmEditorCountLabel + k), k >= c.shown) << c.item << " " << k;
    }
    for (int k = 0; k < 2; ++k) {
      if (c.labels[k] != nullptr) {
        EXPECT_EQ(Text(kOrmEditorCountLabel + k), c.labels[k]) << c.item;
      }
    }
  }
  EXPECT_EQ(Text(kOrmEditorCountLabel + 2), "Row 3: ");
  // A placement that runs goes on while the list changes.
  Start("  2 pin");
  Choose(" Custom (4 row)");
  EXPECT_EQ(ORM_PlacementStep, 1);
  EXPECT_EQ(ORM_PackageKind, "PINS");
}

} // namespace
