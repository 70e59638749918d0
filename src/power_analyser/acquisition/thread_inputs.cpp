// The values the GUI thread sets for the communication thread: the scales
// made from the calibration coefficients, the update period and the freeze.
#include "power_analyser/acquisition/acquisition.h"

std::atomic<float> WEL_VoltageScale{0.0f};
std::atomic<float> WEL_CurrentScale{0.0f};
std::atomic<float> WEL_PowerScales[6] = {};
std::atomic<float> WEL_UpdatePeriod{1.0f};
std::atomic<int> WEL_Frozen{0};
