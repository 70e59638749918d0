// The plan made ready at start-up: the remembered plan, the untitled plan,
// a new untitled plan, and a folder where nothing can be written.
#include <filesystem>
#include <string>

#include "app/settings/settings.h"
#include "signature_analyser/plan_fixture.h"
#include "support/files.h"

namespace {

using velk_test::readFile;
using velk_test::writeFile;
namespace fs = std::filesystem;

class OrmDefaultPlan : public orm_test::PlanTest {
protected:
  void SetUp() override {
    PlanTest::SetUp();
    Settings_SetDefaults();
    Settings_ResetFirstLoadForTest();
    Settings_Load();
  }
  static bool NamesDemo1(const std::string& settings) {
    return settings.find("ORM_TestPlanFileName=testplans\\demo1.qtp\r\n") != std::string::npos;
  }
};

TEST_F(OrmDefaultPlan, TheRememberedPlanIsRead) {
  fs::create_directory("testplans");
  writeFile("testplans/demo1.qtp", "1,,picture\r\n2,a,b\r\n");
  ORM_PrepareDefaultPlan();
  EXPECT_EQ(ORM_TestPlanFileName, "testplans\\demo1.qtp");
  EXPECT_EQ(ORM_TestPlan.lastRow(), 2);
  EXPECT_EQ(ORM_TestPlan.field(1, 3), "picture");
  EXPECT_FALSE(fs::exists("testplans/untitled.qtp"));
  EXPECT_TRUE(boxTitles().empty());
}

TEST_F(OrmDefaultPlan, AMissingPlanFallsBackToTheUntitledOne) {
  fs::create_directory("testplans");
  writeFile("testplans/untitled.qtp", "1,x\r\n");
  const std::string settings = readFile("settings.txt");
  ORM_PrepareDefaultPlan();
  EXPECT_EQ(ORM_TestPlanFileName, "testplans\\untitled.qtp");
  EXPECT_EQ(ORM_TestPlan.field(1, 2), "x");
  EXPECT_EQ(readFile("settings.txt"), settings);
  EXPECT_TRUE(boxTitles().empty());
}

TEST_F(OrmDefaultPlan, WithNeitherAnUntitledPlanIsMade) {
  const std::string settings = readFile("settings.txt");
  ASSERT_TRUE(NamesDemo1(settings));
  ORM_PrepareDefaultPlan(); // testplans does not exist yet either
  // Made with 576 commas and no line end, so the table has 577 fields. A plan from File > New has
  // 575 commas and so 576 fields.
  EXPECT_EQ(readFile("testplans/untitled.qtp"), std::string(576, ','));
  EXPECT_EQ(ORM_TestPlanFileName, "testplans\\untitled.qtp");
  EXPECT_EQ(ORM_TestPlan.lastRow(), 1);
  EXPECT_EQ(ORM_TestPlan.lastField(), 577);
  EXPECT_EQ(readFile("settings.txt"), settings);
  EXPECT_TRUE(boxTitles().empty());
}

TEST_F(OrmDefaultPlan, AFolderThatCannotBeWrittenLeavesTheStartTable) {
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
  ORM_PrepareDefaultPlan();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(boxTitles(), std::vector<std::string>{"Error #0065"});
  EXPECT_FALSE(fs::exists("testplans/untitled.qtp"));
  EXPECT_EQ(ORM_TestPlan.lastRow(), 1);
  // 576 is the width of a table as constructed, not the 577 of an untitled plan, so this shows
  // that nothing was read in.
  EXPECT_EQ(ORM_TestPlan.lastField(), 576);
  EXPECT_TRUE(NamesDemo1(readFile("settings.txt")));
}

} // namespace
