// Comma-separated tables: counting, reading within the table's bounds, and
// cutting fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/resources/csv.h"
#include "platform/platform.h"
#include "support/files.h"

namespace {

// Writes small files, reads them into the two global tables and checks cells, bounds and message
// boxes. The static load helper counts fields and lines first and hands both counts to the reader,
// so a missing file reaches the reader as -1 and -1. The tables outlive a test, so the fixture
// clears them before and after each one, and the dialog hook records boxes in place of showing
// them. The last test drives NextCsvField directly through the globals CsvLine and CsvField.
class CsvTest : public testing::Test {
protected:
  void SetUp() override {
    StockListTable.clear();
    MeasurementFunctionsTable.clear();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      boxes.push_back(r);
      return plat::DialogAnswer{};
    });
  }
  void TearDown() override {
    // The hook captures this, so it must be gone before the fixture is destroyed.
    plat::setDialogHook({});
    StockListTable.clear();
    MeasurementFunctionsTable.clear();
  }
  // Counts and reads `file` as the curve tracer's loader does.
  static void load(const std::string& file, bool stockList) {
    const int64_t columns = CountCsvFields(file);
    const int64_t lines = CountFileLines(file);
    if (stockList)
      ReadStockListCsv(file, columns, lines);
    else
      ReadMeasurementFunctionsCsv(file, columns, lines);
  }
  std::vector<plat::DialogRequest> boxes;
};

TEST_F(CsvTest, CountsLinesAndFieldsOfTheFirstLine) {
  // CR LF, a lone CR and a lone LF each end one line, and an unterminated rest counts too: the
  // second case has three ends plus "last", so 4. Fields are the commas of the first line plus
  // one, which gives an empty file 1 field but 0 lines.
  const struct {
    std::string data;
    int64_t lines, fields;
  } cases[] = {
      {"a,b,c\r\n1,2\r\n", 2, 3},
      {"a,b,c\rx\ny\r\nlast", 4, 3},
      {"", 0, 1},
      {"\r\n", 1, 1},
      {",,,\n", 1, 4},
  };
  for (const auto& c : cases) {
    velk_test::writeFile("t.csv", c.data);
    EXPECT_EQ(CountFileLines("t.csv"), c.lines) << c.data;
    EXPECT_EQ(CountCsvFields("t.csv"), c.fields) << c.data;
  }
  EXPECT_EQ(CountFileLines("missing.csv"), -1);
  EXPECT_EQ(CountCsvFields("missing.csv"), -1);
}

TEST_F(CsvTest, FieldsFillColumnsFromOneAndRowsFromOne) {
  velk_test::writeFile("semiconductors.csv", "BC547,,NPN\r\n \"2N3904\" ,x\rlast,,\n");
  load("semiconductors.csv", true);
  const CsvTable& t = SemiconductorTable; // the same table under its other name
  // The column comes first, then the row: t(3, 1) is the third field of the first line.
  EXPECT_EQ(t(1, 1), "BC547");
  EXPECT_EQ(t(2, 1), "");
  EXPECT_EQ(t(3, 1), "NPN");
  EXPECT_EQ(t(1, 2), " \"2N3904\" "); // blanks and quotes are kept
  EXPECT_EQ(t(2, 2), "x");
  EXPECT_EQ(t(1, 3), "last");
  EXPECT_EQ(t(0, 1), "");
  EXPECT_EQ(t(1, 0), "");
  EXPECT_EQ(t(-1, -1), "");
  EXPECT_EQ(MeasurementFunctionsTable(1, 1), "");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CsvTest, OversizedFilesStopAtTheTableBounds) {
  std::string data;
  for (int r = 1; r <= 150; ++r) data += "row" + std::to_string(r) + ",v\r\n";
  std::string wide;
  for (int c = 1; c <= 70000; ++c) {
    if (c > 1) wide += ',';
    wide += std::to_string(c);
  }
  // The wide line goes first because the first line alone sets the field count, here 70000. It
  // also moves the others down by one, so "row99" sits in table row 100 and "row100" falls
  // outside.
  data = wide + "\r\n" + data;
  velk_test::writeFile("measurementfunctions.csv", data);
  load("measurementfunctions.csv", false);
  const CsvTable& t = MeasurementFunctionTable;
  EXPECT_EQ(t(1, 1), "1");
  EXPECT_EQ(t(65535, 1), "65535");
  EXPECT_EQ(t(65536, 1), "");
  EXPECT_EQ(t(1, 100), "row99");
  EXPECT_EQ(t(2, 100), "v");
  EXPECT_EQ(t(1, 101), "");
  EXPECT_LE(t.storedRows(), 101);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CsvTest, MissingFilesShowTheirMessagesAndChangeNothing) {
  velk_test::writeFile("s.csv", "kept\r\n");
  load("s.csv", true);
  // Loaded over a filled table on purpose: the failed read must leave "kept" in place.
  load("missing.csv", true);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Cannot open stocklist file");
  EXPECT_EQ(boxes[0].text, "canna do it capt'n");
  EXPECT_FALSE(std::filesystem::exists("log.txt")); // a plain box, not logged
  EXPECT_EQ(StockListTable(1, 1), "kept");

  boxes.clear();
  load("measurementfunctions.csv", false);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Info #00xx");
  EXPECT_EQ(boxes[0].text, "Cannot open 'measurementfunctions.csv' file");
  EXPECT_TRUE(std::filesystem::exists("log.txt"));
  EXPECT_EQ(MeasurementFunctionsTable.storedRows(), 0);
}

TEST_F(CsvTest, NextCsvFieldCutsFieldsAndNeverAnEmptyLastOne) {
  CsvLine = "a,,b c,";
  std::vector<std::pair<int64_t, std::string>> got;
  // Two calls more than there are fields, to show that the end is stable: each returns 0 and
  // leaves CsvField empty.
  for (int i = 0; i < 5; ++i) {
    const int64_t r = NextCsvField();
    got.emplace_back(r, CsvField);
  }
  const std::vector<std::pair<int64_t, std::string>> want = {
      {1, "a"}, {1, ""}, {1, "b c"}, {0, ""}, {0, ""}};
  EXPECT_EQ(got, want);
  // Without a comma the whole line is the field, and CsvLine is used up.
  CsvLine = "single";
  EXPECT_EQ(NextCsvField(), 1);
  EXPECT_EQ(CsvField, "single");
  EXPECT_EQ(CsvLine, "");
}

} // namespace
