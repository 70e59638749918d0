// Screenshots of the scope: the last picture handed to the canvas saved as a
// BMP file under savedimages\, and the save button lit green for a moment.
#include <filesystem>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "platform/clock.h"
#include "power_analyser/application/wel.h"

namespace {

// When control 250 goes back to image 2261 (0: it shows 2261).
int64_t g_savedShownUntil = 0;

bool fileTaken(const std::string& stored) {
  std::error_code ec;
  return std::filesystem::exists(plat::nativePath(stored), ec);
}

void showSaveButton(int image) {
  if (plat::isControl(kWelSaveImageButton)) {
    plat::setControlImage(kWelSaveImageButton, image);
  }
}

} // namespace

std::string WEL_ScreenshotName(int64_t secs, const std::function<bool(const std::string&)>& taken) {
  const std::string stem = "savedimages\\" + FormatInteger(secs);
  std::string name = stem + ".bmp";
  // Two screenshots in one second keep both.
  for (int64_t k = 1; taken(name); ++k) {
    name = stem + "-" + FormatInteger(k) + ".bmp";
  }
  return name;
}

std::string WEL_SaveScreenshotStep() {
  if (g_savedShownUntil != 0) {
    if (plat::msNow() >= g_savedShownUntil) {
      g_savedShownUntil = 0;
      showSaveButton(kWelImageSaveGrey);
    } else {
      RequestPassAt(g_savedShownUntil);
    }
  }
  if (WEL_SaveImageRequest != 1) {
    return "";
  }
  WEL_SaveImageRequest = 0;
  if (!plat::isImage(kWelScopeHandedOver)) {
    return "";
  }
  const std::string name = WEL_ScreenshotName(plat::secondsNow(), fileTaken);
  // The folder is the user's to make: without it nothing is saved.
  if (!plat::saveImageBmp(kWelScopeHandedOver, name)) {
    WriteLog("Screenshot not saved: cannot write " + name);
    return "";
  }
  showSaveButton(kWelImageSaveGreen);
  g_savedShownUntil = plat::msNow() + kWelSaveImageShowMs;
  RequestPassAt(g_savedShownUntil);
  return name;
}

void WEL_ResetScreenshotForTest() { g_savedShownUntil = 0; }
