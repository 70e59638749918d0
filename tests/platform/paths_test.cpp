// Stored paths with backslashes and Windows letter case open on Linux.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"

namespace {

TEST(NativePath, BackslashesAndLetterCase) {
  std::filesystem::create_directories("testplans/Boards");
  std::ofstream("testplans/Demo1.qtp") << "x";
  std::ofstream("testplans/Boards/Pic.PNG") << "x";

  struct Case {
    const char* stored;
    const char* expected;
  } cases[] = {
      {"testplans\\Demo1.qtp", "testplans/Demo1.qtp"},          // exact
      {"testplans\\demo1.qtp", "testplans/Demo1.qtp"},          // file case
      {"TESTPLANS\\boards\\pic.png", "testplans/Boards/Pic.PNG"}, // every component
      {"testplans\\missing\\pic.png", "testplans/missing/pic.png"}, // rest kept as stored
      {"testplans\\new.qtp", "testplans/new.qtp"},              // a file to be made
      {"./testplans/demo1.qtp", "./testplans/Demo1.qtp"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::nativePath(c.stored), c.expected) << c.stored;
  }
  const std::string abs = std::filesystem::current_path().string() + "/TestPlans/demo1.QTP";
  EXPECT_EQ(plat::nativePath(abs), std::filesystem::current_path().string() + "/testplans/Demo1.qtp");
}

} // namespace
