// The calibration mirror rule and the verified EEPROM store: a copy from the
// instrument never replaces a good local calibration with a worse one, and
// a store into the instrument is settled by what the instrument holds.
#include "link_fixture.h"

#include <sys/stat.h>

#include <filesystem>

#include "app/app.h"
#include "app/messages/messages.h"
#include "link/cal_mirror.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sim/pty.h"
#include "support/cal_marker_file.h"
#include "support/fifo_release.h"
#include "support/files.h"
#include "support/immutable_file.h"

namespace {

using link_test::LinkTest;
using link_test::storeText;
using velk_test::calMarkerEntry;
using velk_test::writeCalMarker;
namespace sim = velk_sim::ftdisim;
namespace fs = std::filesystem;

constexpr const char* kSerialA = "USB serial number VXA";

CalCopyRule ruleFor(const std::string& file) {
  CalCopyRule r;
  r.fileName = file;
  return r;
}

class CalMirrorTest : public LinkTest {
protected:
  void SetUp() override {
    LinkTest::SetUp();
    activeinstrument = "WEL310";
  }
  bool anyMessageHas(const std::string& part) {
    for (const std::string& m : messages()) {
      if (m.find(part) != std::string::npos) return true;
    }
    return false;
  }
  CalTaken take(const std::string& copy, const CalCopyRule& rule = ruleFor("cal.txt")) {
    return CalMirror_Take(rule, copy);
  }
  // Answers every Yes/No box with `yesNo` (in turn; the last one from then
  // on), recording each question.
  void answer(std::vector<int> yesNo) {
    plat::setDialogHook([this, yesNo](const plat::DialogRequest& r) {
      std::lock_guard<std::mutex> lk(messagesMutex_);
      messages_.push_back(r.title + " " + r.text);
      plat::DialogAnswer a;
      if ((r.flags & plat::MsgYesNo) != 0) {
        questions_.push_back(r.title + " " + r.text);
        a.result = yesNo[std::min(questions_.size(), yesNo.size()) - 1];
      }
      return a;
    });
  }
  std::vector<std::string> questions_;
};

// A directory where the file should be: it exists, but cannot be read as a
// file (a mode-000 file cannot stand in: the tests may run as root).
void makeUnreadable(const std::string& name) { fs::create_directory(name); }

std::string stateOf(const std::string& name) {
  return fs::exists(name) ? velk_test::readFile(name) : std::string("<none>");
}

TEST_F(CalMirrorTest, TheOrdinaryRule) {
  struct Case {
    const char* what;
    const char* local; // nullptr: no file
    const char* copy;
    CalCopyKind kind;
    CalMirrorOutcome outcome;
    CalLoadFrom inForce;
    const char* fileAfter; // nullptr: no file
    const char* bakAfter;  // nullptr: no backup
    const char* message;   // part of the one message shown, nullptr: none
  } cases[] = {
      {"first copy", nullptr, "A", CalCopyKind::Valid, CalMirrorOutcome::Created, CalLoadFrom::LocalFile, "A",
       nullptr, nullptr},
      {"an empty file is no calibration", "", "A", CalCopyKind::Valid, CalMirrorOutcome::Created,
       CalLoadFrom::LocalFile, "A", nullptr, nullptr},
      {"same", "A", "A", CalCopyKind::Valid, CalMirrorOutcome::Same, CalLoadFrom::LocalFile, "A", nullptr, nullptr},
      {"differs", "A", "B", CalCopyKind::Valid, CalMirrorOutcome::Replaced, CalLoadFrom::LocalFile, "B", "A",
       "Info #0075 WEL310's calibration differs from cal.txt"},
      {"blank, local kept", "A", "", CalCopyKind::Blank, CalMirrorOutcome::KeptLocal, CalLoadFrom::LocalFile, "A",
       nullptr, "WEL310 holds no calibration: cal.txt was kept"},
      {"invalid, local kept", "A", "garbage", CalCopyKind::Invalid, CalMirrorOutcome::KeptLocal,
       CalLoadFrom::LocalFile, "A", nullptr, "not valid: cal.txt was kept"},
      {"blank, no local", nullptr, "", CalCopyKind::Blank, CalMirrorOutcome::NoCalibration, CalLoadFrom::Nothing,
       nullptr, nullptr, "readings are not calibrated"},
      {"blank, an empty file", "", "", CalCopyKind::Blank, CalMirrorOutcome::NoCalibration, CalLoadFrom::Nothing, "",
       nullptr, "and cal.txt holds none: readings are not calibrated"},
      {"placeholder replaced silently", "PLACE", "B", CalCopyKind::Valid, CalMirrorOutcome::Created,
       CalLoadFrom::LocalFile, "B", nullptr, nullptr},
  };
  CalCopyRule rule = ruleFor("cal.txt");
  rule.placeholder = "PLACE";
  CalCopyKind kind{};
  rule.check = [&kind](std::string_view) { return kind; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CalMirror_ForgetRun(); // a message is said once a run for an instrument and copy
    fs::remove("cal.txt");
    fs::remove("cal.txt.bak");
    if (c.local != nullptr) velk_test::writeFile("cal.txt", c.local);
    const size_t before = messages().size();
    kind = c.kind;
    const CalTaken t = take(c.copy, rule);
    EXPECT_EQ(t.outcome, c.outcome);
    EXPECT_EQ(t.inForce.from, c.inForce);
    EXPECT_EQ(stateOf("cal.txt"), c.fileAfter != nullptr ? c.fileAfter : "<none>");
    EXPECT_EQ(stateOf("cal.txt.bak"), c.bakAfter != nullptr ? c.bakAfter : "<none>");
    const auto shown = messages();
    ASSERT_EQ(shown.size() - before, c.message != nullptr ? 1u : 0u);
    if (c.message != nullptr) {
      EXPECT_NE(shown.back().find(c.message), std::string::npos) << shown.back();
    }
  }
}

// The file is bytes: what makes a copy "not text" is NUL or a control byte
// other than tab, CR and LF, never a byte above 0x7E.
TEST_F(CalMirrorTest, TextIsAnyByteButNulAndControls) {
  const struct {
    std::string copy;
    bool text;
  } cases[] = {
      {"VRMSgain=0.0001\r\n", true},
      {"a\tb\rc\nd", true},
      {"Technician=P. J\xf6rg\r\n", true},
      {"\x80\xff\xc3\xb6", true},
      {std::string("a\0b", 3), false},
      {"a\x01", false},
      {"a\x1b", false},
      {"a\x7f", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CalMirror_CopyIsText(c.copy), c.text) << c.copy;
  }
}

// An existing file that cannot be read is never written; the copy is used
// unsaved, and the message says so.
TEST_F(CalMirrorTest, UnreadableLocalFileIsNeverOverwritten) {
  makeUnreadable("cal.txt");
  std::string bytes;
  EXPECT_EQ(CalMirror_ReadLocal("cal.txt", bytes), CalLocalState::Unreadable);
  EXPECT_EQ(CalMirror_ReadLocal("absent.txt", bytes), CalLocalState::Missing);
  const CalTaken t = take("B");
  EXPECT_EQ(t.outcome, CalMirrorOutcome::LocalUnreadable);
  EXPECT_TRUE(fs::is_directory("cal.txt"));
  EXPECT_FALSE(fs::exists("cal.txt.bak"));
  EXPECT_EQ(t.inForce.from, CalLoadFrom::Unsaved);
  EXPECT_EQ(t.inForce.bytes, "B");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Error #0068 cal.txt cannot be read (Is a directory): it is left as it is, and the "
                           "calibration in WEL310 is used without being saved.");
}

// A file that cannot be written (or whose backup cannot be) is left as it
// is, and the instrument's own calibration is used unsaved: never the file
// it should have replaced.
TEST_F(CalMirrorTest, AFileThatCannotBeWrittenLeavesTheCopyInForce) {
  for (const auto fault : {plat::FileWriteFault::Create, plat::FileWriteFault::Rename}) {
    velk_test::writeFile("cal.txt", "good");
    plat::setFileWriteFaultForTest(fault);
    const CalTaken t = take("other");
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(t.outcome, CalMirrorOutcome::WriteFailed);
    EXPECT_EQ(t.inForce.from, CalLoadFrom::Unsaved);
    EXPECT_EQ(t.inForce.bytes, "other");
    EXPECT_EQ(velk_test::readFile("cal.txt"), "good");
    EXPECT_NE(messages().back().find("used without being saved"), std::string::npos) << messages().back();
  }
}

// A file that already loads the copy's calibration (written in another
// form: a text editor's save drops the padding) but cannot be rewritten
// with the copy's bytes is what is in force, and it is the instrument's
// own: nothing is said, the failed rewrite is logged.  The same for a store
// that did not complete, whose calibration the file already loads.
TEST_F(CalMirrorTest, AFileThatLoadsTheCopyIsInForceWhenItCannotBeRewritten) {
  CalCopyRule rule = ruleFor("cal.txt");
  rule.loadsSame = [](std::string_view a, std::string_view b) { return a.substr(0, a.find('|')) == b.substr(0, b.find('|')); };
  for (const auto fault : {plat::FileWriteFault::Create, plat::FileWriteFault::Rename}) {
    SCOPED_TRACE(static_cast<int>(fault));
    CalMirror_ForgetRun();
    fs::remove(CalMirror_MarkerName("cal.txt"));
    velk_test::writeFile("cal.txt", "A|as edited");
    plat::setFileWriteFaultForTest(fault);
    const CalTaken t = take("A|padded", rule);
    EXPECT_EQ(t.outcome, CalMirrorOutcome::Same);
    EXPECT_EQ(t.inForce.from, CalLoadFrom::LocalFile);
    EXPECT_TRUE(t.own);

    Link_SetInstrumentIdentity(kSerialA, true);
    writeCalMarker("cal.txt", kSerialA, "A|as stored");
    const CalTaken cut = take("mix", rule);
    EXPECT_EQ(cut.outcome, CalMirrorOutcome::CutStore);
    EXPECT_EQ(cut.inForce.from, CalLoadFrom::LocalFile);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(velk_test::readFile("cal.txt"), "A|as edited");
    EXPECT_FALSE(anyMessageHas("without being saved"));
    EXPECT_TRUE(anyMessageHas("Warning #0070")) << "the store that did not complete is still told";
    EXPECT_NE(velk_test::readFile("log.txt").find("could not be rewritten; it is used as it is"), std::string::npos);
    Link_SetInstrumentIdentity("", false);
  }
}

// A store starts only with its record: the marker's entry first, then the
// file.  Where the marker cannot be written, nothing is; where the file or
// its backup cannot be, the marker is put back as it was by a rename (the
// very file it was: no write that the disk refusing the file could refuse
// too).  Either way the caller is told which file it was.  A file that
// cannot be replaced while its folder takes new files (immutable) changes
// nothing either: its backup keeps the last other calibration.
TEST_F(CalMirrorTest, AStoreStartsOnlyWithItsRecord) {
  Link_SetInstrumentIdentity(kSerialA, false);
  CalCopyRule rule = ruleFor("cal.txt");
  const std::string marker = CalMirror_MarkerName("cal.txt");
  const std::string earlier = "VELK marker\r\n" + calMarkerEntry("JOT310 on COM2", "earlier store");
  const struct {
    const char* what;
    const char* faultOn; // nullptr: the file is made immutable
    bool markerBefore;
    const char* unwritable;
  } cases[] = {
      {"the marker, none before", "cal.txt.partial", false, "cal.txt.partial"},
      {"the marker, an entry before", "cal.txt.partial", true, "cal.txt.partial"},
      {"the file, none before", "cal.txt", false, "cal.txt"},
      {"the file, an entry before", "cal.txt", true, "cal.txt"},
      {"the backup, an entry before", "cal.txt.bak", true, "cal.txt.bak"},
      {"the file immutable, an entry before", nullptr, true, "cal.txt"},
  };
  const auto inode = [](const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(marker);
    if (c.markerBefore) velk_test::writeFile(marker, earlier);
    const auto markerInode = inode(marker);
    velk_test::writeFile("cal.txt", "old");
    velk_test::writeFile("cal.txt.bak", "older");
    velk_test::ImmutableFile immutable("cal.txt");
    if (c.faultOn == nullptr && !immutable.made()) continue; // files cannot be made immutable here
    if (c.faultOn != nullptr) {
      immutable.release();
      plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, c.faultOn);
    }
    std::string unwritable;
    EXPECT_FALSE(CalMirror_StoreStarting(rule, "new", "new", unwritable).has_value());
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    immutable.release();
    EXPECT_EQ(unwritable, c.unwritable);
    EXPECT_EQ(velk_test::readFile("cal.txt"), "old");
    EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "older") << "the last other calibration stays the backup";
    EXPECT_EQ(stateOf(marker), c.markerBefore ? earlier : "<none>");
    EXPECT_EQ(inode(marker), markerInode) << "put back by a rename";
  }
  std::string unwritable = "stale";
  const std::optional<CalStoreEntry> started = CalMirror_StoreStarting(rule, "new", "new", unwritable);
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(unwritable, "");
  EXPECT_EQ(velk_test::readFile("cal.txt"), "new");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "old");
  EXPECT_EQ(CalMirror_Stores("cal.txt").back(), *started);
}

// Beside a blank copy, the entry whose calibration the file holds is found
// by what the family loads, not by the file's bytes: a file holding the
// newer store in another form (re-saved by an editor) runs the unit on it
// with nothing asked, and is not rewritten.  The older entry is not offered
// over it, and both stay on record.
TEST_F(CalMirrorTest, ABlankCopyRunsOnAFileThatLoadsAnEntryInAnotherForm) {
  const std::string port = "JOT310 on COM1";
  CalCopyRule rule = ruleFor("cal.txt");
  rule.check = [](std::string_view copy) { return copy.empty() ? CalCopyKind::Blank : CalCopyKind::Valid; };
  rule.loadsSame = [](std::string_view a, std::string_view b) { return a.substr(0, a.find('|')) == b.substr(0, b.find('|')); };
  answer({plat::ResultYes});
  velk_test::writeFile("cal.txt", "S2|re-saved");
  velk_test::writeFile(CalMirror_MarkerName("cal.txt"), "VELK marker\r\n" +
                                                            calMarkerEntry(port, "S1|stored", "14-Dec-2026 09:00:00") +
                                                            calMarkerEntry(port, "S2|stored", "14-Dec-2026 11:00:00"));
  Link_SetInstrumentIdentity(port, false);
  const CalTaken t = take("", rule);
  EXPECT_EQ(t.outcome, CalMirrorOutcome::KeptLocal);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(velk_test::readFile("cal.txt"), "S2|re-saved");
  EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 2u);
}

// The one write of a calibration file: a file holding another calibration
// is kept as .bak and the replacement logged; an empty file, the
// placeholder or the same calibration in another form never replaces a
// backup.  An unreadable file, a failed backup or a failed write change
// nothing and tell nothing (the caller says what that means).
TEST_F(CalMirrorTest, WriteKeepingBackupKeepsAnyDifferingCalibration) {
  CalCopyRule rule = ruleFor("cal.txt");
  rule.placeholder = "PLACE";
  rule.loadsSame = [](std::string_view a, std::string_view b) { return a.substr(0, 1) == b.substr(0, 1); };
  velk_test::writeFile("cal.txt", "");
  EXPECT_TRUE(CalMirror_WriteKeepingBackup(rule, "A"));
  EXPECT_FALSE(fs::exists("cal.txt.bak"));
  EXPECT_TRUE(CalMirror_WriteKeepingBackup(rule, "A"));
  EXPECT_FALSE(fs::exists("cal.txt.bak"));
  EXPECT_TRUE(CalMirror_WriteKeepingBackup(rule, "B"));
  EXPECT_EQ(velk_test::readFile("cal.txt"), "B");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "A");
  EXPECT_TRUE(CalMirror_WriteKeepingBackup(rule, "B in another form"));
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "A") << "the same calibration";
  for (const char* noCalibration : {"PLACE", ""}) {
    velk_test::writeFile("cal.txt", noCalibration);
    EXPECT_TRUE(CalMirror_WriteKeepingBackup(rule, "C"));
    EXPECT_EQ(velk_test::readFile("cal.txt"), "C");
    EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "A") << noCalibration;
  }

  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
  EXPECT_FALSE(CalMirror_WriteKeepingBackup(rule, "D"));
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "C");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "A");
  makeUnreadable("other.txt");
  EXPECT_FALSE(CalMirror_WriteKeepingBackup(ruleFor("other.txt"), "C"));
  EXPECT_TRUE(fs::is_directory("other.txt"));
  EXPECT_TRUE(messages().empty());
}

// Unplugged part-way through a store: the instrument holds a mix of old and
// new words.  The store says so, and the next copy-out keeps the file, which
// holds what was being stored, until a store verifies.
TEST_F(CalMirrorTest, InterruptedStoreIsRememberedAndNeverCopiedBack) {
  openUsb();
  sim::setUserArea("Calibration date=old\r\nVrmsGain=1.0\r\n");
  const std::string good = "Calibration date=new\r\nVrmsGain=1.05\r\n";
  sim::setEepromHook([](int offset, bool write) {
    if (write && offset == 140) sim::setUnplugged(true);
  });
  EXPECT_EQ(storeText("WEL_cal.txt", good), EepromSave::Failed);
  sim::setEepromHook(nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("WEL310: storing WEL_cal.txt in the instrument failed at word 140"),
            std::string::npos)
      << messages()[0];
  ASSERT_EQ(CalMirror_Stores("WEL_cal.txt").size(), 1u);
  EXPECT_EQ(CalMirror_Stores("WEL_cal.txt")[0].stored, good);

  // Re-plugged: the next connection reads the mix and must not take it.
  Link_CloseUsb();
  sim::setUnplugged(false);
  openUsb();
  EXPECT_TRUE(link_test::fileInForce(Link_SaveEepromFile("WEL_cal.txt")));
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), good);
  EXPECT_FALSE(fs::exists("WEL_cal.txt.bak"));
  EXPECT_TRUE(anyMessageHas("Warning #0070 WEL310: the calibration store begun "));

  // A store that verifies clears the marker; copies follow the instrument again.
  EXPECT_EQ(storeText("WEL_cal.txt", good), EepromSave::Stored);
  EXPECT_TRUE(CalMirror_Stores("WEL_cal.txt").empty());
  EXPECT_EQ(Link_SaveEepromFile("WEL_cal.txt").outcome, CalMirrorOutcome::Same);
}

// A chip that takes every write but keeps a different word: the read-back
// finds it.
TEST_F(CalMirrorTest, StoreIsReadBackAndAMismatchReported) {
  openUsb();
  sim::setEepromHook([](int offset, bool write) {
    if (!write && offset == 131) sim::setEepromWord(131, 0x2020);
  });
  EXPECT_EQ(storeText("ORM_cal.txt", "DAC@10V=61234\r\n"), EepromSave::Failed);
  sim::setEepromHook(nullptr);
  EXPECT_EQ(CalMirror_Stores("ORM_cal.txt").size(), 1u);
  EXPECT_TRUE(anyMessageHas("word 131 reads back differently"));
}

TEST_F(CalMirrorTest, FamilyCheckDecidesWhetherTheCopyMayReplaceTheFile) {
  openUsb();
  velk_test::writeFile("WEL_cal.txt", "good");
  sim::setUserArea("");
  CalCopyRule check;
  check.check = [](std::string_view copy) {
    return copy.empty() ? CalCopyKind::Blank : copy == "good" || copy == "better" ? CalCopyKind::Valid
                                                                                  : CalCopyKind::Invalid;
  };
  EXPECT_EQ(Link_SaveEepromFile("WEL_cal.txt", check).outcome, CalMirrorOutcome::KeptLocal);
  sim::setUserArea("garbled");
  EXPECT_EQ(Link_SaveEepromFile("WEL_cal.txt", check).outcome, CalMirrorOutcome::KeptLocal);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), "good");
  sim::setUserArea("better");
  EXPECT_EQ(Link_SaveEepromFile("WEL_cal.txt", check).outcome, CalMirrorOutcome::Replaced);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), "better");
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), "good");
}

// The marker keeps one entry per store.  A verified store removes its own
// entry only; a new store into an instrument that a serial number tells
// apart replaces that instrument's earlier entries.  Only a serial number
// tells instruments apart: every unit of a model gives the same product text.
TEST_F(CalMirrorTest, TheMarkerKeepsAnEntryPerStore) {
  const auto connectAs = [this](const std::string& serial, const std::string& product) {
    if (LinkRunning.load() == 1) Link_CloseUsb();
    sim::setDeviceStrings(serial, product);
    openUsb();
  };
  const auto instruments = [] {
    std::vector<std::string> out;
    for (const CalStoreEntry& e : CalMirror_Stores("cal.txt")) out.push_back(e.instrument);
    return out;
  };
  connectAs("VXA", "Vantorix instrument");
  EXPECT_EQ(Link_InstrumentIdentity(), kSerialA);
  EXPECT_TRUE(Link_InstrumentTellsApart());
  sim::failEepromWriteAt(140);
  EXPECT_EQ(storeText("cal.txt", "A's calibration"), EepromSave::Failed);
  EXPECT_EQ(storeText("cal.txt", "A's calibration"), EepromSave::Failed)
      << "cut again: the new entry replaces A's first";
  EXPECT_EQ(instruments(), std::vector<std::string>{kSerialA});

  connectAs("VXB", "Vantorix instrument");
  EXPECT_EQ(storeText("cal.txt", "B's calibration"), EepromSave::Failed);
  sim::failEepromWriteAt(-1);
  EXPECT_EQ(storeText("cal.txt", "B's calibration"), EepromSave::Stored);
  EXPECT_EQ(instruments(), std::vector<std::string>{kSerialA}) << "B's verified store settles B alone";
  EXPECT_EQ(CalMirror_Stores("cal.txt")[0].stored, "A's calibration");

  connectAs("", "Vantorix WEL310");
  EXPECT_EQ(Link_InstrumentIdentity(), "USB product Vantorix WEL310");
  EXPECT_FALSE(Link_InstrumentTellsApart());
  connectAs("", "");
  EXPECT_EQ(Link_InstrumentIdentity(), kUsbWithoutStrings);
  EXPECT_FALSE(Link_InstrumentTellsApart());

  connectAs("VXA", "Vantorix instrument");
  EXPECT_EQ(storeText("cal.txt", "A's calibration"), EepromSave::Stored);
  EXPECT_FALSE(fs::exists(CalMirror_MarkerName("cal.txt")));
}

// Where the identity cannot tell instruments apart, a new store replaces
// the same identity's entries only when they hold the same bytes, or when
// the user said that this connection's instrument is theirs.
TEST_F(CalMirrorTest, AStoreOnAPortReplacesOnlyEntriesKnownToBeItsInstruments) {
  Link_SetInstrumentIdentity("JOT310 on COM1", false);
  velk_test::writeFile("cal.txt", "B's");
  writeCalMarker("cal.txt", "JOT310 on COM1", "A's");
  CalMirror_StoreStarting("cal.txt", "B's");
  EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 2u);
  CalMirror_StoreStarting("cal.txt", "B's");
  ASSERT_EQ(CalMirror_Stores("cal.txt").size(), 2u) << "the same bytes again: one entry";
  EXPECT_EQ(CalMirror_Stores("cal.txt")[0].stored, "A's");

  // A comes back and is known (Yes): its next store replaces its entry.
  CalMirror_StoreFinished("cal.txt", CalMirror_Stores("cal.txt")[1]);
  Link_SetInstrumentIdentity("JOT310 on COM1", false);
  answer({plat::ResultYes});
  EXPECT_EQ(take("A mix").outcome, CalMirrorOutcome::CutStore);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "A's");
  CalMirror_StoreStarting("cal.txt", "A's newer");
  ASSERT_EQ(CalMirror_Stores("cal.txt").size(), 1u);
  EXPECT_EQ(CalMirror_Stores("cal.txt")[0].stored, "A's newer");
  // On another connection the same answer proves nothing.
  writeCalMarker("cal.txt", "JOT310 on COM1", "A's");
  EXPECT_EQ(take("A mix").outcome, CalMirrorOutcome::CutStore);
  Link_SetInstrumentIdentity("JOT310 on COM1", false);
  CalMirror_StoreStarting("cal.txt", "A's newer");
  EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 2u);
}

// A marker of an earlier version names no instrument and keeps no bytes:
// it applies to any instrument, the file stays in force, and a verified
// store settles it.
TEST_F(CalMirrorTest, AMarkerNamingNoInstrumentAppliesToAny) {
  openUsb();
  velk_test::writeFile("cal.txt", "good");
  velk_test::writeLegacyCalMarker("cal.txt");
  const CalTaken t = take("other");
  EXPECT_EQ(t.outcome, CalMirrorOutcome::CutStore);
  EXPECT_EQ(t.inForce.from, CalLoadFrom::LocalFile);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "good");
  EXPECT_TRUE(anyMessageHas("Warning #0070 WEL310: a calibration store did not complete: cal.txt was kept and loaded."));
  EXPECT_EQ(storeText("cal.txt", "good"), EepromSave::Stored);
  EXPECT_FALSE(fs::exists("cal.txt.partial"));
}

// Nothing whole read from the instrument: the file, untouched, stays in
// force (and the message says it is used); without one nothing is, and the
// message says readings are not calibrated.
TEST_F(CalMirrorTest, AFailedReadLeavesTheLocalFileInForce) {
  openUsb();
  sim::setUserArea("instrument");
  sim::failEepromReadAt(300);
  EXPECT_EQ(Link_SaveEepromFile("cal.txt").inForce.from, CalLoadFrom::Nothing);
  EXPECT_EQ(messages().back(),
            "Error #0076 EEPROM read failed at word 300, 'cal.txt' left unchanged: readings are not calibrated.");
  velk_test::writeFile("cal.txt", "local");
  EXPECT_TRUE(link_test::fileInForce(Link_SaveEepromFile("cal.txt")));
  EXPECT_EQ(messages().back(), "Error #0076 EEPROM read failed at word 300, 'cal.txt' left unchanged and used.");
  EXPECT_EQ(velk_test::readFile("cal.txt"), "local");
  sim::failEepromReadAt(-1);
}

// A copy that holds neither an applicable store's bytes nor the file is a
// store that did not complete: the bytes being stored go on file (a file
// holding another calibration kept as .bak, never the placeholder) and in
// force, or unsaved where they cannot be written.  A copy equal to the file
// settles nothing; one holding the store's bytes completes it.
TEST_F(CalMirrorTest, ACutStoreGoesOnFileAndInForce) {
  const std::string again = " Store the calibration again from the calibration window.";
  struct Case {
    const char* what;
    const char* local; // nullptr: no file
    const char* copy;
    bool writeFails;
    CalMirrorOutcome outcome;
    CalLoadFrom inForce;
    const char* fileAfter;
    const char* bakAfter; // nullptr: none
    bool entryStays;
    std::string said; // the message after "<number> WEL310: the calibration store begun <when> did not complete"
    const char* bakBefore = nullptr;
  } cases[] = {
      {"the file holds what was stored", "S", "mix", false, CalMirrorOutcome::CutStore, CalLoadFrom::LocalFile, "S",
       nullptr, true, ": cal.txt holds the calibration being stored and is loaded." + again},
      {"another instrument's file since", "B", "mix", false, CalMirrorOutcome::CutStore, CalLoadFrom::LocalFile, "S",
       "B", true, ": cal.txt holds the calibration being stored and is loaded, and the file it replaced is kept as "
                  "cal.txt.bak." + again},
      {"no file", nullptr, "mix", false, CalMirrorOutcome::CutStore, CalLoadFrom::LocalFile, "S", nullptr, true,
       ": cal.txt holds the calibration being stored and is loaded." + again},
      {"the placeholder never becomes the backup", "PLACE", "mix", false, CalMirrorOutcome::CutStore,
       CalLoadFrom::LocalFile, "S", "older", true, ": cal.txt holds the calibration being stored and is loaded." + again,
       "older"},
      {"the file cannot be written", "B", "mix", true, CalMirrorOutcome::CutStore, CalLoadFrom::Unsaved, "B", nullptr,
       true, ", and the calibration being stored could not be written into cal.txt, so it is used without being saved." +
                 again},
      {"file old, entry new, copy old: nothing settled", "B", "B", false, CalMirrorOutcome::Same,
       CalLoadFrom::LocalFile, "B", nullptr, true, ""},
      {"the copy holds what was stored: complete, logged", "B", "S", false, CalMirrorOutcome::Replaced,
       CalLoadFrom::LocalFile, "S", "B", false, ""},
  };
  Link_SetInstrumentIdentity(kSerialA, true);
  CalCopyRule rule = ruleFor("cal.txt");
  rule.placeholder = "PLACE";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CalMirror_ForgetRun();
    for (const char* f : {"cal.txt", "cal.txt.bak"}) fs::remove(f);
    if (c.local != nullptr) velk_test::writeFile("cal.txt", c.local);
    if (c.bakBefore != nullptr) velk_test::writeFile("cal.txt.bak", c.bakBefore);
    writeCalMarker("cal.txt", kSerialA, "S");
    const size_t before = messages().size();
    if (c.writeFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
    const CalTaken t = take(c.copy, rule);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(t.outcome, c.outcome);
    EXPECT_EQ(t.inForce.from, c.inForce);
    if (c.inForce == CalLoadFrom::Unsaved) {
      EXPECT_EQ(t.inForce.bytes, "S");
    }
    EXPECT_EQ(stateOf("cal.txt"), c.fileAfter);
    EXPECT_EQ(stateOf("cal.txt.bak"), c.bakAfter != nullptr ? c.bakAfter : "<none>");
    EXPECT_EQ(CalMirror_Stores("cal.txt").size(), c.entryStays ? 1u : 0u);
    const auto shown = messages();
    ASSERT_EQ(shown.size() - before, c.said.empty() ? 0u : 1u);
    if (!c.said.empty()) {
      EXPECT_EQ(shown.back(), std::string(c.writeFails ? "Error #0089" : "Warning #0070") +
                                  " WEL310: the calibration store begun 13-Dec-2026 10:00:00 did not complete" +
                                  c.said);
    }
  }
}

// The power analyser reconnects by itself on a shaky link: a store cut
// short is said once a run for the same instrument and copy, then logged.
TEST_F(CalMirrorTest, ACutStoreIsSaidOnceARunPerInstrumentAndCopy) {
  Link_SetInstrumentIdentity(kSerialA, true);
  velk_test::writeFile("cal.txt", "S");
  writeCalMarker("cal.txt", kSerialA, "S");
  for (int reconnect = 0; reconnect < 11; ++reconnect) {
    EXPECT_EQ(take("mix").outcome, CalMirrorOutcome::CutStore);
  }
  EXPECT_EQ(messages().size(), 1u);
  take("another mix");
  EXPECT_EQ(messages().size(), 2u) << "another copy is said again";
}

// The serial families' instrument is its model on its port: the same model
// on another COM port is another instrument.
TEST_F(CalMirrorTest, ASerialInstrumentIsItsModelOnItsPort) {
  activeinstrument = "JOT310";
  velk_sim::PtyPeer com7(7), com8(8);
  ASSERT_TRUE(com7.ok() && com8.ok());
  const auto connectOn = [](int com) {
    std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
    plat::closeSerialPort(kSerialLinkPort);
    return Link_OpenSerialLink(com, 115200, 16384);
  };
  ASSERT_TRUE(connectOn(7));
  EXPECT_EQ(Link_InstrumentIdentity(), "JOT310 on COM7");
  EXPECT_FALSE(Link_InstrumentTellsApart());
  velk_test::writeFile("JOT_cal.txt", "0\r\n");
  const CalStoreEntry store = CalMirror_StoreStarting("JOT_cal.txt", "0\r\n").value();
  EXPECT_EQ(store.instrument, "JOT310 on COM7");
  ASSERT_TRUE(connectOn(8));
  EXPECT_EQ(Link_InstrumentIdentity(), "JOT310 on COM8");
  EXPECT_EQ(take("1\r\n", ruleFor("JOT_cal.txt")).outcome, CalMirrorOutcome::Replaced) << "COM7's entry is not COM8's";
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt").size(), 1u);
  ASSERT_TRUE(connectOn(7));
  CalMirror_StoreFinished("JOT_cal.txt", store);
  EXPECT_TRUE(CalMirror_Stores("JOT_cal.txt").empty());
}

// Whenever the instrument's calibration is read whole, the entry is settled
// by content: a copy holding what the store was given is the store
// completed (the program died after the last word, or a window was closed
// before its read-back), so the entry goes and the copy is taken quietly.
TEST_F(CalMirrorTest, ACopyHoldingTheStoredBytesCompletesTheStore) {
  struct Case {
    const char* what;
    const char* local; // the file before
    bool tellsApart;   // the instrument's identity
    const char* fileAfter;
    const char* bakAfter; // nullptr: none
  } cases[] = {
      {"the file is what was stored", "NEW", true, "NEW", nullptr},
      {"the file holds the old calibration", "OLD", true, "NEW", "OLD"},
      {"a serial instrument, the file went to another", "OTHER", false, "NEW", "OTHER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("cal.txt.bak");
    Link_SetInstrumentIdentity("JOT310 on COM9", c.tellsApart);
    velk_test::writeFile("cal.txt", c.local);
    writeCalMarker("cal.txt", "JOT310 on COM9", "NEW");
    const size_t before = messages().size();
    EXPECT_EQ(take("NEW").inForce.from, CalLoadFrom::LocalFile);
    EXPECT_EQ(velk_test::readFile("cal.txt"), c.fileAfter);
    EXPECT_EQ(stateOf("cal.txt.bak"), c.bakAfter != nullptr ? c.bakAfter : "<none>");
    EXPECT_FALSE(fs::exists(CalMirror_MarkerName("cal.txt")));
    EXPECT_EQ(messages().size(), before) << "neither a partial-store message nor Info #0075";
  }

  // The family says which part of the copy its load takes: the rest may
  // differ (an ERASE cleared it since, or a cut store left it unwritten).
  // A copy that loads the same as the store completes it, and one differing
  // from the file only there replaces it quietly too.
  Link_SetInstrumentIdentity("JOT310 on COM9", false);
  velk_test::writeFile("cal.txt", "old|erased");
  writeCalMarker("cal.txt", "JOT310 on COM9", "new|image");
  CalCopyRule rule = ruleFor("cal.txt");
  rule.loadsSame = [](std::string_view copy, std::string_view stored) {
    return copy.substr(0, copy.find('|')) == stored.substr(0, stored.find('|'));
  };
  EXPECT_EQ(take("new|erased", rule).outcome, CalMirrorOutcome::Replaced);
  EXPECT_FALSE(fs::exists(CalMirror_MarkerName("cal.txt")));
  const size_t before = messages().size();
  EXPECT_EQ(take("new|other words", rule).outcome, CalMirrorOutcome::Replaced);
  EXPECT_EQ(messages().size(), before) << "the calibration is the file's: logged, not told";
  EXPECT_EQ(take("newer|other words", rule).outcome, CalMirrorOutcome::Replaced);
  EXPECT_EQ(messages().size(), before + 1);
}

// Where the identity cannot tell instruments apart (a serial port, a USB
// device without a serial number), a copy that equals neither a store's
// bytes nor the file is a store cut short or another instrument: the user
// is asked about each store, newest first.
TEST_F(CalMirrorTest, AnInstrumentIdentityCannotTellIsAskedAboutEachStore) {
  Link_SetInstrumentIdentity(kUsbWithoutStrings, false);
  const auto setUp = [] {
    fs::remove("cal.txt.bak");
    velk_test::writeFile("cal.txt", "B's");
    velk_test::writeFile(CalMirror_MarkerName("cal.txt"),
                         "VELK marker\r\n" + calMarkerEntry(kUsbWithoutStrings, "A's", "12-Dec-2026 09:00:00") +
                             calMarkerEntry(kUsbWithoutStrings, "C's", "13-Dec-2026 11:30:00"));
  };

  // No to C's (the newer), Yes to A's: A's calibration goes on file.
  setUp();
  answer({plat::ResultNo, plat::ResultYes});
  const CalTaken t = take("A mix");
  EXPECT_EQ(t.outcome, CalMirrorOutcome::CutStore);
  EXPECT_EQ(t.inForce.from, CalLoadFrom::LocalFile);
  ASSERT_EQ(questions_.size(), 2u);
  EXPECT_EQ(questions_[0].rfind("Warning #0097 The instrument connected as the USB device without serial number or "
                                "product text holds neither the calibration in cal.txt nor the calibration store begun "
                                "13-Dec-2026 11:30:00, which did not complete. Is this the instrument whose store did "
                                "not complete?",
                                0),
            0u)
      << questions_[0];
  EXPECT_NE(questions_[0].find("No: it is another instrument; you are asked about the next store that did not complete."),
            std::string::npos);
  EXPECT_NE(questions_[1].find(" store begun 12-Dec-2026 09:00:00, which did not complete."), std::string::npos)
      << questions_[1];
  EXPECT_NE(questions_[1].find("No: it is another instrument: cal.txt takes its calibration"), std::string::npos);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "A's");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "B's");
  EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 2u);

  // The same instrument with the same copy is not asked again this run, nor
  // told again.
  const size_t said = messages().size();
  EXPECT_EQ(take("A mix").outcome, CalMirrorOutcome::CutStore);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(messages().size(), said);

  // No to every store: another instrument.  Its copy follows the ordinary
  // rule and the entries stay for the instruments they name.
  setUp();
  answer({plat::ResultNo});
  questions_.clear();
  EXPECT_EQ(take("D's").outcome, CalMirrorOutcome::Replaced);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "D's");
  EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 2u);
  // D again: its copy is the file, nothing to ask.
  EXPECT_EQ(take("D's").outcome, CalMirrorOutcome::Same);
  EXPECT_EQ(questions_.size(), 2u);

  // A copy that is no calibration is asked about too: a store that did not
  // complete may have left it (an ERASE went first).  No keeps the file;
  // Yes puts the calibration being stored on file.
  CalCopyRule blank = ruleFor("cal.txt");
  blank.check = [](std::string_view copy) {
    return CalMirror_CopyErased(copy) ? CalCopyKind::Blank : CalCopyKind::Valid;
  };
  EXPECT_EQ(take("", blank).outcome, CalMirrorOutcome::KeptLocal);
  ASSERT_EQ(questions_.size(), 4u);
  EXPECT_NE(questions_.back().find("No: it is another instrument: cal.txt stays in use, and the stores"),
            std::string::npos)
      << questions_.back();
  EXPECT_EQ(velk_test::readFile("cal.txt"), "D's");
  answer({plat::ResultYes});
  EXPECT_EQ(take("\xff\xff", blank).outcome, CalMirrorOutcome::CutStore);
  EXPECT_EQ(questions_.size(), 5u);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "C's");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "D's");

  // A whole USB identity is never asked about: its entry is its own.
  Link_SetInstrumentIdentity(kSerialA, true);
  velk_test::writeFile("cal.txt", "A stored");
  writeCalMarker("cal.txt", kSerialA, "A stored");
  EXPECT_EQ(take("A mix").outcome, CalMirrorOutcome::CutStore);
  EXPECT_EQ(questions_.size(), 5u);
}

// Under a connect's MessageBoxHold the question waits for the end of the
// connect; meanwhile the file, untouched, is in force, and the answer puts
// in force what it decides through the family's reload.
TEST_F(CalMirrorTest, TheQuestionComesAfterTheConnect) {
  std::vector<std::string> order;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    order.push_back(r.title);
    plat::DialogAnswer a;
    a.result = plat::ResultNo;
    return a;
  });
  Link_SetInstrumentIdentity("JOT310 on COM9", false);
  velk_test::writeFile("cal.txt", "B's");
  writeCalMarker("cal.txt", "JOT310 on COM9", "A stored");
  std::vector<CalInForce> reloads;
  CalCopyRule rule = ruleFor("cal.txt");
  rule.reload = [&](const CalInForce& f) { reloads.push_back(f); };
  {
    MessageBoxHold connect;
    const CalTaken t = take("C's", rule);
    EXPECT_EQ(t.outcome, CalMirrorOutcome::Asking);
    EXPECT_EQ(t.inForce.from, CalLoadFrom::LocalFile);
    EXPECT_EQ(velk_test::readFile("cal.txt"), "B's");
    ShowMessage("Info #0004 a box of the connect");
    EXPECT_TRUE(order.empty());
  }
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "Warning #0097");
  EXPECT_EQ(order[1], "Info #0075") << "No: the ordinary rule replaced the file";
  EXPECT_EQ(order[2], "Info #0004");
  ASSERT_EQ(reloads.size(), 1u);
  EXPECT_EQ(reloads[0].from, CalLoadFrom::LocalFile);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "C's");
}

// Stored bytes the family's check refuses (a hand-edited marker) never go
// on file: the file stays, and the marker is said to be damaged, once a run.
TEST_F(CalMirrorTest, StoredBytesThatFailTheCheckAreNeverPutOnFile) {
  Link_SetInstrumentIdentity(kSerialA, true);
  velk_test::writeFile("cal.txt", "good");
  writeCalMarker("cal.txt", kSerialA, std::string("\x01\x02random", 8));
  CalCopyRule rule = ruleFor("cal.txt");
  rule.check = [](std::string_view copy) {
    return CalMirror_CopyIsText(copy) ? CalCopyKind::Valid : CalCopyKind::Invalid;
  };
  for (int connect = 0; connect < 3; ++connect) {
    const char* copy = "mix";
    const CalTaken t = take(copy, rule);
    EXPECT_EQ(t.outcome, CalMirrorOutcome::CutStore);
    EXPECT_EQ(t.inForce.from, CalLoadFrom::LocalFile);
  }
  EXPECT_EQ(velk_test::readFile("cal.txt"), "good");
  EXPECT_FALSE(fs::exists("cal.txt.bak"));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("Warning #0099 cal.txt.partial is damaged (the calibration it holds for WEL310 is "
                                "not valid), so a calibration store into WEL310 may not have completed: cal.txt was "
                                "kept and loaded.",
                                0),
            0u)
      << messages()[0];
}

// A marker that is not a regular file (a folder, a FIFO: never opened), is
// larger than any real one, holds no hex, is empty, is not text or names no
// instrument (but the earliest version's sentence) applies to every
// instrument; it is said once a run, not at every connect.
TEST_F(CalMirrorTest, ADamagedMarkerIsSaidOnce) {
  Link_SetInstrumentIdentity(kSerialA, true);
  const struct {
    const char* what;
    std::function<void(const std::string& marker)> make;
  } cases[] = {
      {"a folder", [](const std::string& m) { fs::create_directory(m); }},
      {"a FIFO", [](const std::string& m) { ASSERT_EQ(::mkfifo(m.c_str(), 0600), 0); }},
      {"2 MB", [](const std::string& m) { velk_test::writeFile(m, std::string(2 << 20, 'x')); }},
      {"no hex", [](const std::string& m) { velk_test::writeFile(m, "x\r\nInstrument=a\r\nStored=zz\r\n"); }},
      {"empty", [](const std::string& m) { velk_test::writeFile(m, ""); }},
      {"binary", [](const std::string& m) { velk_test::writeFile(m, std::string("\0\x01\xfe\xff", 4)); }},
      {"text naming no instrument", [](const std::string& m) { velk_test::writeFile(m, "hello\r\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = std::string(c.what) + ".txt";
    velk_test::writeFile(file, "good");
    c.make(CalMirror_MarkerName(file));
    const velk_test::FifoRelease release(CalMirror_MarkerName(file), "reading the marker"); // a FIFO: bounded
    const size_t before = messages().size();
    for (int connect = 0; connect < 3; ++connect) {
      const CalTaken t = take("mix", ruleFor(file));
      EXPECT_EQ(t.outcome, CalMirrorOutcome::CutStore);
      EXPECT_EQ(t.inForce.from, CalLoadFrom::LocalFile);
      EXPECT_EQ(velk_test::readFile(file), "good");
    }
    ASSERT_EQ(messages().size(), before + 1);
    EXPECT_EQ(messages().back().rfind("Warning #0099 " + CalMirror_MarkerName(file) + " is damaged (", 0), 0u)
        << messages().back();
    EXPECT_NE(messages().back().find(file + " was kept and loaded."), std::string::npos) << messages().back();
  }
}

// Warning #0099 is said once for what it says: the file it leaves in force
// changed (removed, then another put there), it is said again.
TEST_F(CalMirrorTest, ADamagedMarkerIsSaidAgainOfAnotherFile) {
  Link_SetInstrumentIdentity(kSerialA, true);
  velk_test::writeFile(CalMirror_MarkerName("cal.txt"), "hello\r\n");
  const struct {
    const char* file; // nullptr: none
    const char* said;
  } steps[] = {
      {"X", "cal.txt was kept and loaded."},
      {nullptr, "there is no cal.txt, and readings are not calibrated."},
      {"Y", "cal.txt was kept and loaded."},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.said);
    fs::remove("cal.txt");
    if (step.file != nullptr) velk_test::writeFile("cal.txt", step.file);
    const size_t before = messages().size();
    take("mix");
    take("mix");
    ASSERT_EQ(messages().size(), before + 1);
    EXPECT_EQ(messages().back().rfind("Warning #0099 ", 0), 0u) << messages().back();
    EXPECT_NE(messages().back().find(step.said), std::string::npos) << messages().back();
  }
}

// Nothing whole read from the instrument, whose store was cut short: where
// its identity tells it apart, the bytes being stored are in force
// (unsaved) when the file holds something else; never another
// instrument's, where the identity cannot tell.
TEST_F(CalMirrorTest, AFailedReadUsesOnlyTheInstrumentsOwnStoredBytes) {
  openUsb();
  const struct {
    const char* what;
    std::string identity;
    bool tellsApart;
    const char* local;
    CalLoadFrom inForce;
  } cases[] = {
      {"own, the file another's", kSerialA, true, "B's", CalLoadFrom::Unsaved},
      {"own, the file what was stored", kSerialA, true, "A stored", CalLoadFrom::LocalFile},
      {"a device without strings: maybe another's", kUsbWithoutStrings, false, "B's", CalLoadFrom::LocalFile},
  };
  sim::failEepromReadAt(300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Link_SetInstrumentIdentity(c.identity, c.tellsApart);
    velk_test::writeFile("cal.txt", c.local);
    writeCalMarker("cal.txt", c.identity, "A stored");
    const CalTaken t = Link_SaveEepromFile("cal.txt");
    EXPECT_EQ(t.outcome, CalMirrorOutcome::CopyFailed);
    EXPECT_EQ(t.inForce.from, c.inForce);
    EXPECT_EQ(velk_test::readFile("cal.txt"), c.local);
    if (c.inForce == CalLoadFrom::Unsaved) {
      EXPECT_EQ(t.inForce.bytes, "A stored");
      EXPECT_EQ(messages().back(), "Error #0076 EEPROM read failed at word 300, 'cal.txt' left unchanged; the "
                                   "calibration being stored into the instrument is used without being saved.");
    } else {
      EXPECT_EQ(messages().back(), "Error #0076 EEPROM read failed at word 300, 'cal.txt' left unchanged and used.");
    }
  }
  sim::failEepromReadAt(-1);
}

// A store that did not complete, then the user's word that this connection
// holds it: the store that follows on this connection replaces the entry,
// leaves none once verified, and the next connect finds nothing to ask.  A
// Yes remembered from an earlier connection still says what is in force,
// but is no word about this one: the entry stays on record beside the new
// store, and once that is verified the next connect asks nothing either.
// A Yes about a valid copy counts wherever it is relied on: on its own
// connection, and on a later one where it spared the question (the unit
// showed the same copy, the power analyser's automatic reconnect).  A store
// made there takes the entry's place; once verified, another unit is asked
// nothing, and the unit back keeps its newer calibration on file.
TEST_F(CalMirrorTest, AStoreAfterAYesLeavesNoEntry) {
  for (const bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "the Yes remembered on a new connection" : "the Yes on this connection");
    CalMirror_ForgetRun();
    questions_.clear();
    fs::remove("cal.txt.bak");
    Link_SetInstrumentIdentity("JOT310 on COM1", false);
    velk_test::writeFile("cal.txt", "B's");
    writeCalMarker("cal.txt", "JOT310 on COM1", "A stored");
    answer({plat::ResultYes});
    take("A mix");
    if (reconnect) {
      Link_SetInstrumentIdentity("JOT310 on COM1", false);
      EXPECT_EQ(take("A mix").outcome, CalMirrorOutcome::CutStore);
    }
    ASSERT_EQ(questions_.size(), 1u);
    velk_test::writeFile("cal.txt", "A changed"); // the store writes the file first
    const CalStoreEntry again = CalMirror_StoreStarting("cal.txt", "A changed").value();
    EXPECT_EQ(CalMirror_Stores("cal.txt"), std::vector<CalStoreEntry>{again});
    CalMirror_StoreFinished("cal.txt", again);
    EXPECT_FALSE(fs::exists(CalMirror_MarkerName("cal.txt")));

    Link_SetInstrumentIdentity("JOT310 on COM1", false); // another unit
    EXPECT_EQ(take("C's").outcome, CalMirrorOutcome::Replaced);
    Link_SetInstrumentIdentity("JOT310 on COM1", false); // the unit back
    EXPECT_EQ(take("A changed").outcome, CalMirrorOutcome::Replaced);
    EXPECT_EQ(velk_test::readFile("cal.txt"), "A changed");
    EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "C's");
    EXPECT_EQ(questions_.size(), 1u);
  }
}

// A store is a fact about the unit that received it, and its copy is the
// evidence: a unit holding a calibration stored after an entry began is
// never offered that entry.  Erased A's store of SA is cut; A, still erased,
// runs on SA (nothing asked), then stores SA2, verified: SA stays on record
// (nothing tells A from another erased unit), the verified store with it.
// C is asked about SA (No).  A back, holding SA2, is not asked: SA2 goes on
// file as an ordinary copy, the file it replaces kept.  The verified store
// goes with the last entry older than it.
TEST_F(CalMirrorTest, AUnitStoredAfterAnEntryIsNeverOfferedIt) {
  const std::string port = "JOT310 on COM1";
  CalCopyRule rule = ruleFor("cal.txt");
  rule.check = [](std::string_view copy) { return copy.empty() ? CalCopyKind::Blank : CalCopyKind::Valid; };
  answer({plat::ResultNo});
  Link_SetInstrumentIdentity(port, false); // A, erased
  velk_test::writeFile("cal.txt", "SA");
  const CalStoreEntry sa = CalMirror_StoreStarting("cal.txt", "SA").value();
  Link_SetInstrumentIdentity(port, false); // A again, still erased: runs on SA
  EXPECT_EQ(take("", rule).outcome, CalMirrorOutcome::KeptLocal);
  velk_test::writeFile("cal.txt", "SA2");
  const CalStoreEntry sa2 = CalMirror_StoreStarting("cal.txt", "SA2").value();
  CalMirror_StoreFinished("cal.txt", sa2);
  EXPECT_EQ(CalMirror_Stores("cal.txt"), std::vector<CalStoreEntry>{sa});

  Link_SetInstrumentIdentity(port, false); // C
  EXPECT_EQ(take("C's", rule).outcome, CalMirrorOutcome::Replaced);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "SA2");

  Link_SetInstrumentIdentity(port, false); // A, holding SA2
  const size_t said = messages().size();
  const CalTaken a = take("SA2", rule);
  EXPECT_EQ(a.outcome, CalMirrorOutcome::Replaced);
  EXPECT_TRUE(a.own);
  EXPECT_EQ(questions_.size(), 1u) << "never offered the older store";
  EXPECT_EQ(velk_test::readFile("cal.txt"), "SA2");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "C's");
  ASSERT_EQ(messages().size(), said + 1);
  EXPECT_EQ(messages().back().rfind("Info #0075 ", 0), 0u) << messages().back();
  EXPECT_EQ(CalMirror_Stores("cal.txt"), std::vector<CalStoreEntry>{sa}) << "SA stays on record";

  // Another unit is asked about SA once a run (its No holds for the run)
  // where the file holds another calibration than its own; a unit holding
  // SA settles it, and the verified store leaves with it.
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    if (run == 2) CalMirror_ForgetRun();
    for (int swap = 0; swap < 2; ++swap) {
      Link_SetInstrumentIdentity(port, false);
      take("SA2", rule);
      Link_SetInstrumentIdentity(port, false);
      take("C's", rule);
    }
    EXPECT_EQ(questions_.size(), static_cast<size_t>(run));
  }
  Link_SetInstrumentIdentity(port, false);
  take("SA", rule);
  EXPECT_FALSE(fs::exists(CalMirror_MarkerName("cal.txt")));
}

// "The same as the file" is the family's comparison: a file holding the
// copy's calibration in another form is not rewritten (its backup stays),
// and beside an entry such a copy is no store that did not complete: nothing
// is asked, and the entry stays for the instrument it names.
TEST_F(CalMirrorTest, TheSameAsTheFileIsTheFamilysComparison) {
  Link_SetInstrumentIdentity("JOT310 on COM1", false);
  CalCopyRule rule = ruleFor("cal.txt");
  rule.caches = [](std::string_view a, std::string_view b) { return a.substr(0, 3) == b.substr(0, 3); };
  velk_test::writeFile("cal.txt", "ABC and a tail");
  velk_test::writeFile("cal.txt.bak", "older");
  answer({plat::ResultYes});
  EXPECT_EQ(take("ABC", rule).outcome, CalMirrorOutcome::Same);
  writeCalMarker("cal.txt", "JOT310 on COM1", "XYZ");
  EXPECT_EQ(take("ABC", rule).outcome, CalMirrorOutcome::Same);
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(velk_test::readFile("cal.txt"), "ABC and a tail");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "older");
  EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 1u);
}

// A connect that comes again and again (the power analyser reconnects by
// itself; a shaky link fails read after read) says each message of the rule
// once a run for the instrument and copy, then only logs it.
TEST_F(CalMirrorTest, EveryMessageIsSaidOnceARunPerInstrumentAndCopy) {
  CalCopyRule rule = ruleFor("cal.txt");
  rule.check = [](std::string_view copy) {
    return copy.empty() ? CalCopyKind::Blank : copy == "bad" ? CalCopyKind::Invalid : CalCopyKind::Valid;
  };
  const auto fileA = [] { velk_test::writeFile("cal.txt", "A"); };
  const struct {
    const char* said;
    std::function<void()> setUp;
    std::optional<std::string> copy; // none: the read failed
  } cases[] = {
      {"Error #0068 cal.txt cannot be read", [] { makeUnreadable("cal.txt"); }, "B"},
      {"Warning #0071 WEL310 holds no calibration", fileA, ""},
      {"Warning #0072 WEL310 holds a calibration that is not valid", fileA, "bad"},
      {"Error #0073 WEL310's calibration differs from cal.txt, but cal.txt.bak could not be written",
       [] {
         velk_test::writeFile("cal.txt", "A");
         plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "cal.txt.bak");
       },
       "B"},
      {"Error #0074 cal.txt could not be written",
       [] {
         velk_test::writeFile("cal.txt", "A");
         plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "cal.txt");
       },
       "B"},
      {"Error #0076 EEPROM read failed at word 1", fileA, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    CalMirror_ForgetRun();
    fs::remove_all("cal.txt");
    fs::remove("cal.txt.bak");
    c.setUp();
    const size_t before = messages().size();
    for (const char* serial : {"VXA", "VXA", "VXA", "VXB"}) {
      for (int word = 1; word <= 3; ++word) {
        Link_SetInstrumentIdentity(std::string("USB serial number ") + serial, true);
        CalMirror_Take(rule, c.copy, "EEPROM read failed at word " + std::to_string(word));
      }
    }
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    const auto shown = messages();
    ASSERT_EQ(shown.size() - before, 2u) << "once for each instrument";
    EXPECT_EQ(shown[before].rfind(c.said, 0), 0u) << shown[before];
  }
}

// The backup keeps the last calibration the file held: a write replaces it
// only when the file holds a calibration (not blank by the family's check)
// other than the new text's, as the family loads it.  The normal
// recalibration leaves such a file: ERASE, STORE (the file written with the
// stored words and the old file's tail), then a block whose tail the ERASE
// cleared.  That block rewrites the file, but the calibration from before
// the STORE stays the backup, and nothing says or logs that it differs.
TEST_F(CalMirrorTest, ABackupIsReplacedOnlyByAFileHoldingAnotherCalibration) {
  CalCopyRule rule = ruleFor("cal.txt");
  // "calibration|tail": what is loaded is before the bar; "0" loads nothing.
  rule.loadsSame = [](std::string_view a, std::string_view b) {
    return a.substr(0, a.find('|')) == b.substr(0, b.find('|'));
  };
  rule.check = [](std::string_view t) { return t.substr(0, t.find('|')) == "0" ? CalCopyKind::Blank : CalCopyKind::Valid; };
  const struct {
    const char* what;
    const char* file;
    const char* written;
    const char* bakAfter;
  } cases[] = {
      {"the same calibration, another tail", "new|old tail", "new|erased", "old|old tail"},
      {"a file holding no calibration", "0|anything", "new|erased", "old|old tail"},
      {"another calibration", "other|tail", "new|erased", "other|tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velk_test::writeFile("cal.txt.bak", "old|old tail");
    velk_test::writeFile("cal.txt", c.file);
    EXPECT_TRUE(CalMirror_WriteKeepingBackup(rule, c.written));
    EXPECT_EQ(velk_test::readFile("cal.txt"), c.written);
    EXPECT_EQ(velk_test::readFile("cal.txt.bak"), c.bakAfter);
  }

  // The same through the rule: the block read at the reconnect after ERASE
  // and STORE.  Logged in true words, never "differs".
  Link_SetInstrumentIdentity(kSerialA, true);
  velk_test::writeFile("cal.txt.bak", "old|old tail");
  velk_test::writeFile("cal.txt", "new|old tail");
  fs::remove("log.txt"); // what the writes above logged
  const CalTaken t = take("new|erased", rule);
  EXPECT_EQ(t.outcome, CalMirrorOutcome::Replaced);
  EXPECT_TRUE(t.own);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "new|erased");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "old|old tail");
  EXPECT_TRUE(messages().empty());
  const std::string log = velk_test::readFile("log.txt");
  EXPECT_EQ(log.find("#0075"), std::string::npos) << log;
  EXPECT_EQ(log.find("the previous file is kept"), std::string::npos) << log;
}

// Every erased unit gives the same blank copy, so a Yes about one counts on
// its own connection only, and a store's record leaves only when its
// calibration is safe.  Two blank units on one port, A's store cut before
// any word landed: A is asked and says Yes.  B, another blank unit, is not
// taken for A by an answer: it runs on the file, which holds A's store, and
// the ordinary rule says so once.  B's store, verified, leaves A's entry on
// record: the file holding A's calibration says nothing of whose it is.  A
// calibrated unit C then takes the file (asked, No), and A, back, is asked
// and gets its calibration back on file.  A No moves nothing and is
// remembered: reconnecting again and again asks once.
TEST_F(CalMirrorTest, AYesAboutABlankCopyIsNoAnswerAboutAnotherUnit) {
  const std::string port = "JOT310 on COM1";
  CalCopyRule rule = ruleFor("cal.txt");
  rule.check = [](std::string_view copy) { return copy.empty() ? CalCopyKind::Blank : CalCopyKind::Valid; };
  velk_test::writeFile("cal.txt", "C's");
  writeCalMarker("cal.txt", port, "A stored");
  const std::vector<CalStoreEntry> aOnRecord = CalMirror_Stores("cal.txt");

  Link_SetInstrumentIdentity(port, false); // A
  answer({plat::ResultYes, plat::ResultNo, plat::ResultYes});
  EXPECT_EQ(take("", rule).outcome, CalMirrorOutcome::CutStore);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "A stored");

  Link_SetInstrumentIdentity(port, false); // B
  const size_t said = messages().size();
  const CalTaken b = take("", rule);
  EXPECT_EQ(b.outcome, CalMirrorOutcome::KeptLocal);
  EXPECT_FALSE(b.own) << "A's calibration is not B's";
  EXPECT_EQ(questions_.size(), 1u);
  ASSERT_EQ(messages().size(), said + 1);
  EXPECT_EQ(messages().back(), "Warning #0071 WEL310 holds no calibration: cal.txt was kept and is used.");
  velk_test::writeFile("cal.txt", "B stored"); // B's STORE writes the file first
  const CalStoreEntry bStore = CalMirror_StoreStarting("cal.txt", "B stored").value();
  EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 2u) << "A's store is not B's to replace";
  CalMirror_StoreFinished("cal.txt", bStore);
  EXPECT_EQ(CalMirror_Stores("cal.txt"), aOnRecord);

  Link_SetInstrumentIdentity(port, false); // C, calibrated
  EXPECT_EQ(take("C's", rule).outcome, CalMirrorOutcome::Replaced);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(CalMirror_Stores("cal.txt"), aOnRecord);

  Link_SetInstrumentIdentity(port, false); // A again
  const CalTaken a = take("", rule);
  EXPECT_EQ(a.outcome, CalMirrorOutcome::CutStore);
  EXPECT_EQ(questions_.size(), 3u);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "A stored");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "C's");

  // A unit that is not A, reconnecting by itself: asked once.
  CalMirror_ForgetRun();
  questions_.clear();
  velk_test::writeFile("cal.txt", "C's");
  writeCalMarker("cal.txt", port, "A stored");
  answer({plat::ResultNo});
  for (int reconnect = 0; reconnect < 10; ++reconnect) {
    Link_SetInstrumentIdentity(port, false);
    EXPECT_EQ(take("", rule).outcome, CalMirrorOutcome::KeptLocal);
  }
  EXPECT_EQ(questions_.size(), 1u);
}

// One erased unit on a port, two stores cut before any word landed: S1 at
// 09:00, then, on the connection that ran on S1's file, S2 at 11:00.  Both
// stay on record (the file holding S1 said nothing of whose it was); at
// the next connect the unit runs on S2's file and nothing is asked: the
// older is never offered over the one on file, so a truthful Yes cannot put
// S1 over S2.  A newer entry than the one on file is still asked about.
TEST_F(CalMirrorTest, AnOlderStoreIsNeverOfferedOverTheOneTheUnitRunsOn) {
  const std::string port = "JOT310 on COM1";
  CalCopyRule rule = ruleFor("cal.txt");
  rule.check = [](std::string_view copy) { return copy.empty() ? CalCopyKind::Blank : CalCopyKind::Valid; };
  answer({plat::ResultYes});
  Link_SetInstrumentIdentity(port, false);
  velk_test::writeFile("cal.txt", "S1");
  const CalStoreEntry s1 = CalMirror_StoreStarting("cal.txt", "S1").value();
  Link_SetInstrumentIdentity(port, false); // reconnect: blank
  EXPECT_EQ(take("", rule).outcome, CalMirrorOutcome::KeptLocal);
  velk_test::writeFile("cal.txt", "S2");
  const CalStoreEntry s2 = CalMirror_StoreStarting("cal.txt", "S2").value();
  EXPECT_EQ(CalMirror_Stores("cal.txt"), (std::vector<CalStoreEntry>{s1, s2}));
  Link_SetInstrumentIdentity(port, false);
  EXPECT_EQ(take("", rule).inForce.from, CalLoadFrom::LocalFile);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(velk_test::readFile("cal.txt"), "S2");

  const struct {
    const char* what;
    const char* file;
    size_t asked;
    const char* fileAfter;
  } cases[] = {
      {"S2 on file", "S2", 0, "S2"},
      {"S1 on file, S2 newer", "S1", 1, "S2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CalMirror_ForgetRun();
    questions_.clear();
    velk_test::writeFile("cal.txt", c.file);
    velk_test::writeFile(CalMirror_MarkerName("cal.txt"), "VELK marker\r\n" +
                                                              calMarkerEntry(port, "S1", "14-Dec-2026 09:00:00") +
                                                              calMarkerEntry(port, "S2", "14-Dec-2026 11:00:00"));
    Link_SetInstrumentIdentity(port, false);
    take("", rule);
    EXPECT_EQ(questions_.size(), c.asked);
    for (const std::string& q : questions_) EXPECT_EQ(q.find("09:00"), std::string::npos) << q;
    EXPECT_EQ(velk_test::readFile("cal.txt"), c.fileAfter);
  }
}

// A Yes whose store could not go on file puts it in force unsaved.  The
// next connect finds the file as it was: the answer holds while the file
// stays so and what the write met still stands (the seam's fault on the
// backup, an immutable file, which a trial would have passed), and nothing
// is asked again.  It is no word about a later connection: a store there
// leaves the entry on record.  Once the obstacle is gone, the user is asked.
TEST_F(CalMirrorTest, AYesWhoseStoreCouldNotBeSavedIsNotAskedAgain) {
  const std::string port = "JOT310 on COM1";
  CalCopyRule rule = ruleFor("cal.txt");
  rule.check = [](std::string_view copy) { return copy.empty() ? CalCopyKind::Blank : CalCopyKind::Valid; };
  for (const bool immutableFile : {false, true}) {
    SCOPED_TRACE(immutableFile ? "an immutable file" : "the backup cannot be written");
    CalMirror_ForgetRun();
    questions_.clear();
    fs::remove("cal.txt.bak");
    velk_test::writeFile("cal.txt", "C's");
    writeCalMarker("cal.txt", port, "A stored");
    velk_test::ImmutableFile immutable("cal.txt");
    if (immutableFile && !immutable.made()) GTEST_SKIP() << "files cannot be made immutable here";
    if (!immutableFile) {
      immutable.release();
      plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "cal.txt.bak");
    }
    answer({plat::ResultYes});
    const size_t said = messages().size();
    for (int connect = 0; connect < 5; ++connect) {
      SCOPED_TRACE(connect);
      Link_SetInstrumentIdentity(port, false);
      const CalTaken t = take("", rule);
      EXPECT_EQ(t.inForce.from, CalLoadFrom::Unsaved);
      EXPECT_EQ(t.inForce.bytes, "A stored");
    }
    EXPECT_EQ(questions_.size(), 1u);
    const auto shown = messages();
    EXPECT_EQ(std::count_if(shown.begin() + static_cast<std::ptrdiff_t>(said), shown.end(),
                            [](const std::string& m) { return m.rfind("Error #0089 ", 0) == 0; }),
              1);
    EXPECT_EQ(velk_test::readFile("cal.txt"), "C's");
    EXPECT_FALSE(fs::exists("cal.txt.bak"));
    const std::vector<CalStoreEntry> aOnRecord = CalMirror_Stores("cal.txt");
    const CalStoreEntry other = CalMirror_StoreStarting("cal.txt", "B stored").value();
    EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 2u) << "the Yes was given on another connection";
    CalMirror_StoreFinished("cal.txt", other);
    EXPECT_EQ(CalMirror_Stores("cal.txt"), aOnRecord);

    // The file can take the store again: the user is asked (No keeps the file).
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    immutable.release();
    answer({plat::ResultNo});
    Link_SetInstrumentIdentity(port, false);
    EXPECT_EQ(take("", rule).inForce.from, CalLoadFrom::LocalFile);
    EXPECT_EQ(questions_.size(), 2u);
    EXPECT_EQ(velk_test::readFile("cal.txt"), "C's");
    EXPECT_EQ(CalMirror_Stores("cal.txt"), aOnRecord);
  }
}

// A store completed at a connect (the copy read loads it) is as much a
// store verified after the older entries as one its read-back verified: A,
// holding S2, completes it; C is asked about S1 (No); A back is not.
// Verified stores are kept while an older entry is open, one per
// calibration (the newest), and at most a hundred, the newest: a unit whose
// store was dropped is asked again, the newest is not.
TEST_F(CalMirrorTest, AStoreCompletedAtAConnectIsEvidenceToo) {
  const std::string port = "JOT310 on COM1";
  const std::string marker = CalMirror_MarkerName("cal.txt");
  answer({plat::ResultNo});
  velk_test::writeFile("cal.txt", "X");
  velk_test::writeFile(marker, "VELK marker\r\n" + calMarkerEntry(port, "S1", "14-Dec-2026 09:00:00") +
                                   calMarkerEntry(port, "S2", "14-Dec-2026 11:00:00"));
  const CalStoreEntry s1 = CalMirror_Stores("cal.txt")[0];
  Link_SetInstrumentIdentity(port, false); // A
  EXPECT_EQ(take("S2").outcome, CalMirrorOutcome::Replaced);
  EXPECT_EQ(CalMirror_Stores("cal.txt"), std::vector<CalStoreEntry>{s1});
  Link_SetInstrumentIdentity(port, false); // C
  take("C's");
  EXPECT_EQ(questions_.size(), 1u);
  Link_SetInstrumentIdentity(port, false); // A back
  EXPECT_EQ(take("S2").outcome, CalMirrorOutcome::Replaced);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "S2");

  const auto verifiedKept = [&] {
    const std::string text = velk_test::readFile(marker);
    int n = 0;
    for (size_t at = text.find("Verified="); at != std::string::npos; at = text.find("Verified=", at + 1)) ++n;
    return n;
  };
  for (int k = 0; k < 105; ++k) {
    for (int again = 0; again < 2; ++again) { // the same calibration stored twice: one kept
      const CalStoreEntry e = CalMirror_StoreStarting("cal.txt", "unit " + std::to_string(k)).value();
      CalMirror_StoreFinished("cal.txt", e);
    }
  }
  EXPECT_EQ(verifiedKept(), 100);
  {
    // A unit told apart by its serial number: another unit's record of the
    // bytes it holds is no evidence, its own entry would have been replaced.
    const std::string before = velk_test::readFile(marker);
    const std::string fileBefore = velk_test::readFile("cal.txt");
    velk_test::writeFile(marker, "VELK marker\r\n" + calMarkerEntry(kSerialA, "SA") +
                                     calMarkerEntry("USB serial number VXB", "A's own"));
    Link_SetInstrumentIdentity(kSerialA, true);
    EXPECT_EQ(take("A's own").outcome, CalMirrorOutcome::CutStore);
    EXPECT_EQ(velk_test::readFile("cal.txt"), "SA");
    velk_test::writeFile(marker, before);
    velk_test::writeFile("cal.txt", fileBefore);
  }
  EXPECT_EQ(CalMirror_Stores("cal.txt"), std::vector<CalStoreEntry>{s1});
  Link_SetInstrumentIdentity(port, false);
  take("unit 104");
  EXPECT_EQ(questions_.size(), 1u) << "the newest verified store is kept";
  Link_SetInstrumentIdentity(port, false);
  take("unit 0");
  EXPECT_EQ(questions_.size(), 2u) << "the oldest is no longer kept";
}

// A message is said once a run for what it says: the same words about
// another file or another store are said again.  A unit whose copy is not
// valid keeps the file (#0072); another unit then replaces the file; back
// again, the first unit is on the other's calibration, and is told.  A
// second store that did not complete and left the same copy is told too.
TEST_F(CalMirrorTest, AMessageIsSaidAgainWhenTheFileOrTheStoreItSpeaksOfChanged) {
  CalCopyRule rule = ruleFor("cal.txt");
  rule.check = [](std::string_view copy) { return copy == "bad" ? CalCopyKind::Invalid : CalCopyKind::Valid; };
  Link_SetInstrumentIdentity("JOT310 on COM1", false);
  velk_test::writeFile("cal.txt", "X's");
  const auto count = [this](const std::string& part) {
    const auto m = messages();
    return std::count_if(m.begin(), m.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
  };
  take("bad", rule);
  take("bad", rule);
  EXPECT_EQ(count("Warning #0072"), 1);
  velk_test::writeFile("cal.txt", "Y's"); // another unit's copy replaced it
  take("bad", rule);
  EXPECT_EQ(count("Warning #0072"), 2) << "now on another calibration";

  Link_SetInstrumentIdentity(kSerialA, true);
  velk_test::writeFile("cal.txt", "S");
  writeCalMarker("cal.txt", kSerialA, "S", "12-Dec-2026 09:00:00");
  take("mix", rule);
  take("mix", rule);
  EXPECT_EQ(count("Warning #0070"), 1);
  writeCalMarker("cal.txt", kSerialA, "S", "13-Dec-2026 11:30:00");
  take("mix", rule);
  EXPECT_EQ(count("Warning #0070"), 2) << "another store that did not complete";
}

// Warning #0097 says what is the case where no file holds a calibration:
// no "calibration in <file>", no backup for Yes or No.
TEST_F(CalMirrorTest, TheQuestionWithoutACalibrationOnFileSaysSo) {
  Link_SetInstrumentIdentity("JOT310 on COM1", false);
  CalCopyRule rule = ruleFor("cal.txt");
  rule.check = [](std::string_view copy) { return copy.empty() ? CalCopyKind::Blank : CalCopyKind::Valid; };
  const struct {
    const char* what;
    bool emptyFile;
    const char* copy;
    const char* no;
  } cases[] = {
      {"no file, a valid copy", false, "B's", "No: it is another instrument: cal.txt takes its calibration, and the stores"},
      {"an empty file, a blank copy", true, "", "No: it is another instrument: readings are not calibrated, and the stores"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CalMirror_ForgetRun();
    questions_.clear();
    fs::remove("cal.txt");
    if (c.emptyFile) velk_test::writeFile("cal.txt", "");
    writeCalMarker("cal.txt", "JOT310 on COM1", "A stored");
    answer({plat::ResultNo});
    take(c.copy, rule);
    ASSERT_EQ(questions_.size(), 1u);
    const std::string& q = questions_[0];
    EXPECT_EQ(q.rfind(std::string("Warning #0097 The instrument connected as JOT310 on COM1 does not hold the calibration "
                                  "store begun 13-Dec-2026 10:00:00, which did not complete (") +
                          (c.emptyFile ? "cal.txt holds none" : "there is no cal.txt") +
                          "). Is this the instrument whose store did not complete?",
                      0),
              0u)
        << q;
    EXPECT_NE(q.find("Yes: the calibration being stored goes into cal.txt and is used; store it again."),
              std::string::npos)
        << q;
    EXPECT_NE(q.find(c.no), std::string::npos) << q;
    EXPECT_EQ(q.find(".bak"), std::string::npos) << q;
  }
}

// A file made on Windows may differ in letter case from the name the
// program uses: it is read, backed up and written as the one file, never
// taken for missing and emptied.  So is its marker.
TEST_F(CalMirrorTest, AFileNamedInAnotherCaseIsTheFile) {
  velk_test::writeFile("CAL.TXT", "old");
  std::string bytes;
  EXPECT_EQ(CalMirror_ReadLocal("cal.txt", bytes), CalLocalState::Present);
  EXPECT_EQ(bytes, "old");
  EXPECT_TRUE(CalMirror_WriteKeepingBackup(ruleFor("cal.txt"), "new"));
  EXPECT_EQ(velk_test::readFile("CAL.TXT"), "new");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "old");
  EXPECT_FALSE(fs::exists("cal.txt")) << "one file";

  Link_SetInstrumentIdentity(kSerialA, true);
  velk_test::writeFile("CAL.TXT.PARTIAL", "VELK marker\r\n" + calMarkerEntry(kSerialA, "new"));
  ASSERT_EQ(CalMirror_Stores("cal.txt").size(), 1u);
  CalMirror_StoreFinished("cal.txt", CalMirror_Stores("cal.txt")[0]);
  EXPECT_FALSE(fs::exists("CAL.TXT.PARTIAL"));
}

} // namespace
