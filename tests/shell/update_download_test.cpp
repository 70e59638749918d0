// The update check against a loopback web site: both files, the User-Agent,
// redirects, the offer and the browser, and the silent failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "main/main.h"
#include "app/resources/update_check.h"
#include "app/settings/settings.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/platform.h"
#include "sim/http_server.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps each "\r\n" as two bytes, so contents compare exactly with what the site sent.
// A file that cannot be opened gives an empty string and no error, which is why the tests check a
// file's absence with fs::exists instead.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Points the check at a site, answers its box, and records what it asked.
class UpdateCheckTest : public testing::Test {
protected:
  void SetUp() override {
    activeinstrument = "JOT310";
    // The hook reads `answer` when a box opens, not when it is installed, so a test may change the
    // answer after SetUp. It captures `this`, so TearDown has to remove it before the fixture goes
    // away.
    plat::setDialogHook([this](const plat::DialogRequest& req) {
      boxes.push_back(req);
      plat::DialogAnswer a;
      a.result = answer;
      return a;
    });
    plat::setOpenUrlHook([this](const std::string& url) { opened.push_back(url); });
  }
  // Hooks, time-outs, the test clock and the environment variable all outlive one test. They are
  // undone here rather than at the end of each test because a failed ASSERT leaves the test body
  // early.
  void TearDown() override {
    plat::setDialogHook({});
    plat::setOpenUrlHook({});
    plat::setHttpTimeoutsForTest(0, 0);
    plat::setLocalTimeForTest({});
    unsetenv("VELK_UPDATE_URL");
  }
  // The last argument makes setenv replace a value already there; the test that loops over two
  // sites needs that for its second one.
  void UseSite(const std::string& url) { setenv("VELK_UPDATE_URL", url.c_str(), 1); }

  std::vector<plat::DialogRequest> boxes;
  std::vector<std::string> opened;
  int answer = plat::ResultYes;
};

const char* const kVersionTarget = "/wp-content/version.txt";
// The page asked for while the active instrument is JOT310, which SetUp selects.
const char* const kJotPageTarget = "/?smd_process_download=1&download_id=7460";

} // namespace

TEST_F(UpdateCheckTest, NewerVersionFetchesBothFilesAndOffersTheSoftwarePage) {
  velk_sim::HttpServer site;
  ASSERT_TRUE(site.ok());
  // The ORM310 line carries the highest number but belongs to another instrument and must not be
  // offered. JOT310 stands twice, and the offer expected below names 21.013, not 21.010.
  const std::string versions = "ORM310=21.900\r\nJOT310=21.010\r\nJOT310=21.013\r\n";
  site.route(kVersionTarget, {200, versions, ""});
  site.route(kJotPageTarget, {200, "<html>download page</html>", ""});
  // The slash at the end must not be doubled: the targets and the browser address expected below
  // have a single slash after the host. The other tests give the address without it.
  UseSite(site.url() + "/");

  CheckForUpdate();

  EXPECT_EQ(ReadFile("version.txt"), versions);
  EXPECT_EQ(ReadFile("zversion.txt"), "<html>download page</html>");
  const auto requests = site.requests();
  // An ASSERT, because the lines below index both requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, kVersionTarget);
  EXPECT_EQ(requests[1].target, kJotPageTarget);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.userAgent, "Mozilla/5.0 Gecko/41.0 Firefox/41.0");
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Info #0001");
  EXPECT_EQ(boxes[0].flags, plat::MsgYesNo | plat::MsgIconInfo);
  EXPECT_EQ(boxes[0].text, UpdateOfferText(21.012f, 21.013f));
  EXPECT_EQ(opened, std::vector<std::string>{site.url() + "/software"});
  // No partly loaded copy stays behind under the .download name after a success.
  EXPECT_FALSE(fs::exists("version.txt.download"));
}

TEST_F(UpdateCheckTest, AnswerNoOpensNothing) {
  velk_sim::HttpServer site;
  site.route(kVersionTarget, {200, "JOT310=22.000\r\n", ""});
  UseSite(site.url());
  answer = plat::ResultNo;
  CheckForUpdate();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheckTest, RedirectIsFollowedAndAnEqualVersionOffersNothing) {
  velk_sim::HttpServer site;
  // The third value is where the redirect points. The body "moved" must not end up in version.txt.
  site.route(kVersionTarget, {302, "moved", "/files/version-list.txt"});
  // 21.0125 lies just above the 21.012 in the first test's offer and must still count as not
  // newer, whereas 21.013 there does.
  site.route("/files/version-list.txt", {200, "JOT310=21.0125\r\n", ""});
  UseSite(site.url());

  CheckForUpdate();

  EXPECT_EQ(ReadFile("version.txt"), "JOT310=21.0125\r\n");
  EXPECT_TRUE(fs::exists("zversion.txt")); // the 404 page of the download page still counts
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheckTest, ErrorPageLandsInVersionTxtAndOffersNothing) {
  velk_sim::HttpServer site;
  // With no route set, the site answers both requests with its 404 page. That page is saved like
  // any other body, and it holds no JOT310 line to offer.
  UseSite(site.url());
  CheckForUpdate();
  EXPECT_NE(ReadFile("version.txt").find("404 Not Found"), std::string::npos);
  EXPECT_TRUE(fs::exists("zversion.txt"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(UpdateCheckTest, UnreachableOrSilentSiteLeavesNoFilesAndNoBox) {
  std::string downUrl;
  {
    velk_sim::HttpServer gone; // its port is closed once it is gone
    downUrl = gone.url();
  }
  velk_sim::HttpServer silent;
  silent.setSilent(true);
  // Short time-outs keep the silent site from holding up the test; they must be set before the
  // first check in the loop.
  plat::setHttpTimeoutsForTest(300, 600);
  for (const std::string& url : {downUrl, silent.url()}) {
    SCOPED_TRACE(url);
    // Written anew for each site, since the check removes it. 99.000 would bring up an offer if
    // the old copy were still read after a failed download. The temporary stream closes at the end
    // of the statement, so the file is complete before the check starts.
    std::ofstream("version.txt") << "JOT310=99.000\r\n"; // yesterday's copy
    UseSite(url);
    CheckForUpdate();
    EXPECT_FALSE(fs::exists("version.txt"));
    EXPECT_FALSE(fs::exists("version.txt.download"));
    EXPECT_FALSE(fs::exists("zversion.txt"));
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(UpdateCheckTest, StartUpStoresTodayBeforeTheCheckAsksTheSite) {
  velk_sim::HttpServer site;
  std::string settingsWhenAsked;
  // Takes a copy of settings.txt at the moment version.txt is asked for. Reading the file after
  // DailyUpdateCheck returned would show the date but not that it was stored before the request.
  site.onRequest([&](const velk_sim::HttpRequest& r) {
    if (r.target == kVersionTarget) settingsWhenAsked = ReadFile("settings.txt");
  });
  site.route(kVersionTarget, {200, "JOT310=21.012\r\n", ""});
  UseSite(site.url());
  plat::setLocalTimeForTest([] {
    plat::LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 5;
    return t;
  });
  // With an empty seam the daily check reaches the real download, which the request counts below
  // rely on.
  SetCheckForUpdateSeam({});
  std::ofstream("settings.txt", std::ios::binary) << "CheckWebsiteForUpdate=1\r\nDateOfLastUpdateCheck=1/1/2021\r\n";
  // Nothing here loads settings.txt, so the variables are set by hand to match the file.
  CheckWebsiteForUpdate = 1;
  DateOfLastUpdateCheck = "1/1/2021";

  DailyUpdateCheck();

  // The date is written day first with leading zeros: day 5, month 3 of 2026 becomes 05/03/2026.
  EXPECT_NE(settingsWhenAsked.find("DateOfLastUpdateCheck=05/03/2026\r\n"), std::string::npos);
  // One check makes two requests, version.txt and the download page. The count must still be two
  // after the second call below.
  EXPECT_EQ(site.requests().size(), 2u);
  EXPECT_EQ(DateOfLastUpdateCheck, "05/03/2026");
  // The same day again: no second check.
  DailyUpdateCheck();
  EXPECT_EQ(site.requests().size(), 2u);
  plat::setLocalTimeForTest({});
}
