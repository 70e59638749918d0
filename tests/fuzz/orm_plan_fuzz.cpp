// A test plan as found on disk: read, written and read again.  Whatever the
// file holds, the plan read from it is written so that it reads back as the
// same table, and writing that again gives the same bytes.
#include "signature_analyser/plans/plans.h"
#include "fuzz_support.h"
#include "support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  fuzz::writeFile("in.qtp", fuzz::asText(data, size));
  ORM_TestPlan = ORM_PlanTable(2, 3);
  ORM_TestPlan.setField(2, 3, "before");
  if (!ORM_ReadTestPlan("in.qtp")) {
    fuzz::check(ORM_TestPlan.lastRow() == 2 && ORM_TestPlan.field(2, 3) == "before", "a refused file changed the plan");
    return 0;
  }
  const ORM_PlanTable first = ORM_TestPlan;
  fuzz::check(first.lastRow() >= 1 && first.lastField() >= 1, "an empty table");
  fuzz::check(static_cast<size_t>(first.lastRow()) <= size + 1, "more rows than lines");
  fuzz::check(ORM_WriteTestPlan("out.qtp"), "the plan could not be written");
  fuzz::check(ORM_ReadTestPlan("out.qtp"), "the written plan does not read");
  fuzz::check(ORM_TestPlan.lastRow() == first.lastRow() && ORM_TestPlan.lastField() == first.lastField(),
              "the written plan reads back in another shape");
  for (int r = 1; r <= first.lastRow(); ++r) {
    for (int f = 1; f <= first.lastField(); ++f) {
      fuzz::check(ORM_TestPlan.field(r, f) == first.field(r, f), "a text changed on the way through the file");
    }
  }
  const std::string written = velk_test::readFile("out.qtp");
  fuzz::check(ORM_WriteTestPlan("again.qtp") && velk_test::readFile("again.qtp") == written,
              "writing the plan again gave other bytes");
  return 0;
}
