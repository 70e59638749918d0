// The demonstration plan shipped in data/testplans: it reads, every record
// is whole and lies on its board picture, and saving it changes no byte.
#include <cmath>
#include <string>

#include "signature_analyser/plan_fixture.h"
#include "support/files.h"
#include "support/test_dir.h"

namespace {

class OrmDemoPlan : public orm_test::PlanTest {};

TEST_F(OrmDemoPlan, IsWholeAndSavesByteForByte) {
  const std::string data = (velk_test::sourceDir() / "data").string();
  const std::string file = data + "/testplans/demo1.qtp";
  ASSERT_TRUE(ORM_ReadTestPlan(file));
  const ORM_PlanTable& t = ORM_TestPlan;
  EXPECT_EQ(t.lastField(), 577);
  EXPECT_GE(t.lastRow(), 10);

  // The header names a picture of the working folder, and its centre.
  std::string picture = t.field(1, kOrmHeaderPicture);
  ASSERT_EQ(picture.rfind("testplans\\", 0), 0u);
  picture.replace(picture.find('\\'), 1, "/");
  const int image = plat::loadImage(plat::Any, data + "/" + picture);
  ASSERT_NE(image, 0);
  const int width = plat::imageWidth(image), height = plat::imageHeight(image);
  EXPECT_EQ(t.integerField(1, kOrmHeaderViewX), width / 2);
  EXPECT_EQ(t.integerField(1, kOrmHeaderViewY), height / 2);
  EXPECT_EQ(t.field(1, kOrmHeaderZoom), "1");

  for (int r = 2; r <= t.lastRow(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(t.integerField(r, kOrmFieldRecord), r);
    EXPECT_EQ(t.field(r, kOrmFieldDescription), t.field(r, kOrmFieldComponent) + ", Pin " + t.field(r, kOrmFieldPin));
    EXPECT_EQ(t.field(r, kOrmFieldStatus), "Untested");
    EXPECT_EQ(t.field(r, kOrmFieldSignature), "Yes");
    EXPECT_EQ(t.integerField(r, kOrmFieldPointCount), 64);
    EXPECT_EQ(t.field(r, kOrmFieldVoltageUnit) + t.field(r, kOrmFieldResistanceUnit) +
                  t.field(r, kOrmFieldFrequencyUnit),
              "mVpkohmsHz");
    for (int f : {kOrmFieldTestX, kOrmFieldViewX}) {
      EXPECT_GT(t.integerField(r, f), 0);
      EXPECT_LT(t.integerField(r, f), width);
    }
    for (int f : {kOrmFieldTestY, kOrmFieldViewY}) {
      EXPECT_GT(t.integerField(r, f), 0);
      EXPECT_LT(t.integerField(r, f), height);
    }
    // The golden points stay within what the generator can drive; no board
    // under test yet.
    const double peak = t.integerField(r, kOrmFieldGenVoltage) / 1000.0;
    const double most = peak / static_cast<double>(t.integerField(r, kOrmFieldGenResistance));
    for (int i = 1; i <= 64; ++i) {
      const float v = t.floatField(r, ORM_PointVoltageField(i, 0));
      const float a = t.floatField(r, ORM_PointCurrentField(i, 0));
      EXPECT_LE(std::fabs(v), peak * 1.0001) << i;
      EXPECT_LE(std::fabs(a), most * 1.0001) << i;
      EXPECT_EQ(t.field(r, ORM_PointVoltageField(i, 1)), "") << i;
    }
  }
  ASSERT_TRUE(ORM_WriteTestPlan("saved.qtp"));
  EXPECT_EQ(velk_test::readFile("saved.qtp"), velk_test::readFile(file));
}

} // namespace
