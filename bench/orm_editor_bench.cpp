// The signature analyser's record editor: opening window 1356 with its
// controls and first painting (and closing it again), and the redraw that
// follows every click (grid refresh and board panel), on a plan of a
// thousand pin records over an 800 x 520 board picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

namespace {

constexpr int kRecords = 1000;
constexpr int kPictureImage = 9001;

// A working folder of its own with the board picture in it.
void PrepareFolder() {
  static std::string dir = (std::filesystem::temp_directory_path() / "velk-editor-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  plat::createImage(kPictureImage, 800, 520, 24, 0x406040);
  if (!plat::saveImagePng(kPictureImage, "board.png")) std::abort();
  plat::freeImage(kPictureImage);
}

// Components of 16 pins with markers spread over the picture, the view on
// the picture's middle at zoom 2, the current row in the middle of the plan.
void PreparePlan() {
  ORM_TestPlan = ORM_PlanTable(kRecords + 1, kOrmPlanStartFields);
  ORM_TestPlan.setField(1, kOrmHeaderPicture, "board.png");
  for (int r = 2; r <= kRecords + 1; ++r) {
    const std::string name = "IC" + std::to_string(r / 16);
    ORM_TestPlan.setField(r, kOrmFieldComponent, name);
    ORM_TestPlan.setIntegerField(r, kOrmFieldPin, r % 16 + 1);
    ORM_TestPlan.setField(r, kOrmFieldDescription, name + ", Pin " + std::to_string(r % 16 + 1));
    ORM_TestPlan.setField(r, kOrmFieldStatus, "Untested");
    ORM_TestPlan.setIntegerField(r, kOrmFieldViewX, 400);
    ORM_TestPlan.setIntegerField(r, kOrmFieldViewY, 260);
    ORM_TestPlan.setField(r, kOrmFieldZoom, "2");
    ORM_TestPlan.setIntegerField(r, kOrmFieldTestX, 20 + (r * 37) % 760);
    ORM_TestPlan.setIntegerField(r, kOrmFieldTestY, 20 + (r * 53) % 480);
    ORM_TestPlan.setField(r, kOrmFieldSignature, "No");
  }
  ORM_RenumberRecords();
  ORM_CurrentRecord = kRecords / 2;
}

// Window 1356 built, the record loaded and the panel painted, then closed.
void BM_OpenAndCloseEditor(benchmark::State& state) {
  PreparePlan();
  for (auto _ : state) {
    if (!ORM_OpenRecordEditor()) state.SkipWithError("the editor did not open");
    ORM_CloseRecordEditor();
  }
}

// The redraw after a click: the grid and the board panel with its markers.
void BM_RedrawAfterClick(benchmark::State& state) {
  PreparePlan();
  if (!ORM_OpenRecordEditor()) state.SkipWithError("the editor did not open");
  for (auto _ : state) ORM_DrawEditorImage();
  ORM_CloseRecordEditor();
}

} // namespace

BENCHMARK(BM_OpenAndCloseEditor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawAfterClick)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  plat::initGui();
  PrepareFolder();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
