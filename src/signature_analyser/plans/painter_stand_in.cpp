// TEMPORARY stand-in for the station's board painter: logs the call only.
#include "signature_analyser/plans/plans.h"

int ORM_PcbZoomOut = 0;
int64_t ORM_PcbImageWidth = 0, ORM_PcbImageHeight = 0;
int64_t ORM_PcbViewLeft = 0, ORM_PcbViewRight = 0, ORM_PcbViewTop = 0, ORM_PcbViewBottom = 0;

int ORM_DrawPcbPanel(int, int, int64_t, int64_t, float, int64_t, int64_t, const std::string&) {
  ORM_StationCalls.emplace_back("ORM_DrawPcbPanel");
  return 0;
}
