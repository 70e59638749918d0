// A board picture as the user may choose it for a test plan: any bytes,
// decoded by their content (PNG, JPEG, JPEG 2000), measured by the record
// editor and painted by the board panel.  Whatever the file holds, its size
// is either none or within the decoder's limits, and the panel is painted at
// its own size without reading outside the picture.
#include "fuzz_support.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  fuzz::writeFile("board.png", fuzz::asText(data, size));
  int64_t w = -1, h = -1;
  ORM_BoardPictureSize("board.png", w, h);
  if (w == 0 || h == 0) {
    fuzz::check(w == 0 && h == 0, "a picture with one side only");
    return 0;
  }
  fuzz::check(w >= 1 && h >= 1 && w <= 100000 && h <= 100000, "a picture size out of range");
  // A plan with a pin at each corner and one outside, the view on the
  // picture's middle and on a corner, zoomed in far.
  ORM_TestPlan = ORM_PlanTable(4, 30);
  ORM_TestPlan.setIntegerField(3, kOrmFieldTestX, w);
  ORM_TestPlan.setIntegerField(3, kOrmFieldTestY, h);
  ORM_TestPlan.setIntegerField(4, kOrmFieldTestX, -5);
  ORM_TestPlan.setField(4, kOrmFieldPin, "1");
  const float zooms[] = {1.0f, 25.0f};
  for (float zoom : zooms) {
    ORM_DrawPcbPanel(64, 48, static_cast<int>(w / 2), static_cast<int>(h / 2), zoom, 0, 0, "board.png");
    fuzz::check(plat::imageWidth(kOrmPcbImage) == 64 && plat::imageHeight(kOrmPcbImage) == 48,
                "the panel is not at its size");
    fuzz::check(ORM_PcbViewLeft >= 0 && ORM_PcbViewRight <= w && ORM_PcbViewTop >= 0 && ORM_PcbViewBottom <= h,
                "the view window leaves the picture");
  }
  return 0;
}
