// The calibration mirror rule and the verified EEPROM store: a copy from the
// instrument never replaces a good local calibration with a worse one.
#include "link_fixture.h"

#include <filesystem>

#include "app/app.h"
#include "app/messages/messages.h"
#include "link/cal_mirror.h"
#include "platform/files.h"
#include "sim/pty.h"
#include "support/cal_marker_file.h"
#include "support/files.h"

namespace {

using link_test::LinkTest;
namespace sim = velk_sim::ftdisim;
namespace fs = std::filesystem;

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
};

// A directory where the file should be: it exists, but cannot be read as a
// file (a mode-000 file cannot stand in: the tests may run as root).
void makeUnreadable(const std::string& name) { fs::create_directory(name); }

TEST_F(CalMirrorTest, TakeInstrumentCopyFollowsTheRule) {
  struct Case {
    const char* what;
    const char* local;      // nullptr: no file
    const char* copy;
    CalCopyKind kind;
    CalMirrorOutcome outcome;
    const char* fileAfter;  // nullptr: no file
    const char* bakAfter;   // nullptr: no backup
    const char* message;    // part of the one message shown, nullptr: none
  } cases[] = {
      {"first copy", nullptr, "A", CalCopyKind::Valid, CalMirrorOutcome::Created, "A", nullptr, nullptr},
      {"same", "A", "A", CalCopyKind::Valid, CalMirrorOutcome::Same, "A", nullptr, nullptr},
      {"differs", "A", "B", CalCopyKind::Valid, CalMirrorOutcome::Replaced, "B", "A", "differs from cal.txt"},
      {"blank, local kept", "A", "", CalCopyKind::Blank, CalMirrorOutcome::KeptLocal, "A", nullptr,
       "WEL310 holds no calibration: cal.txt was kept"},
      {"invalid, local kept", "A", "garbage", CalCopyKind::Invalid, CalMirrorOutcome::KeptLocal, "A", nullptr,
       "not valid: cal.txt was kept"},
      {"blank, no local", nullptr, "", CalCopyKind::Blank, CalMirrorOutcome::NoCalibration, nullptr, nullptr,
       "readings are not calibrated"},
      {"placeholder replaced silently", "PLACE", "B", CalCopyKind::Valid, CalMirrorOutcome::Created, "B", nullptr,
       nullptr},
  };
  CalCopyRule withPlaceholder;
  withPlaceholder.placeholder = "PLACE";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("cal.txt");
    fs::remove("cal.txt.bak");
    if (c.local != nullptr) velk_test::writeFile("cal.txt", c.local);
    const size_t before = messages().size();
    EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", c.copy, c.kind, withPlaceholder), c.outcome);
    EXPECT_EQ(fs::exists("cal.txt"), c.fileAfter != nullptr);
    if (c.fileAfter != nullptr) {
      EXPECT_EQ(velk_test::readFile("cal.txt"), c.fileAfter);
    }
    EXPECT_EQ(fs::exists("cal.txt.bak"), c.bakAfter != nullptr);
    if (c.bakAfter != nullptr) {
      EXPECT_EQ(velk_test::readFile("cal.txt.bak"), c.bakAfter);
    }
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

TEST_F(CalMirrorTest, UnreadableLocalFileIsNeverOverwritten) {
  makeUnreadable("cal.txt");
  std::string bytes;
  EXPECT_EQ(CalMirror_ReadLocal("cal.txt", bytes), CalLocalState::Unreadable);
  EXPECT_EQ(CalMirror_ReadLocal("absent.txt", bytes), CalLocalState::Missing);
  CalInForce load{CalLoadFrom::LocalFile, {}};
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "B", CalCopyKind::Valid, {}, &load),
            CalMirrorOutcome::LocalUnreadable);
  EXPECT_TRUE(fs::is_directory("cal.txt"));
  EXPECT_FALSE(fs::exists("cal.txt.bak"));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("cal.txt cannot be read"), std::string::npos) << messages()[0];
  EXPECT_EQ(load.from, CalLoadFrom::Nothing) << "a family that does not use an unsaved copy loads nothing";
}

TEST_F(CalMirrorTest, NoBackupNoReplacement) {
  velk_test::writeFile("cal.txt", "good");
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "other", CalCopyKind::Valid), CalMirrorOutcome::WriteFailed);
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "good");
  EXPECT_TRUE(anyMessageHas("could not be written"));
}

// A copy judged by the family's own loader: an empty file (made by the loader
// itself) is simply written; a differing calibration is kept as .bak and told;
// an unreadable file, a failed backup or a failed write change nothing and
// tell nothing (the loader says what that means).
TEST_F(CalMirrorTest, WriteKeepingBackupKeepsAnyDifferingCalibration) {
  velk_test::writeFile("cal.txt", "");
  EXPECT_TRUE(CalMirror_WriteKeepingBackup("cal.txt", "A"));
  EXPECT_FALSE(fs::exists("cal.txt.bak"));
  EXPECT_TRUE(CalMirror_WriteKeepingBackup("cal.txt", "A"));
  EXPECT_FALSE(fs::exists("cal.txt.bak"));
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(CalMirror_WriteKeepingBackup("cal.txt", "B"));
  EXPECT_EQ(velk_test::readFile("cal.txt"), "B");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "A");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("Info #0075"), std::string::npos) << messages()[0];

  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
  EXPECT_FALSE(CalMirror_WriteKeepingBackup("cal.txt", "C"));
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "B");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "A");
  makeUnreadable("other.txt");
  EXPECT_FALSE(CalMirror_WriteKeepingBackup("other.txt", "C"));
  EXPECT_TRUE(fs::is_directory("other.txt"));
  EXPECT_EQ(messages().size(), 1u);
}

// Unplugged part-way through a store: the instrument holds a mix of old and
// new words.  The store says so, and the next copy-out keeps the local file
// (and says why) until a store verifies.
TEST_F(CalMirrorTest, InterruptedStoreIsRememberedAndNeverCopiedBack) {
  openUsb();
  sim::setUserArea("Calibration date=old\r\nVrmsGain=1.0\r\n");
  const std::string good = "Calibration date=new\r\nVrmsGain=1.05\r\n";
  velk_test::writeFile("WEL_cal.txt", good);
  sim::setEepromHook([](int offset, bool write) {
    if (write && offset == 140) sim::setUnplugged(true);
  });
  EXPECT_FALSE(Link_LoadEepromFile("WEL_cal.txt"));
  sim::setEepromHook(nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("WEL310: storing WEL_cal.txt in the instrument failed at word 140"),
            std::string::npos)
      << messages()[0];
  EXPECT_TRUE(CalMirror_PartialStorePending("WEL_cal.txt"));

  // Re-plugged: the next connection reads the mix and must not take it.
  Link_CloseUsb();
  sim::setUnplugged(false);
  openUsb();
  EXPECT_TRUE(Link_SaveEepromFile("WEL_cal.txt")) << "the local file is the calibration to load";
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), good);
  EXPECT_FALSE(fs::exists("WEL_cal.txt.bak"));
  EXPECT_TRUE(anyMessageHas("partial calibration store: WEL_cal.txt was kept and loaded"));

  // A store that verifies clears the marker; copies follow the instrument again.
  EXPECT_TRUE(Link_LoadEepromFile("WEL_cal.txt"));
  EXPECT_FALSE(CalMirror_PartialStorePending("WEL_cal.txt"));
  CalMirrorOutcome outcome{};
  EXPECT_TRUE(Link_SaveEepromFile("WEL_cal.txt", {}, &outcome));
  EXPECT_EQ(outcome, CalMirrorOutcome::Same);
}

// A chip that takes every write but keeps a different word: the read-back
// finds it.
TEST_F(CalMirrorTest, StoreIsReadBackAndAMismatchReported) {
  openUsb();
  velk_test::writeFile("ORM_cal.txt", "DAC@10V=61234\r\n");
  sim::setEepromHook([](int offset, bool write) {
    if (!write && offset == 131) sim::setEepromWord(131, 0x2020);
  });
  EXPECT_FALSE(Link_LoadEepromFile("ORM_cal.txt"));
  sim::setEepromHook(nullptr);
  EXPECT_TRUE(CalMirror_PartialStorePending("ORM_cal.txt"));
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
  CalMirrorOutcome outcome{};
  EXPECT_TRUE(Link_SaveEepromFile("WEL_cal.txt", check, &outcome));
  EXPECT_EQ(outcome, CalMirrorOutcome::KeptLocal);
  sim::setUserArea("garbled");
  EXPECT_TRUE(Link_SaveEepromFile("WEL_cal.txt", check, &outcome));
  EXPECT_EQ(outcome, CalMirrorOutcome::KeptLocal);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), "good");
  sim::setUserArea("better");
  EXPECT_TRUE(Link_SaveEepromFile("WEL_cal.txt", check, &outcome));
  EXPECT_EQ(outcome, CalMirrorOutcome::Replaced);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), "better");
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), "good");
}

// The marker keeps one entry per instrument: a store into one instrument
// (cut short or verified) leaves another's pending store alone, and only the
// instrument it names is kept from copying its calibration.
TEST_F(CalMirrorTest, TheMarkerKeepsAnEntryPerInstrument) {
  const auto connectAs = [this](const std::string& serial, const std::string& product) {
    if (LinkRunning.load() == 1) Link_CloseUsb();
    sim::setDeviceStrings(serial, product);
    openUsb();
  };
  velk_test::writeFile("cal.txt", "A's calibration");
  connectAs("VXA", "Vantorix instrument");
  EXPECT_EQ(Link_InstrumentIdentity(), "USB serial number VXA");
  sim::failEepromWriteAt(140);
  EXPECT_FALSE(Link_LoadEepromFile("cal.txt"));
  EXPECT_TRUE(CalMirror_PartialStorePending("cal.txt"));

  connectAs("VXB", "Vantorix instrument");
  EXPECT_FALSE(CalMirror_PartialStorePending("cal.txt")) << "A's marker does not apply to B";
  EXPECT_FALSE(Link_LoadEepromFile("cal.txt")) << "B's store is cut short too";
  EXPECT_TRUE(CalMirror_PartialStorePending("cal.txt"));
  sim::failEepromWriteAt(-1);
  EXPECT_TRUE(Link_LoadEepromFile("cal.txt"));
  EXPECT_FALSE(CalMirror_PartialStorePending("cal.txt")) << "B's verified store settles B";

  connectAs("VXA", "Vantorix instrument");
  EXPECT_TRUE(CalMirror_PartialStorePending("cal.txt")) << "and leaves A's entry";
  const CalPendingStore a = CalMirror_PendingStore("cal.txt");
  ASSERT_TRUE(a.stored.has_value());
  EXPECT_EQ(*a.stored, "A's calibration");
  EXPECT_TRUE(a.displaced) << "B's store went into the file since";

  // A device that gives no serial number is told by its product text; one
  // that gives neither is one of many alike, and another instrument's entry
  // never applies to it.
  connectAs("", "Vantorix WEL310");
  EXPECT_EQ(Link_InstrumentIdentity(), "USB product Vantorix WEL310");
  EXPECT_TRUE(Link_InstrumentTellsApart());
  EXPECT_FALSE(CalMirror_PartialStorePending("cal.txt"));
  connectAs("", "");
  EXPECT_EQ(Link_InstrumentIdentity(), kUsbWithoutStrings);
  EXPECT_FALSE(Link_InstrumentTellsApart());
  EXPECT_FALSE(CalMirror_PartialStorePending("cal.txt"));

  // A's verified store removes the marker.
  connectAs("VXA", "Vantorix instrument");
  EXPECT_TRUE(Link_LoadEepromFile("cal.txt"));
  EXPECT_FALSE(fs::exists(CalMirror_MarkerName("cal.txt")));
}

// A marker of an earlier version names no instrument: it applies to any,
// and a verified store settles it.
TEST_F(CalMirrorTest, AMarkerNamingNoInstrumentAppliesToAny) {
  openUsb();
  velk_test::writeFile("cal.txt", "good");
  velk_test::writeFile("cal.txt.partial", "WEL310 holds a partial store of cal.txt: this file stays the calibration.\r\n");
  EXPECT_TRUE(CalMirror_PartialStorePending("cal.txt"));
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "other", CalCopyKind::Valid), CalMirrorOutcome::PartialStore);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "good");
  EXPECT_TRUE(Link_LoadEepromFile("cal.txt"));
  EXPECT_FALSE(fs::exists("cal.txt.partial"));
}

// An empty file (what a loader leaves for a missing one) holds nothing to
// load: with a store pending it is "no file", never "kept and loaded".
TEST_F(CalMirrorTest, AnEmptyFileBesideAPendingStoreIsNoCalibration) {
  openUsb();
  velk_test::writeFile("cal.txt", "");
  ASSERT_TRUE(CalMirror_StoreStarting("cal.txt"));
  CalInForce load{CalLoadFrom::LocalFile, {}};
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "mix", CalCopyKind::Valid, {}, &load),
            CalMirrorOutcome::NoCalibration);
  EXPECT_EQ(load.from, CalLoadFrom::Nothing);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "");
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().rfind("Warning #0069 WEL310 holds a partial calibration store and there is no cal.txt",
                                    0),
            0u)
      << messages().back();
}

// Nothing whole read from the instrument: the local file, untouched, stays
// the calibration in force (and the message says it is used); without one
// there is nothing to load.
TEST_F(CalMirrorTest, AFailedReadLeavesTheLocalFileInForce) {
  openUsb();
  sim::setUserArea("instrument");
  sim::failEepromReadAt(300);
  EXPECT_FALSE(Link_SaveEepromFile("cal.txt"));
  EXPECT_EQ(messages().back(), "Error #0076 EEPROM read failed at word 300, 'cal.txt' left unchanged.");
  velk_test::writeFile("cal.txt", "local");
  EXPECT_TRUE(Link_SaveEepromFile("cal.txt"));
  EXPECT_EQ(messages().back(), "Error #0076 EEPROM read failed at word 300, 'cal.txt' left unchanged and used.");
  EXPECT_EQ(velk_test::readFile("cal.txt"), "local");
  sim::failEepromReadAt(-1);
}

// Instrument A's store was cut short; B's own calibration went into the
// file since.  Back on A, the file is not A's: the bytes A was being given
// are put back (B's file kept as .bak) and said, never B's loaded for A.
TEST_F(CalMirrorTest, ThePendingStoreIsPutBackWhenTheFileWentToAnotherInstrument) {
  const auto connectAs = [this](const std::string& serial) {
    if (LinkRunning.load() == 1) Link_CloseUsb();
    sim::setDeviceStrings(serial, "Vantorix instrument");
    openUsb();
  };
  connectAs("VXA");
  velk_test::writeFile("WEL_cal.txt", "A new");
  sim::failEepromWriteAt(140);
  EXPECT_FALSE(Link_LoadEepromFile("WEL_cal.txt"));
  sim::failEepromWriteAt(-1);

  // B, with a valid copy of its own: the normal rule.
  connectAs("VXB");
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("WEL_cal.txt", "B", CalCopyKind::Valid), CalMirrorOutcome::Replaced);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), "B");
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), "A new");

  // A again, holding its partial store ("A mix").
  connectAs("VXA");
  const size_t before = messages().size();
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("WEL_cal.txt", "A mix", CalCopyKind::Valid), CalMirrorOutcome::PartialStore);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), "A new");
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), "B");
  ASSERT_EQ(messages().size(), before + 1);
  EXPECT_EQ(messages().back(),
            "Warning #0088 WEL310 holds a partial calibration store, and WEL_cal.txt held another calibration since: "
            "the calibration being stored was written back into WEL_cal.txt and loaded, and the file it replaced is "
            "kept as WEL_cal.txt.bak. Store the calibration again from the calibration window.");
  // From then on the file is A's: the usual word, and a file the technician
  // writes for A meanwhile is kept.
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("WEL_cal.txt", "A mix", CalCopyKind::Valid), CalMirrorOutcome::PartialStore);
  EXPECT_NE(messages().back().find("Warning #0070"), std::string::npos) << messages().back();
  velk_test::writeFile("WEL_cal.txt", "A newer");
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("WEL_cal.txt", "A mix", CalCopyKind::Valid), CalMirrorOutcome::PartialStore);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), "A newer");
  EXPECT_NE(messages().back().find("Warning #0070"), std::string::npos) << messages().back();

  // The file A's was being given cannot be written back: those bytes are
  // used unsaved, never B's calibration; a family that cannot use bytes
  // unsaved is not calibrated.
  connectAs("VXB");
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("WEL_cal.txt", "B", CalCopyKind::Valid), CalMirrorOutcome::Replaced);
  connectAs("VXA");
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
  CalCopyRule unsavedToo;
  unsavedToo.useUnsaved = true;
  CalInForce load;
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("WEL_cal.txt", "A mix", CalCopyKind::Valid, unsavedToo, &load),
            CalMirrorOutcome::PartialStore);
  EXPECT_EQ(load.from, CalLoadFrom::Unsaved);
  EXPECT_EQ(load.bytes, "A new");
  EXPECT_EQ(messages().back(),
            "Error #0089 WEL310 holds a partial calibration store, and WEL_cal.txt held another calibration since: "
            "the calibration being stored could not be written back into WEL_cal.txt, so it is used without being "
            "saved. Store the calibration again from the calibration window.");
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("WEL_cal.txt", "A mix", CalCopyKind::Valid, {}, &load),
            CalMirrorOutcome::NoCalibration);
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(load.from, CalLoadFrom::Nothing);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), "B");
  EXPECT_NE(messages().back().find("so readings are not calibrated."), std::string::npos) << messages().back();

  // A file the technician wrote for A meanwhile (no other instrument since)
  // is kept.
  connectAs("VXA");
  velk_test::writeFile("WEL_cal.txt", "A newer");
  sim::failEepromWriteAt(140);
  EXPECT_FALSE(Link_LoadEepromFile("WEL_cal.txt"));
  sim::failEepromWriteAt(-1);
  velk_test::writeFile("WEL_cal.txt", "A newest");
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("WEL_cal.txt", "A mix", CalCopyKind::Valid), CalMirrorOutcome::PartialStore);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), "A newest");
  EXPECT_NE(messages().back().find("Warning #0070"), std::string::npos) << messages().back();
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
  velk_test::writeFile("JOT_cal.txt", "0\r\n");
  EXPECT_TRUE(CalMirror_StoreStarting("JOT_cal.txt"));
  EXPECT_TRUE(CalMirror_PartialStorePending("JOT_cal.txt"));
  ASSERT_TRUE(connectOn(8));
  EXPECT_EQ(Link_InstrumentIdentity(), "JOT310 on COM8");
  EXPECT_FALSE(CalMirror_PartialStorePending("JOT_cal.txt"));
  ASSERT_TRUE(connectOn(7));
  EXPECT_TRUE(CalMirror_PartialStorePending("JOT_cal.txt"));
  CalMirror_StoreFinished("JOT_cal.txt", true);
  EXPECT_FALSE(CalMirror_PartialStorePending("JOT_cal.txt"));
}

using velk_test::writeCalMarker;

// Whenever the instrument's calibration is read whole, the entry is settled
// by content: a copy holding what the store was given is the store
// completed (the program died after the last word, or a window was closed
// before its read-back), so the entry goes and the copy is taken quietly.
TEST_F(CalMirrorTest, ACopyHoldingTheStoredBytesCompletesTheStore) {
  struct Case {
    const char* what;
    const char* local;   // the file before
    bool tellsApart;     // the instrument's identity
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
    writeCalMarker("cal.txt", "JOT310 on COM9", "NEW", std::string(c.local) == "OTHER");
    const size_t before = messages().size();
    CalInForce inForce;
    CalMirror_TakeInstrumentCopy("cal.txt", "NEW", CalCopyKind::Valid, {}, &inForce);
    EXPECT_EQ(inForce.from, CalLoadFrom::LocalFile);
    EXPECT_EQ(velk_test::readFile("cal.txt"), c.fileAfter);
    EXPECT_EQ(fs::exists("cal.txt.bak"), c.bakAfter != nullptr);
    if (c.bakAfter != nullptr) {
      EXPECT_EQ(velk_test::readFile("cal.txt.bak"), c.bakAfter);
    }
    EXPECT_FALSE(fs::exists(CalMirror_MarkerName("cal.txt")));
    EXPECT_EQ(messages().size(), before) << "neither a partial-store message nor Info #0075";
  }

  // The family says which part of the copy the store wrote: the rest may
  // differ (an ERASE cleared it since).
  Link_SetInstrumentIdentity("JOT310 on COM9", false);
  velk_test::writeFile("cal.txt", "old|erased");
  writeCalMarker("cal.txt", "JOT310 on COM9", "new|image");
  CalCopyRule rule;
  rule.holdsStore = [](std::string_view copy, std::string_view stored) {
    return copy.substr(0, copy.find('|')) == stored.substr(0, stored.find('|'));
  };
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "new|erased", CalCopyKind::Valid, rule), CalMirrorOutcome::Replaced);
  EXPECT_FALSE(fs::exists(CalMirror_MarkerName("cal.txt")));

  // A copy equal to the file settles the store through CalMirror_SettleStore
  // too (a family that compares the file itself).
  writeCalMarker("cal.txt", "JOT310 on COM9", "new|image");
  CalMirror_SettleStore("cal.txt", "new|x", rule);
  EXPECT_FALSE(fs::exists(CalMirror_MarkerName("cal.txt")));
}

// Where the identity cannot tell instruments apart (a serial port, a USB
// device without strings), a copy that equals neither the stored bytes nor
// the file is a store cut short or another instrument: the user says which.
TEST_F(CalMirrorTest, AnInstrumentIdentityCannotTellIsAskedAbout) {
  int asked = 0;
  int answer = plat::ResultYes;
  std::string question;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    std::lock_guard<std::mutex> lk(messagesMutex_);
    messages_.push_back(r.title + " " + r.text);
    plat::DialogAnswer a;
    if ((r.flags & plat::MsgYesNo) != 0) {
      ++asked;
      question = r.title + " " + r.text;
      a.result = answer;
    }
    return a;
  });
  const auto setUp = [](const std::string& fileNow, bool displaced) {
    fs::remove("cal.txt.bak");
    velk_test::writeFile("cal.txt", fileNow);
    writeCalMarker("cal.txt", kUsbWithoutStrings, "A stored", displaced);
  };
  Link_SetInstrumentIdentity(kUsbWithoutStrings, false);

  // Yes, the file went to another instrument since: A's bytes come back.
  setUp("B's", true);
  CalInForce inForce;
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "A mix", CalCopyKind::Valid, {}, &inForce),
            CalMirrorOutcome::PartialStore);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(question.rfind("Warning #0097 The instrument connected as the USB device without serial number or "
                           "product text holds a calibration that equals neither cal.txt nor",
                           0),
            0u)
      << question;
  EXPECT_NE(question.find("Is this the instrument whose store was cut short?"), std::string::npos);
  EXPECT_NE(question.find("Yes: "), std::string::npos);
  EXPECT_NE(question.find("No: it is another instrument"), std::string::npos);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "A stored");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "B's");
  EXPECT_NE(messages().back().find("Warning #0088"), std::string::npos) << messages().back();
  EXPECT_EQ(inForce.from, CalLoadFrom::LocalFile);

  // The same instrument with the same copy is not asked again this run.
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "A mix", CalCopyKind::Valid), CalMirrorOutcome::PartialStore);
  EXPECT_EQ(asked, 1);

  // No: another instrument.  Its copy follows the ordinary rule and the
  // entry stays for the instrument it names, with the file now another's.
  answer = plat::ResultNo;
  setUp("A stored", false);
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "C's", CalCopyKind::Valid), CalMirrorOutcome::Replaced);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "C's");
  EXPECT_EQ(velk_test::readFile("cal.txt.bak"), "A stored");
  ASSERT_TRUE(CalMirror_PendingStore("cal.txt").pending);
  EXPECT_TRUE(CalMirror_PendingStore("cal.txt").displaced);
  // C again: its copy is the file, nothing to ask.
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "C's", CalCopyKind::Valid), CalMirrorOutcome::Same);
  EXPECT_EQ(asked, 2);

  // A whole USB identity is never asked about: its entry is its own.
  Link_SetInstrumentIdentity("USB serial number VXA", true);
  velk_test::writeFile("cal.txt", "A stored");
  writeCalMarker("cal.txt", "USB serial number VXA", "A stored");
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "A mix", CalCopyKind::Valid), CalMirrorOutcome::PartialStore);
  EXPECT_EQ(asked, 2);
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
  CalCopyRule rule;
  rule.reload = [&](const CalInForce& f) { reloads.push_back(f); };
  CalInForce inForce;
  {
    MessageBoxHold connect;
    EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "C's", CalCopyKind::Valid, rule, &inForce),
              CalMirrorOutcome::Asking);
    EXPECT_EQ(inForce.from, CalLoadFrom::LocalFile);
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

// Stored bytes the family's check refuses (a hand-edited marker) are never
// written back: the file stays, and the marker is said to be damaged.
TEST_F(CalMirrorTest, StoredBytesThatFailTheCheckAreNoPutBack) {
  Link_SetInstrumentIdentity("USB serial number VXA", true);
  velk_test::writeFile("cal.txt", "good");
  writeCalMarker("cal.txt", "USB serial number VXA", std::string("\x01\x02random", 8), true);
  CalCopyRule rule;
  rule.check = [](std::string_view copy) {
    return CalMirror_CopyIsText(copy) ? CalCopyKind::Valid : CalCopyKind::Invalid;
  };
  CalInForce inForce;
  EXPECT_EQ(CalMirror_TakeInstrumentCopy("cal.txt", "mix", CalCopyKind::Valid, rule, &inForce),
            CalMirrorOutcome::PartialStore);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "good");
  EXPECT_FALSE(fs::exists("cal.txt.bak"));
  EXPECT_EQ(inForce.from, CalLoadFrom::LocalFile);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().rfind("Warning #0099 cal.txt.partial is damaged: the calibration it holds for WEL310 is "
                                    "not valid",
                                    0),
            0u)
      << messages().back();
}

// A marker that cannot be read (a folder) or is larger than any real one
// applies to every instrument; it is said once a run, not at every connect.
TEST_F(CalMirrorTest, ADamagedMarkerIsSaidOnce) {
  Link_SetInstrumentIdentity("USB serial number VXA", true);
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "300 MB... of 2 MB");
    const std::string file = folder ? "a.txt" : "b.txt";
    velk_test::writeFile(file, "good");
    if (folder) {
      fs::create_directory(CalMirror_MarkerName(file));
    } else {
      velk_test::writeFile(CalMirror_MarkerName(file), std::string(2 << 20, 'x'));
    }
    const size_t before = messages().size();
    for (int connect = 0; connect < 3; ++connect) {
      CalInForce inForce;
      EXPECT_EQ(CalMirror_TakeInstrumentCopy(file, "mix", CalCopyKind::Valid, {}, &inForce),
                CalMirrorOutcome::PartialStore);
      EXPECT_EQ(inForce.from, CalLoadFrom::LocalFile);
      EXPECT_EQ(velk_test::readFile(file), "good");
    }
    ASSERT_EQ(messages().size(), before + 1);
    EXPECT_EQ(messages().back().rfind("Warning #0099 " + CalMirror_MarkerName(file) + " is damaged (", 0), 0u)
        << messages().back();
    EXPECT_NE(messages().back().find(file + " was kept and loaded."), std::string::npos) << messages().back();
  }
}

// Nothing whole read from the instrument, whose store was cut short and
// whose file went to another instrument since: the bytes being stored are
// in force (unsaved), never the other instrument's file.
TEST_F(CalMirrorTest, AFailedReadUsesTheStoredBytesWhereTheFileIsAnothers) {
  openUsb();
  const std::string me = Link_InstrumentIdentity();
  velk_test::writeFile("cal.txt", "B's");
  writeCalMarker("cal.txt", me, "A stored", true);
  sim::failEepromReadAt(300);
  CalInForce inForce;
  EXPECT_FALSE(Link_SaveEepromFile("cal.txt", {}, nullptr, &inForce));
  EXPECT_EQ(inForce.from, CalLoadFrom::Unsaved);
  EXPECT_EQ(inForce.bytes, "A stored");
  EXPECT_EQ(messages().back(), "Error #0076 EEPROM read failed at word 300, 'cal.txt' left unchanged; the calibration "
                               "being stored into the instrument is used without being saved.");
  // Not displaced: the file is this instrument's own.
  writeCalMarker("cal.txt", me, "A stored", false);
  EXPECT_TRUE(Link_SaveEepromFile("cal.txt", {}, nullptr, &inForce));
  EXPECT_EQ(inForce.from, CalLoadFrom::LocalFile);
  sim::failEepromReadAt(-1);
  EXPECT_EQ(velk_test::readFile("cal.txt"), "B's");
}

} // namespace
