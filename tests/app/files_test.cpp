// WriteFileAtomic: a file is replaced whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/resources/files.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Every name in the folder, to show that nothing was left behind.
std::set<std::string> folder(const std::string& dir = ".") {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class AtomicWrite : public testing::Test {
protected:
  void SetUp() override {
    plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  }
  void TearDown() override {
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    plat::setDialogHook({});
  }
};

TEST_F(AtomicWrite, ReplacesTheWholeFileKeepingItsPermissions) {
  velk_test::writeFile("cal.txt", std::string(5000, 'x'));
  ::chmod("cal.txt", 0600);
  ASSERT_TRUE(WriteFileAtomic("cal.txt", "new\r\n"));
  EXPECT_EQ(velk_test::readFile("cal.txt"), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat("cal.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new file, an empty one, and one in a folder named as a stored path.
  fs::create_directory("plans");
  EXPECT_TRUE(WriteFileAtomic("empty.txt", ""));
  EXPECT_TRUE(fs::exists("empty.txt"));
  EXPECT_TRUE(WriteFileAtomic("plans\\demo.qtp", std::string("a\0b", 3)));
  EXPECT_EQ(velk_test::readFile("plans/demo.qtp"), std::string("a\0b", 3));
  EXPECT_EQ(folder(), (std::set<std::string>{"cal.txt", "empty.txt", "plans"}));
  EXPECT_EQ(folder("plans"), (std::set<std::string>{"demo.qtp"}));
}

TEST_F(AtomicWrite, AFileReachedThroughALinkIsWrittenThroughIt) {
  fs::create_directory("real");
  velk_test::writeFile("real/settings.txt", "old");
  fs::create_symlink("real/settings.txt", "settings.txt");
  ASSERT_TRUE(WriteFileAtomic("settings.txt", "new"));
  EXPECT_TRUE(fs::is_symlink("settings.txt"));
  EXPECT_EQ(velk_test::readFile("real/settings.txt"), "new");
}

TEST_F(AtomicWrite, EveryFailureLeavesTheOldFileAndNoTemporaryFile) {
  const plat::FileWriteFault faults[] = {plat::FileWriteFault::Create, plat::FileWriteFault::Write,
                                         plat::FileWriteFault::Sync, plat::FileWriteFault::Rename};
  for (plat::FileWriteFault fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    velk_test::writeFile("data.csv", "old contents\r\n");
    velk_test::writeFile("log.txt", "");
    plat::setFileWriteFaultForTest(fault);
    EXPECT_FALSE(WriteFileAtomic("data.csv", "much newer and longer contents\r\n"));
    EXPECT_FALSE(WriteFileAtomic("fresh.csv", "never written"));
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(velk_test::readFile("data.csv"), "old contents\r\n");
    EXPECT_EQ(folder(), (std::set<std::string>{"data.csv", "log.txt"}));
    // The cause is logged, one line a failure.
    const std::string log = velk_test::readFile("log.txt");
    EXPECT_NE(log.find("Cannot write 'data.csv': "), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot write 'fresh.csv': "), std::string::npos) << log;
  }
  // Real failures take the same path: a missing folder, a folder in the way.
  EXPECT_FALSE(WriteFileAtomic("no-such-folder/x.txt", "x"));
  fs::create_directory("taken");
  EXPECT_FALSE(WriteFileAtomic("taken", "x"));
  EXPECT_TRUE(fs::is_directory("taken"));
  EXPECT_EQ(folder(), (std::set<std::string>{"data.csv", "log.txt", "taken"}));
}

TEST_F(AtomicWrite, AFileWrittenInPiecesIsAbandonedWithoutCommit) {
  velk_test::writeFile("export.csv", "old");
  {
    plat::AtomicFile file("export.csv");
    ASSERT_TRUE(file.write("part one,"));
    ASSERT_TRUE(file.write("part two"));
    EXPECT_EQ(velk_test::readFile("export.csv"), "old") << "nothing shows before the commit";
  } // dropped: abandoned
  EXPECT_EQ(velk_test::readFile("export.csv"), "old");
  EXPECT_EQ(folder(), (std::set<std::string>{"export.csv"}));
  plat::AtomicFile file("export.csv");
  ASSERT_TRUE(file.write("part one,"));
  ASSERT_TRUE(file.write("part two"));
  ASSERT_TRUE(file.commit());
  EXPECT_FALSE(file.commit()) << "once only";
  EXPECT_EQ(velk_test::readFile("export.csv"), "part one,part two");
}

// A trial says whether a write would succeed now, and changes nothing
// either way: a folder in the target's place, or any fault of the seam,
// says no.
TEST_F(AtomicWrite, ATrialTellsWhetherAWriteWouldSucceedAndWritesNothing) {
  velk_test::writeFile("cal.txt", "old");
  fs::create_directory("folder.txt");
  const std::set<std::string> before = folder();
  const auto trial = [](const std::string& name) {
    plat::AtomicFile f(name);
    f.write("new");
    return f.trial();
  };
  EXPECT_TRUE(trial("cal.txt"));
  EXPECT_TRUE(trial("absent.txt"));
  EXPECT_FALSE(trial("folder.txt"));
  for (const auto fault : {plat::FileWriteFault::Create, plat::FileWriteFault::Write, plat::FileWriteFault::Sync,
                           plat::FileWriteFault::Rename}) {
    plat::setFileWriteFaultForTest(fault, "cal.txt");
    EXPECT_FALSE(trial("cal.txt")) << static_cast<int>(fault);
    EXPECT_TRUE(trial("other.txt")) << static_cast<int>(fault);
  }
  EXPECT_EQ(velk_test::readFile("cal.txt"), "old");
  EXPECT_EQ(folder(), before);
}

} // namespace
