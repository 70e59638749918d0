// The Support box names the maker's web site (the update check's default
// host) and a support address at that host.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/about.h"
#include "app/maker.h"
#include "platform/platform.h"

TEST(SupportBox, NamesTheSiteAndASupportAddressThere) {
  std::vector<plat::DialogRequest> shown;
  plat::setDialogHook([&](const plat::DialogRequest& d) {
    shown.push_back(d);
    return plat::DialogAnswer{};
  });
  ShowSupportBox();
  plat::setDialogHook({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Support");
  EXPECT_TRUE(shown[0].flags & plat::MsgIconInfo);
  EXPECT_EQ(shown[0].text,
            "Vantorix support: web site www.velk-instruments.example, e-mail support@velk-instruments.example "
            "(please quote the model and the VELK version).");
  EXPECT_EQ(shown[0].text.find('\n'), std::string::npos);

  // Any default a build gives: the host alone, the address at its domain.
  static_assert(SiteHost("https://www.maker.example:8080/updates/") == "www.maker.example");
  static_assert(SiteHost("maker.example") == "maker.example");
  static_assert(std::string_view(SupportAddressFor("http://www.maker.example/x").data()) == "support@maker.example");
}
