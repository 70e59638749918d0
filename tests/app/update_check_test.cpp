// Reading the published version out of version.txt, and the offer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/resources/update_check.h"

// Each case runs the two steps of the check: pick the model's version out of the lines, then
// compare it with a fixed current version of 21.012. A result of 0 stands for no usable version
// and, being lower, is never offered.
TEST(UpdateCheck, PublishedVersionAndOffer) {
  struct Case {
    const char* name;
    std::string model;
    std::vector<std::string> lines;
    float published;
    bool offered;
  };
  // At most six characters after the first "=" are read, so "21.0125" gives 21.012 and a leading
  // blank costs the last digit. The last line naming the model decides even when it can't be read:
  // 21.500 followed by "abc" gives 0, not 21.5.
  const Case cases[] = {
      {"last matching line wins", "ORM310", {"ORM310=21.010", "JOT310=21.900", "ORM310=21.020"}, 21.020f, true},
      {"only another model's line", "JOT310", {"ORM310=21.020"}, 0.0f, false},
      {"fourth decimal is not read", "JOT310", {"JOT310=21.0125"}, 21.012f, false},
      {"equal version", "JOT310", {"JOT310=21.012"}, 21.012f, false},
      {"next version", "JOT310", {"JOT310=21.013"}, 21.013f, true},
      {"older version", "JOT310", {"JOT310=20.999"}, 20.999f, false},
      {"only the first '=' counts", "JOT310", {"JOT310=21.013=99"}, 21.013f, true},
      {"six characters include a blank", "JOT310", {"JOT310= 21.013"}, 21.01f, false},
      {"no '=': number at the line start", "JOT310", {"21.500 JOT310"}, 21.5f, true},
      {"no '=': text at the line start", "JOT310", {"JOT310 21.500"}, 0.0f, false},
      {"model matched in exact case only", "JOT310", {"jot310=21.500"}, 0.0f, false},
      {"model anywhere in the line", "ORM311B", {"Version of ORM311B=21.100"}, 21.1f, true},
      {"an unreadable later line resets", "JOT310", {"JOT310=21.500", "JOT310=abc"}, 0.0f, false},
      {"not a number", "JOT310", {"JOT310=NaN"}, 0.0f, false},
      {"beyond a float", "JOT310", {"JOT310=21.500", "JOT310=9e99"}, 0.0f, false},
      {"beyond a float without '='", "JOT310", {std::string(60, '9') + " JOT310"}, 0.0f, false},
      {"infinity word", "JOT310", {"JOT310=+Infinity"}, 0.0f, false},
      {"empty file", "JOT310", {}, 0.0f, false},
      {"error page",
       "JOT310",
       {"<html><head><title>404 Not Found</title></head>", "<body>Not Found</body></html>"},
       0.0f,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float published = PublishedVersionFromLines(c.lines, c.model);
    // The tolerant comparison absorbs float rounding, while the offer below still depends on a
    // strict "newer": 21.012 against itself gives none, 21.013 does.
    EXPECT_FLOAT_EQ(published, c.published);
    EXPECT_EQ(UpdateIsNewer(21.012f, published), c.offered);
  }
}

// Versions are shown with three decimals, so 21.02 appears as V21.020.
TEST(UpdateCheck, OfferTextAndDownloadPages) {
  EXPECT_EQ(UpdateOfferText(21.012f, 21.02f),
            "Another version of this software is available!  Current version: V21.012  Latest version: V21.020"
            "  , click YES to goto download website or NO to continue.");
  // The last pair covers a model without a download page, which yields 0.
  const std::pair<const char*, int> ids[] = {{"ORM310", 7451}, {"ORM311B", 7454}, {"ORM420", 7457},
                                             {"ORM460", 7455}, {"WEL310", 7458},  {"DRX725", 7459},
                                             {"JOT310", 7460}, {"HUV72Z", 7461},  {"XYZ", 0}};
  for (const auto& [model, id] : ids) {
    EXPECT_EQ(UpdateDownloadId(model), id) << model;
  }
}

// The variable belongs to the whole process, so it is removed again before the built-in address is
// read; left set, it would also reach later tests.
TEST(UpdateCheck, SiteComesFromTheEnvironmentWithoutTrailingSlash) {
  setenv("VELK_UPDATE_URL", "http://127.0.0.1:8080/", 1);
  EXPECT_EQ(UpdateSiteUrl(), "http://127.0.0.1:8080");
  unsetenv("VELK_UPDATE_URL");
  const std::string fallback = UpdateSiteUrl();
  // A search from the end limited to position 0 can only match at the start, which makes this a
  // prefix check.
  EXPECT_EQ(fallback.rfind("http://", 0), 0u);
  EXPECT_NE(fallback.back(), '/');
}
