// The start-up step that makes sure a readable plan exists and reads it.
#include "signature_analyser/plans/plans.h"

#include <filesystem>
#include <system_error>

#include "app/resources/files.h"
#include "app/settings/settings_keys.h"

void ORM_PrepareDefaultPlan() {
  std::error_code ignored; // an existing folder, or none that can be made
  std::filesystem::create_directory("testplans", ignored);
  if (!ORM_PlanFileReadable(ORM_TestPlanFileName)) {
    // In memory only: settings.txt keeps naming the remembered plan.
    ORM_TestPlanFileName = kOrmUntitledPlan;
    if (!ORM_PlanFileReadable(ORM_TestPlanFileName)) {
      // One header row of 577 empty fields.  A failure shows at the read.
      WriteFileAtomic(ORM_TestPlanFileName, std::string(kOrmPlanStartFields, ','));
    }
  }
  ORM_ReadTestPlan(ORM_TestPlanFileName);
}
