// The record editor's board picture (choosing it) and its working view:
// zoom and pan.  The view is the editor's own until a grid update writes it
// into records.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/resources/numbers.h"
#include "signature_analyser/plans/plans.h"

namespace {

constexpr float kMaxZoom = 25;

// A view coordinate raised to at least 1, then lowered to at most the
// picture's size (so 0 without a picture).
int64_t keepOnPicture(int64_t v, int64_t size) { return std::min(std::max<int64_t>(v, 1), size); }

// A view coordinate moved by a step; a coordinate read from a field may be
// anything, and the result is kept on the picture anyway.
int64_t moved(int64_t v, int64_t step) {
  constexpr int64_t kFar = int64_t{1} << 62;
  return std::clamp(v, -kFar, kFar) + step;
}

// The zoom the buttons step from: a zoom that is no number counts as 1.
float usableZoom(float zoom) { return std::isfinite(zoom) ? zoom : 1.0f; }

// The pan step: a tenth of the picture's visible width, rounded (halves to
// even).  A zoom below 1 (an empty or zero Zoom field) pans as the whole
// picture does.
int64_t panStep(int64_t size) {
  const float zoom = std::isfinite(ORM_EditorZoom) && ORM_EditorZoom >= 1 ? ORM_EditorZoom : 1.0f;
  return static_cast<int64_t>(std::nearbyint(static_cast<float>(size) / zoom * 0.1f));
}

void centreView() {
  int64_t w = 0, h = 0;
  ORM_BoardPictureSize(ORM_BoardImageFile, w, h);
  ORM_EditorViewX = keepOnPicture(w / 2, w);
  ORM_EditorViewY = keepOnPicture(h / 2, h);
}

// The picture's path as stored: below the working folder relative to it
// (the folder's path removed only where it starts the path), elsewhere in
// full.
std::string storedPictureName(const std::string& chosen) {
  std::error_code ec;
  std::string here = std::filesystem::current_path(ec).string();
  if (ec || here.empty()) return chosen;
  if (here.back() != '/') here += '/';
  return chosen.compare(0, here.size(), here) == 0 ? chosen.substr(here.size()) : chosen;
}

// Where the requester opens: testplans/images when the folder exists, else
// the working folder.
std::string requesterStart() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  const std::filesystem::path images = here / "testplans" / "images";
  return ((std::filesystem::is_directory(images, ec) ? images : here) / "*.jpg").string();
}

} // namespace

void ORM_BoardPictureSize(const std::string& file, int64_t& w, int64_t& h) {
  w = h = 0;
  if (file.empty() || plat::loadImage(kOrmEditorPictureImage, file) == 0) return;
  w = plat::imageWidth(kOrmEditorPictureImage);
  h = plat::imageHeight(kOrmEditorPictureImage);
}

void ORM_ChooseBoardImage() {
  FilePath = plat::openFileDialog("Please choose PCB image to open", requesterStart(),
                                  "JPG (*.jpg)|*.jpg|PNG (*.png)|*.png|All files (*.*)|*.*", 0);
  if (!FilePath.empty()) ORM_BoardImageFile = storedPictureName(FilePath);
}

void ORM_SelectBoardImage() {
  ORM_ChooseBoardImage();
  // Chosen or not, the view is centred on the plan's picture at zoom 1 and
  // the header holds it.
  centreView();
  ORM_EditorZoom = 1;
  ORM_TestPlan.setField(1, kOrmHeaderPicture, ORM_BoardImageFile);
  ORM_TestPlan.setIntegerField(1, kOrmHeaderViewX, ORM_EditorViewX);
  ORM_TestPlan.setIntegerField(1, kOrmHeaderViewY, ORM_EditorViewY);
  ORM_TestPlan.setField(1, kOrmHeaderZoom, "1");
}

bool ORM_EditorZoomPan(int control) {
  int64_t w = 0, h = 0;
  switch (control) {
    case kOrmEditorZoomIn:
      ORM_EditorZoom = std::min(std::nearbyint(usableZoom(ORM_EditorZoom)) + 1.0f, kMaxZoom);
      return true;
    case kOrmEditorZoomOut:
      ORM_EditorZoom = std::max(std::nearbyint(usableZoom(ORM_EditorZoom)) - 1.0f, 1.0f);
      return true;
    case kOrmEditorZoomAll: ORM_EditorZoom = 1; return true;
    case kOrmEditorLeft:
    case kOrmEditorRight:
      ORM_BoardPictureSize(ORM_BoardImageFile, w, h);
      ORM_EditorViewX = keepOnPicture(moved(ORM_EditorViewX, control == kOrmEditorLeft ? -panStep(w) : panStep(w)), w);
      return true;
    case kOrmEditorUp:
    case kOrmEditorDown:
      ORM_BoardPictureSize(ORM_BoardImageFile, w, h);
      ORM_EditorViewY = keepOnPicture(moved(ORM_EditorViewY, control == kOrmEditorUp ? -panStep(h) : panStep(h)), h);
      return true;
    case kOrmEditorCentre: centreView(); return true;
    default: return false;
  }
}
