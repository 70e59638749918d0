// The calibration subsystem's globals with their start values.
#include "picoammeter/calibration/calibration.h"

int JOT_DacPos40 = kJotDacPos40Start;
int JOT_DacNeg40 = kJotDacNeg40Start;
JOT_RangeCalRecord JOT_RangeCal[9] = {};

int JOT_DacOverride = 0;
int JOT_DacRaw = 0;

int JOT_EraseStrobe = 0;
int JOT_StoreStrobe = 0;

int JOT_CalState = 0;
std::string JOT_CalStatus;
JOT_CoefBlock JOT_CoefReadA = {};
JOT_CoefBlock JOT_CoefReadB = {};
int JOT_CoefIndex = 0;
int JOT_CalSettleCount = 0;
JOT_BlockUse JOT_CoefBlockUse = JOT_BlockUse::Unread;

JOT_CoefBlock JOT_CoefStoreImage = {};

int JOT_CalDacPos = 0;
int JOT_CalDacNeg = 0;
// While this is not 1, a Cal. capture is still stored but its tick stays hidden.
int JOT_CalStable = 0;
// -1 lies outside the code range 0..65535, so the first JOT_CalDacReadouts writes the readout even
// for a code of 0.
int JOT_ShownDacRaw = -1;
int JOT_ShownCalDacPos = -1;
int JOT_ShownCalDacNeg = -1;
int JOT_CalProgressBar = 0;
