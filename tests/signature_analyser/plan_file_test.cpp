// The .qtp file: round trips, exact bytes, the shapes the reader gives to
// odd files, and files that are refused or cannot be written.
#include <filesystem>
#include <string>
#include <vector>

#include "signature_analyser/plan_fixture.h"
#include "support/files.h"

namespace {

using orm_test::PlanTest;
using velk_test::readFile;
using velk_test::writeFile;

// Writes plan tables to .qtp files, reads files back and checks bytes, shapes and refusals. Rows
// are lines and fields are parted by commas, so the writer stores a comma inside a field as the
// two bytes of kPound and the reader turns that pair back into a comma. A pound sign typed by the
// user therefore comes back as a comma. Table() builds the input and texts() flattens a table for
// comparison. The failure loops clear the recorded requests and log.txt before each pass, so that
// only the current error is seen.
const std::string kPound = "\xC2\xA3";

class OrmPlanFile : public PlanTest {
protected:
  // log.txt's lines without their time stamps.
  static std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    const std::string log = readFile("log.txt");
    // Takes the text up to each CR LF and steps over both bytes; a last line without a CR LF is
    // not returned. Everything up to the first "] " is cut off as the stamp, and a line without it
    // is kept whole.
    for (std::size_t pos = 0, end; (end = log.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
      const std::string line = log.substr(pos, end - pos);
      const std::size_t text = line.find("] ");
      lines.push_back(text == std::string::npos ? line : line.substr(text + 2));
    }
    return lines;
  }
};

// A table of `rows` rows x `fields` fields filled from (row, field, text).
struct Cell {
  int row, field;
  std::string text;
};
ORM_PlanTable Table(int rows, int fields, const std::vector<Cell>& cells) {
  ORM_PlanTable t(rows, fields);
  for (const Cell& c : cells) t.setField(c.row, c.field, c.text);
  return t;
}

TEST_F(OrmPlanFile, RoundTrips) {
  const struct {
    const char* name;
    ORM_PlanTable table;
    std::vector<Cell> changed; // texts that come back different
  } cases[] = {
      {"header only", Table(1, 576, {}), {}},
      {"default width", Table(1, 577, {{1, 13, "testplans\\images\\board.png"}, {1, 14, "400"}}), {}},
      {"commas in fields", Table(3, 12, {{2, 8, "IC17, Pin 3"}, {3, 12, ",lead,and,trail,"}, {3, 1, ","}}), {}},
      {"pound typed in", Table(2, 12, {{2, 12, "cost " + kPound + "5"}, {2, 11, kPound}}),
       {{2, 12, "cost ,5"}, {2, 11, ","}}},
      {"field beginning with pound", Table(2, 5, {{2, 3, kPound + "x"}}), {{2, 3, ",x"}}},
      {"empty rows", Table(5, 8, {{1, 1, "1"}, {3, 8, "last"}}), {}},
      {"one field", Table(3, 1, {{1, 1, "a"}, {3, 1, "c"}}), {}},
      {"wide record", Table(2, 577, {{2, 1, "2"}, {2, 31, "64"}, {2, 447, "-0.25"}, {2, 577, "end"}}), {}},
      {"other bytes", Table(2, 3, {{2, 2, std::string("\xC2\t\"'\0;", 6)}, {2, 3, "\xC2"}}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ORM_WritePlanTable(c.table, "plan.qtp"));
    // A 1 by 1 table takes the place of the old one, so a read that returned true without filling
    // it could not pass.
    ORM_TestPlan = ORM_PlanTable(1, 1);
    ASSERT_TRUE(ORM_ReadTestPlan("plan.qtp"));
    ORM_PlanTable expected = c.table;
    // Starts from the written table and swaps in the listed texts, so a change in any other field
    // fails the comparison.
    for (const Cell& cell : c.changed) expected.setField(cell.row, cell.field, cell.text);
    EXPECT_EQ(ORM_TestPlan.lastRow(), expected.lastRow());
    EXPECT_EQ(ORM_TestPlan.lastField(), expected.lastField());
    EXPECT_EQ(texts(), texts(expected));
  }
  EXPECT_TRUE(boxTitles().empty());
}

TEST_F(OrmPlanFile, ExactBytes) {
  // A File > New plan: 575 commas and CR LF.
  ASSERT_TRUE(ORM_WritePlanTable(ORM_PlanTable(1, 576), "new.qtp"));
  EXPECT_EQ(readFile("new.qtp"), std::string(575, ',') + "\r\n");
  // A record's description, and a line end inside a field written as a blank.
  ORM_PlanTable t(2, 12);
  t.setField(1, 1, "1");
  t.setField(2, 1, "2");
  t.setField(2, 8, "IC17, Pin 3");
  t.setField(2, 12, "two\r\nlines\rand\nmore");
  ASSERT_TRUE(ORM_WritePlanTable(t, "rec.qtp"));
  // Fields 2 to 7 are empty, so seven commas stand before field 8. In field 12 each line-end byte
  // becomes one blank, so the CR LF after "two" gives two blanks and the single CR and LF give one
  // each.
  EXPECT_EQ(readFile("rec.qtp"), "1,,,,,,,,,,,\r\n"
                                 "2,,,,,,,IC17" + kPound + " Pin 3,,,,two  lines and more\r\n");
  EXPECT_FALSE(std::filesystem::exists("rec.qtp.tmp"));
}

// The widest line sets the width and shorter rows are filled with empty fields, so "g" in a table
// 4 wide becomes "g|||". A line end closes a row and does not open one: "a,b" with one CR LF is 1
// row, with two it is 2. A comma made from a pound pair does not part a field, so "x,y" stays one
// text, and a lone \xC2 is kept as it is.
TEST_F(OrmPlanFile, ReaderShapes) {
  const struct {
    const char* name;
    std::string bytes;
    int rows, fields;
    std::vector<std::string> texts; // rows, fields joined by "|"
  } cases[] = {
      {"empty file", "", 1, 1, {""}},
      {"one line, no comma", "just one line", 1, 1, {"just one line"}},
      {"default plan", std::string(576, ','), 1, 577, {std::string(576, '|')}},
      {"new plan", std::string(575, ',') + "\r\n", 1, 576, {std::string(575, '|')}},
      {"trailing blank line", "a,b\r\n\r\n", 2, 2, {"a|b", "|"}},
      {"one longer line", "a,b\r\nc,d,e,f\r\ng\r\n", 3, 4, {"a|b||", "c|d|e|f", "g|||"}},
      {"LF only", "a,b\nc,d\n", 2, 2, {"a|b", "c|d"}},
      {"CR only", "a,b\rc,d", 2, 2, {"a|b", "c|d"}},
      {"CR CR is two ends", "a\r\rb\r\n", 3, 1, {"a", "", "b"}},
      {"LF CR is two ends", "a\n\rb", 3, 1, {"a", "", "b"}},
      {"line end only", "\r\n", 1, 1, {""}},
      {"pound read as comma", "x" + kPound + "y,\xC2\r\n\xC2", 2, 2, {"x,y|\xC2", "\xC2|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("odd.qtp", c.bytes);
    ASSERT_TRUE(ORM_ReadTestPlan("odd.qtp"));
    EXPECT_EQ(ORM_TestPlan.lastRow(), c.rows);
    EXPECT_EQ(ORM_TestPlan.lastField(), c.fields);
    EXPECT_EQ(texts(), c.texts);
  }
  EXPECT_TRUE(boxTitles().empty());
}

TEST_F(OrmPlanFile, StoredNamesAreOpenedWithTheirBackslashesTurned) {
  std::filesystem::create_directory("testplans");
  writeFile("testplans/demo1.qtp", "1,,\r\n2,a,b\r\n");
  ASSERT_TRUE(ORM_ReadTestPlan("testplans\\demo1.qtp"));
  EXPECT_EQ(ORM_TestPlan.field(2, 3), "b");
  ORM_TestPlan.setField(2, 3, "c");
  ASSERT_TRUE(ORM_WriteTestPlan("testplans\\demo1.qtp"));
  EXPECT_EQ(readFile("testplans/demo1.qtp"), "1,,\r\n2,a,c\r\n");
  EXPECT_FALSE(std::filesystem::exists("testplans\\demo1.qtp"));
}

TEST_F(OrmPlanFile, UnreadableAndOversizedFilesAreRefusedWithTheTableUnchanged) {
  std::filesystem::create_directory("folder.qtp");
  writeFile("big.qtp", std::string(kOrmPlanMaxFileBytes + 1, 'x'));
  // Each LF ends one row, so this is one row over the limit; limit.qtp below, with one LF fewer,
  // must be read.
  writeFile("many-rows.qtp", std::string(kOrmPlanMaxRows + 1, '\n'));
  // One line of kOrmPlanMaxCells / 2 + 1 fields and two blank lines make three rows of that width,
  // which is about one and a half times the cell limit.
  writeFile("many-cells.qtp", std::string(kOrmPlanMaxCells / 2, ',') + "\r\n\r\n\r\n");
  ORM_TestPlan = ORM_PlanTable(2, 3);
  ORM_TestPlan.setField(2, 3, "kept");
  ORM_CurrentRecord = 2;
  for (const char* name : {"missing.qtp", "folder.qtp", "big.qtp", "many-rows.qtp", "many-cells.qtp"}) {
    SCOPED_TRACE(name);
    requests.clear();
    std::filesystem::remove("log.txt");
    EXPECT_FALSE(ORM_ReadTestPlan(name));
    EXPECT_EQ(boxTitles(), std::vector<std::string>{"Error #0065"});
    EXPECT_EQ(requests.back().text, "Cannot open .qtp file");
    EXPECT_EQ(logLines(), std::vector<std::string>{"Error #0065 Cannot open .qtp file"});
    EXPECT_EQ(ORM_TestPlan.lastRow(), 2);
    EXPECT_EQ(ORM_TestPlan.lastField(), 3);
    EXPECT_EQ(ORM_TestPlan.field(2, 3), "kept");
    EXPECT_EQ(ORM_CurrentRecord, 2);
  }
  // The largest file within the limits reads.
  writeFile("limit.qtp", std::string(kOrmPlanMaxRows, '\n'));
  EXPECT_TRUE(ORM_ReadTestPlan("limit.qtp"));
  EXPECT_EQ(ORM_TestPlan.lastRow(), kOrmPlanMaxRows);
}

TEST_F(OrmPlanFile, AFailedWriteShows0064AndLeavesTheOldFile) {
  writeFile("plan.qtp", "old plan\r\n");
  // The table now differs from the file on disk, so unchanged bytes after each fault mean that no
  // stage of the failed write touched the old file.
  ORM_TestPlan.setField(1, 1, "new");
  const plat::FileWriteFault faults[] = {plat::FileWriteFault::Create, plat::FileWriteFault::Write,
                                         plat::FileWriteFault::Sync, plat::FileWriteFault::Rename};
  for (plat::FileWriteFault fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    requests.clear();
    std::filesystem::remove("log.txt");
    plat::setFileWriteFaultForTest(fault);
    EXPECT_FALSE(ORM_WriteTestPlan("plan.qtp"));
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(boxTitles(), std::vector<std::string>{"Error #0064"});
    EXPECT_EQ(requests.back().text, "File cannot be created");
    EXPECT_EQ(logLines(), std::vector<std::string>{"Error #0064 File cannot be created"});
    EXPECT_EQ(readFile("plan.qtp"), "old plan\r\n");
  }
  // Into a folder that does not exist.
  EXPECT_FALSE(ORM_WriteTestPlan("no-such-folder/plan.qtp"));
  EXPECT_FALSE(std::filesystem::exists("no-such-folder"));
}

} // namespace
