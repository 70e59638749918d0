// What the plan commands call in the test station, standing in until the
// station has its state refresh and its trees: each call is only logged, in
// order, so that the plan commands can be seen calling them.  The station's
// own procedures take their names; this file then goes.
#include "signature_analyser/plans/plans.h"

std::vector<std::string> ORM_StationCalls;

void ORM_UpdateMenuState() { ORM_StationCalls.emplace_back("ORM_UpdateMenuState"); }

void ORM_FillTestTree() { ORM_StationCalls.emplace_back("ORM_FillTestTree"); }

void ORM_FillBadTree() { ORM_StationCalls.emplace_back("ORM_FillBadTree"); }
