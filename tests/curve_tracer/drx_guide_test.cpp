// The connection guide's part tables: the part list from semiconductors.csv
// (rows 2-100, header never listed, a comma always separates), missing and
// long files, and the measurement-functions file.
#include "curve_tracer/drx_window_fixture.h"

#include <cstdio>

namespace {

using drx_test::WindowTest;

class DrxGuide : public WindowTest {
protected:
  // The temporary stream is closed at the end of its statement, so the whole file is on disk
  // before Reload reads it. Binary mode keeps the line ends as each test wrote them, "\r\n" or
  // "\n".
  void Load(const std::string& csv) {
    std::ofstream("semiconductors.csv", std::ios::binary) << csv;
    Reload();
  }
  void Reload() {
    // Emptied first, so that no cell checked later can be left over from the table that window
    // set-up loaded.
    SemiconductorTable.clear();
    DRX_LoadSemiconductors();
    DRX_FillPartList();
  }
};

TEST_F(DrxGuide, TheShippedTableFillsTheList) {
  // Window set-up loaded the data/ table: a header and ten parts.
  ASSERT_EQ(plat::countItems(kDrxPartList), 99);
  EXPECT_EQ(plat::itemText(kDrxPartList, 0), "2N3904");
  EXPECT_EQ(plat::itemText(kDrxPartList, 9), "Resistor");
  // Item 10 stands for row 12, the first row after the header and ten parts.
  EXPECT_EQ(plat::itemText(kDrxPartList, 10), "");
  EXPECT_EQ(MeasurementFunctionTable(1, 2), "NPN BJT");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DrxGuide, TenPartsInFileOrderThenEmptyItemsEachWithItsRow) {
  std::string csv = "Name,Kind,Picture\r\n";
  for (int k = 1; k <= 10; ++k) {
    csv += "P" + std::to_string(k) + ",npn,p" + std::to_string(k) + ".png\r\n";
  }
  Load(csv);
  ASSERT_EQ(plat::countItems(kDrxPartList), 99);
  for (int k = 0; k < 99; ++k) {
    EXPECT_EQ(plat::itemText(kDrxPartList, k), k < 10 ? "P" + std::to_string(k + 1) : "") << k;
    // The item data is the table row: item 0 carries row 2 and item 98 row 100, for empty items
    // too.
    EXPECT_EQ(plat::itemData(kDrxPartList, k), k + 2) << k;
  }
  // The table is indexed by column, then row. The header is row 1, so P3 is in row 4.
  EXPECT_EQ(SemiconductorTable(3, 4), "p3.png");
}

TEST_F(DrxGuide, ACommaInANameCutsIt) {
  Load("Name,Kind,Picture\nBC5,47,npn,bc547.png\nplain,pnp,x.png\n");
  EXPECT_EQ(plat::itemText(kDrxPartList, 0), "BC5");
  // Row 2 splits into BC5, 47, npn and bc547.png, so column 3 holds the kind.
  EXPECT_EQ(SemiconductorTable(3, 2), "npn") << "the picture's name moved one field on";
  EXPECT_EQ(plat::itemText(kDrxPartList, 1), "plain");
}

TEST_F(DrxGuide, AMissingFileGivesThePlainBoxAndEmptyItems) {
  std::remove("semiconductors.csv");
  Reload();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot open stocklist file|canna do it capt'n"});
  ASSERT_EQ(plat::countItems(kDrxPartList), 99);
  for (int k = 0; k < 99; ++k) {
    EXPECT_EQ(plat::itemText(kDrxPartList, k), "") << k;
  }
  EXPECT_EQ(drx_test::LogLinesWith("canna do it"), 0) << "a plain box is not logged";

  std::remove("measurementfunctions.csv");
  MeasurementFunctionTable.clear();
  DRX_LoadMeasurementFunctions();
  // Messages accumulate, so the box for this file is the second one.
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1], "Info #00xx|Cannot open 'measurementfunctions.csv' file");
}

TEST_F(DrxGuide, ALongFileListsRowsTwoToOneHundred) {
  std::string csv = "Name,Kind,Picture\r\n";
  for (int row = 2; row <= 150; ++row) {
    // The 3000-character field and the extra fourth column check that long lines neither split a
    // row nor shift the next.
    csv += "R" + std::to_string(row) + ",kind," + std::string(3000, 'x') + ",more\r\n";
  }
  Load(csv);
  ASSERT_EQ(plat::countItems(kDrxPartList), 99);
  EXPECT_EQ(plat::itemText(kDrxPartList, 0), "R2");
  EXPECT_EQ(plat::itemText(kDrxPartList, 98), "R100");
  EXPECT_EQ(SemiconductorTable(1, 101), "") << "rows past 100 are not kept";
}

} // namespace
