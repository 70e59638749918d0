// The plot steps of the handler's pass: the axes and the result plot do
// nothing until the plot is built, so the canvas shows its black picture.
#include "curve_tracer/tracer/drx.h"

void DRX_SetupAxes() {}
void DRX_DrawResultPlot() {}
