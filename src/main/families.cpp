// The dispatch table: which window set-up and per-pass handler run for each
// model.  Families that are not in this program yet run a stand-in.
#include "main/main.h"

#include "curve_tracer/tracer/drx.h"
#include "curve_tracer/tracer/window.h"
#include "picoammeter/meter/jot.h"
#include "power_analyser/application/wel.h"
#include "signature_analyser/station/window.h"
#include "voltage_reference/huv.h"

namespace {

const FamilyEntry kJot{"JOT", [] { JOT_InitWindow(); }, [] { JOT_HandleEvent(); }};
const FamilyEntry kOrm{"ORM", [] { ORM_InitWindow(); }, [] { ORM_HandleEvent(); }};
const FamilyEntry kWel{"WEL", [] { WEL_InitWindow(); }, [] { WEL_HandleEvent(); }};
const FamilyEntry kDrx{"DRX", [] { DRX_InitWindow(); }, [] { DRX_HandleEvent(); }};
const FamilyEntry kHuv{"HUV", [] { HUV_InitWindow(); }, [] { HUV_HandleEvent(); }};

} // namespace

const FamilyEntry& FamilyFor(const std::string& model) {
  if (model == "ORM310" || model == "ORM311B" || model == "ORM420" || model == "ORM460") {
    return kOrm;
  }
  if (model == "WEL310") {
    return kWel;
  }
  if (model == "DRX725") {
    return kDrx;
  }
  if (model == "HUV72Z") {
    return kHuv;
  }
  return kJot;
}
