// The control panel's values that the result plot reads: the two axis
// choices, the graph title and the date and time of the last RUN.  The
// panel's events write them.
#include "curve_tracer/tracer/plot.h"

std::string DRX_XAxis = "Vce";
std::string DRX_YAxis = "Ic";
std::string DRX_GraphTitle;
std::string DRX_RunTime = "23:59:59";
std::string DRX_RunDate = "31/12/2020";
