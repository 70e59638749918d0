// Graphics, sounds and fonts loaded from the run-time tree in data/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/app.h"
#include "app/resources/graphics.h"
#include "platform/platform.h"
#include "support/test_dir.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// Loads pictures, sounds and fonts by number from the working directory, then asks the platform
// layer which numbers exist and at what size. Each test copies in just the data subfolders it
// needs, so a folder left out is itself the case under test. Images are kept by number beyond a
// single test, so SetUp frees 2166 to 2301 to keep earlier loads from hiding a failure. Dialogs
// are recorded, which lets a test tell a reported problem from a silent one.
class Graphics : public testing::Test {
 protected:
  std::vector<plat::DialogRequest> dialogs;
  void SetUp() override {
    plat::initGui();
    for (int n = 2166; n <= 2301; ++n) plat::freeImage(n);
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      dialogs.push_back(r);
      return plat::DialogAnswer{};
    });
  }
  void TearDown() override { plat::setDialogHook(nullptr); }
  static void CopyData(const char* sub) {
    fs::copy(velk_test::sourceDir() / "data" / sub, sub, fs::copy_options::recursive);
  }
};

TEST_F(Graphics, TheDataTreeLoadsEveryNumberAtTheSizeItsNameGives) {
  CopyData("settings");
  CopyData("graphics");
  LoadGraphics();
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(GraphicsSchemeFolder, "graphics/scheme1/");
  // 2254 is a gap in the numbering and must stay without an image.
  for (int n = 2166; n <= 2283; ++n) EXPECT_EQ(plat::isImage(n), n != 2254) << n;
  EXPECT_TRUE(plat::isImage(2301));
  const std::regex size("_(\\d+)x(\\d+)");
  for (const GraphicsFile& g : kGraphicsFiles) {
    std::cmatch m;
    // A name containing "_32x16" must give an image 32 wide and 16 high; names without such a part
    // are not measured.
    if (std::regex_search(g.file, m, size)) {
      EXPECT_EQ(plat::imageWidth(g.number), std::stoi(m[1])) << g.file;
      EXPECT_EQ(plat::imageHeight(g.number), std::stoi(m[2])) << g.file;
    }
  }
  EXPECT_EQ(plat::imageWidth(2282), 23); // tick_green
  EXPECT_EQ(plat::imageDepth(2263), 32); // slide switches keep their transparency
}

TEST_F(Graphics, MissingColoursFileGivesError3AndTheDefaultScheme) {
  CopyData("graphics");
  LoadGraphics();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Error #0003");
  EXPECT_EQ(dialogs[0].text, "settings/colours.txt Not found, using Default colour scheme");
  EXPECT_NE(velk_test::readFile("log.txt").find("Error #0003 settings/colours.txt Not found, using Default colour scheme"),
            std::string::npos);
  EXPECT_TRUE(plat::isImage(2166));
  EXPECT_TRUE(plat::isImage(2213));
}

TEST_F(Graphics, ColoursFileFirstLineOnly) {
  CopyData("graphics");
  fs::create_directories("settings");
  // Binary mode keeps the CR LF as written, so the loader has to strip the CR from the folder name
  // itself.
  std::ofstream("settings/colours.txt", std::ios::binary) << "graphics/scheme1/\r\nsomething else\r\n";
  LoadGraphics();
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(plat::isImage(2212));

  // An empty first line: the scheme pictures are looked for under bare names.
  std::ofstream("settings/colours.txt", std::ios::binary) << "\r\ngraphics/scheme1/\r\n";
  // Just one scheme picture is put under its bare name, so 2166 is found and 2167 is not.
  fs::copy_file("graphics/scheme1/Aenable.png", "Aenable.png");
  LoadGraphics();
  EXPECT_TRUE(plat::isImage(2166));
  // The first load had filled this number, so its absence also shows that a failed load leaves no
  // old picture behind.
  EXPECT_FALSE(plat::isImage(2167));
  // This picture still loads because its path does not depend on the scheme folder.
  EXPECT_TRUE(plat::isImage(2213));
}

TEST_F(Graphics, NoGraphicsFolderIsSilent) {
  // The colours file is present, so no Error #0003 can come up and the missing pictures are tested
  // alone.
  CopyData("settings");
  LoadGraphics();
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(plat::isImage(2213));
  EXPECT_FALSE(plat::isImage(2301));
  EXPECT_FALSE(fs::exists("log.txt"));
}

TEST_F(Graphics, SoundsLoadOnlyWithASoundSystem) {
  CopyData("sounds");
  // The sound files are there, so the flag alone makes LoadSounds refuse.
  SoundAvailable = 0;
  LoadSounds();
  LoadSounds();
  const std::string line =
      "ALLSoundStatus=#False, cannot load sounds - could be missing files OR no/bad sound system on WIN/PC\r\n";
  std::string log = velk_test::readFile("log.txt");
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(line, first + 1), std::string::npos); // once per call
  EXPECT_FALSE(plat::isSound(2302));

  StartSoundSystem(); // the dummy driver in tests
  // A machine where even the dummy driver fails to start skips this part and does not fail the
  // test.
  if (SoundAvailable == 1) {
    LoadSounds();
    for (const SoundFile& s : kSoundFiles) EXPECT_TRUE(plat::isSound(s.number)) << s.path;
    PlaySoundNumber(2304);
  }
  // The flag is global, so it is put back to 0 for the tests that follow.
  SoundAvailable = 0;
}

TEST_F(Graphics, FontTable) {
  for (const FontSpec& f : kFontTable) {
    LoadTableFont(f.number);
    EXPECT_TRUE(plat::isFont(f.number)) << f.number;
  }
  EXPECT_GT(plat::fontTextHeight(2384), plat::fontTextHeight(2383)); // 34 pt over 8 pt
  // A number that is not in the table loads nothing.
  LoadTableFont(2391);
  EXPECT_FALSE(plat::isFont(2391));
}

} // namespace
