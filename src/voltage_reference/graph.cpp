// The voltage reference's graph: image 2162 shown in control 2375 over the
// area right of the panel.  Until the correction-table drawing lands it is a
// black picture of the area's size.
#include <algorithm>

#include "app/resources/layout.h"
#include "platform/platform.h"
#include "voltage_reference/huv.h"

int HUV_InitScopeImage() {
  plat::createImage(kHuvGraphImage, 1, 1, 32, 0);
  plat::useWindow(1);
  plat::createImageControl(kHuvGraphControl, 436, 2, 100, 100, kHuvGraphImage);
  return 0;
}

int HUV_DrawScope() {
  const int w = static_cast<int>(std::max<int64_t>(1, ScopeAreaRect.width));
  const int h = static_cast<int>(std::max<int64_t>(1, ScopeAreaRect.height));
  plat::createImage(kHuvGraphImage, w, h, 32, 0);
  HUV_GraphTablePending = 0;
  return 0;
}
