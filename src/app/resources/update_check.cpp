// The daily update check: version.txt and zversion.txt from the maker's web
// site, and the offer of a newer version.
#include "app/resources/update_check.h"

#include <cfloat>
#include <cmath>
#include <string_view>
#include <cstdlib>

#include "app/app.h"
#include "app/maker.h"
#include "app/resources/text.h"
#include "platform/http.h"
#include "platform/platform.h"


namespace {

struct DownloadPage {
  const char* model;
  int id;
};

constexpr DownloadPage kDownloadPages[] = {
    {"ORM310", 7451}, {"ORM311B", 7454}, {"ORM420", 7457}, {"ORM460", 7455},
    {"WEL310", 7458}, {"DRX725", 7459},  {"JOT310", 7460}, {"HUV72Z", 7461},
};

// Only this many characters after "=" count: a version written with four
// decimals is read without its fourth.
constexpr std::size_t kVersionChars = 6;

} // namespace

std::string UpdateSiteUrl() {
  std::string url(kMakerSiteUrl);
  if (const char* env = std::getenv("VELK_UPDATE_URL"); env != nullptr && *env != '\0') {
    url = env;
  }
  while (!url.empty() && url.back() == '/') {
    url.pop_back();
  }
  return url;
}

int UpdateDownloadId(const std::string& model) {
  for (const DownloadPage& p : kDownloadPages) {
    if (model == p.model) {
      return p.id;
    }
  }
  return 0;
}

float PublishedVersionFromLines(const std::vector<std::string>& lines, const std::string& model) {
  float published = 0.0f;
  if (model.empty()) {
    return published;
  }
  for (const std::string& line : lines) {
    if (line.find(model) == std::string::npos) {
      continue;
    }
    const std::size_t eq = line.find('=');
    const std::string_view text = eq == std::string::npos ? std::string_view(line)
                                                         : std::string_view(line).substr(eq + 1, kVersionChars);
    // A later matching line replaces an earlier one, readable or not; a
    // number a float cannot hold ("9e99") is as unreadable as any text.
    const double value = ParseLeadingNumber(text).value_or(0);
    published = std::fabs(value) <= FLT_MAX ? static_cast<float>(value) : 0.0f;
  }
  return published;
}

bool UpdateIsNewer(float running, float published) {
  return static_cast<double>(running) + 0.0005 < static_cast<double>(published);
}

std::string UpdateOfferText(float running, float published) {
  return "Another version of this software is available!  Current version: V" + FormatFixed(running, 3) +
         "  Latest version: V" + FormatFixed(published, 3) +
         "  , click YES to goto download website or NO to continue.";
}

void CheckForUpdate() {
  const std::string site = UpdateSiteUrl();
  if (!plat::httpGetToFile(site + "/wp-content/version.txt", "version.txt")) {
    return; // no network or no answer: silent, the day counts as checked
  }
  float published = 0.0f;
  std::vector<std::string> lines;
  if (ReadTextLines("version.txt", lines)) {
    published = PublishedVersionFromLines(lines, activeinstrument);
  }
  if (const int id = UpdateDownloadId(activeinstrument); id != 0) {
    // The download page is fetched but never read; its failure is ignored.
    plat::httpGetToFile(site + "/?smd_process_download=1&download_id=" + FormatInteger(id), "zversion.txt");
  }
  if (!UpdateIsNewer(ProgramVersion, published)) {
    return;
  }
  if (plat::messageBox("Info #0001", UpdateOfferText(ProgramVersion, published),
                       plat::MsgYesNo | plat::MsgIconInfo) == plat::ResultYes) {
    plat::openUrl(site + "/software");
  }
}
