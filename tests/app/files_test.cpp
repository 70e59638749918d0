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
#include "support/immutable_file.h"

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

// A replacement that keeps a backup changes both files or neither, and
// leaves no temporary file: the backup rename comes last, and where it
// fails the file it replaced is renamed back.
TEST_F(AtomicWrite, AReplacementKeepingABackupChangesBothOrNeither) {
  struct Case {
    const char* what;
    plat::FileWriteFault fault;
    const char* faultOn;
    plat::Replaced result;
  } cases[] = {
      {"written", plat::FileWriteFault::None, "", plat::Replaced::Done},
      {"the file cannot be replaced", plat::FileWriteFault::Rename, "cal.txt", plat::Replaced::FileFailed},
      {"the file cannot be written", plat::FileWriteFault::Write, "cal.txt", plat::Replaced::FileFailed},
      {"the backup cannot be replaced", plat::FileWriteFault::Rename, "cal.txt.bak", plat::Replaced::BackupFailed},
      {"the backup cannot be made", plat::FileWriteFault::Create, "cal.txt.bak", plat::Replaced::BackupFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velk_test::writeFile("cal.txt", "current");
    velk_test::writeFile("cal.txt.bak", "older");
    struct stat before {};
    ASSERT_EQ(::stat("cal.txt", &before), 0);
    plat::setFileWriteFaultForTest(c.fault, c.faultOn);
    plat::WriteFailure met;
    EXPECT_EQ(plat::replaceKeepingBackup("cal.txt", "new", "cal.txt.bak", &met), c.result);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    const bool done = c.result == plat::Replaced::Done;
    EXPECT_EQ(velk_test::readFile("cal.txt"), done ? "new" : "current");
    EXPECT_EQ(velk_test::readFile("cal.txt.bak"), done ? "current" : "older");
    EXPECT_EQ(folder(), (std::set<std::string>{"cal.txt", "cal.txt.bak"}));
    EXPECT_EQ(met.error != 0, !done);
    EXPECT_TRUE(met.leftAt.empty());
    struct stat after {};
    ASSERT_EQ(::stat(done ? "cal.txt.bak" : "cal.txt", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself, kept or put back";
  }
  // No file to keep: the backup stays as it was.
  fs::remove("cal.txt");
  EXPECT_EQ(plat::replaceKeepingBackup("cal.txt", "first", "cal.txt.bak"), plat::Replaced::Done);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "first");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "older");
}

// A file reached through a link into another folder: the backup is kept
// beside its own name, and a backup that cannot be written puts the file
// back through the link.
TEST_F(AtomicWrite, AReplacementThroughALinkKeepsTheBackupBesideItsName) {
  fs::create_directory("real");
  velk_test::writeFile("real/cal.txt", "current");
  fs::create_symlink("real/cal.txt", "cal.txt");
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "cal.txt.bak");
  EXPECT_EQ(plat::replaceKeepingBackup("cal.txt", "new", "cal.txt.bak"), plat::Replaced::BackupFailed);
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(velk_test::readFile("real/cal.txt"), "current");
  EXPECT_EQ(folder("real"), (std::set<std::string>{"cal.txt"}));
  EXPECT_EQ(plat::replaceKeepingBackup("cal.txt", "new", "cal.txt.bak"), plat::Replaced::Done);
  EXPECT_TRUE(fs::is_symlink("cal.txt"));
  EXPECT_EQ(velk_test::readFile("real/cal.txt"), "new");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "current");
  EXPECT_EQ(folder(), (std::set<std::string>{"cal.txt", "cal.txt.bak", "real"}));
  EXPECT_EQ(folder("real"), (std::set<std::string>{"cal.txt"}));
}

// An immutable file passes every check a trial could make (its folder takes
// new files, it is no folder) yet cannot be replaced: the write fails and
// neither the file nor its backup changes.  What it met stands until the
// file changes.
TEST_F(AtomicWrite, AnImmutableFileAndItsBackupStayAsTheyWere) {
  velk_test::writeFile("cal.txt", "current");
  velk_test::writeFile("cal.txt.bak", "older");
  velk_test::ImmutableFile immutable("cal.txt");
  if (!immutable.made()) GTEST_SKIP() << "files cannot be made immutable here";
  plat::WriteFailure met;
  EXPECT_EQ(plat::replaceKeepingBackup("cal.txt", "new", "cal.txt.bak", &met), plat::Replaced::FileFailed);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "current");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "older");
  EXPECT_EQ(folder(), (std::set<std::string>{"cal.txt", "cal.txt.bak"}));
  EXPECT_FALSE(met.simulated);
  const plat::WriteObstacle obstacle(met);
  EXPECT_TRUE(obstacle.stands());
  velk_test::writeFile("other.txt", "the folder changes");
  EXPECT_TRUE(obstacle.stands()) << "another file in the folder changes nothing";
  immutable.release();
  EXPECT_FALSE(obstacle.stands());
  EXPECT_EQ(plat::replaceKeepingBackup("cal.txt", "new", "cal.txt.bak"), plat::Replaced::Done);
}

// An obstacle the test seam made stands while the seam is set as it was.
TEST_F(AtomicWrite, AnObstacleOfTheSeamStandsWhileTheSeamStays) {
  velk_test::writeFile("cal.txt", "current");
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "cal.txt");
  plat::WriteFailure met;
  EXPECT_EQ(plat::replaceKeepingBackup("cal.txt", "new", "", &met), plat::Replaced::FileFailed);
  EXPECT_TRUE(met.simulated);
  const plat::WriteObstacle obstacle(met);
  velk_test::writeFile("cal.txt", "changed by hand");
  EXPECT_TRUE(obstacle.stands());
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_FALSE(obstacle.stands());
  EXPECT_FALSE(plat::WriteObstacle().stands()) << "no failure, nothing stands";
}

// A kept file is put back by a rename: as it was, or absent where it was.
TEST_F(AtomicWrite, AKeptFileIsPutBackByARename) {
  velk_test::writeFile("marker", "before");
  {
    plat::KeptFile kept("marker");
    ASSERT_TRUE(kept.kept());
    ASSERT_TRUE(WriteFileAtomic("marker", "after"));
    EXPECT_TRUE(kept.restore());
  }
  EXPECT_EQ(velk_test::readFile("marker"), "before");
  {
    plat::KeptFile kept("marker");
    ASSERT_TRUE(WriteFileAtomic("marker", "after"));
  } // not put back: the change stays
  EXPECT_EQ(velk_test::readFile("marker"), "after");
  {
    plat::KeptFile absent("new-marker");
    ASSERT_TRUE(absent.kept());
    ASSERT_TRUE(WriteFileAtomic("new-marker", "x"));
    EXPECT_TRUE(absent.restore());
  }
  EXPECT_FALSE(fs::exists("new-marker"));
  EXPECT_EQ(folder(), (std::set<std::string>{"marker"}));
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create, "marker");
  EXPECT_FALSE(plat::KeptFile("marker").kept());
}

} // namespace
