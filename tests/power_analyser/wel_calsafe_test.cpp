// WEL_cal.txt against a misbehaving simulated WEL310: a Save cut short by
// an unplug, and connections to an instrument whose EEPROM holds a blank,
// garbled or different calibration.  The local file is replaced only by a
// whole, valid copy (the old one kept as .bak); a store cut short puts the
// calibration being stored in force; a numbered message names the
// instrument and the file.
#include "power_analyser/wel_window_fixture.h"

#include <sys/stat.h>

#include <filesystem>

#include "link/cal_mirror.h"
#include "platform/files.h"
#include "power_analyser/calibration/calibration.h"
#include "support/cal_marker_file.h"
#include "support/fifo_release.h"
#include "support/immutable_file.h"
#include "support/store_death.h"

namespace {

using velk_sim::WelSim;
namespace ftdisim = velk_sim::ftdisim;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// "Warning #0070 ..." for a store begun at the fixture's local time.
std::string CutStoreText(const std::string& replaced = "") {
  return "Warning #0070 WEL310: the calibration store begun 09-Dec-2026 14:03:22 did not complete: "
         "WEL_cal.txt holds the calibration being stored and is loaded" +
         replaced + ". Store the calibration again from the calibration window.";
}

velk_sim::WelSimCalibration Gain(double vrmsGain) {
  velk_sim::WelSimCalibration c;
  c.vrmsGain = vrmsGain;
  return c;
}

bool StorePending() { return !CalMirror_Stores(kWelCalFile).empty(); }

// Lines of log.txt that hold `text`.
int LoggedTimes(const std::string& text) {
  const std::string log = Exists("log.txt") ? velk_test::readFile("log.txt") : "";
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

class WelCalSafe : public wel_test::SimWindowTest {
protected:
  void SetUp() override {
    velk_test::ChildWorksInParentsFolder();
    SimWindowTest::SetUp();
    activeinstrument = "WEL310";
    plat::setLocalTimeForTest([] {
      plat::LocalTime t;
      t.year = 2026, t.month = 12, t.day = 9, t.hour = 14, t.minute = 3, t.second = 22;
      return t;
    });
  }
  void TearDown() override {
    ftdisim::setEepromHook(nullptr);
    ftdisim::failEepromReadAt(-1);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    plat::setLocalTimeForTest(nullptr);
    SimWindowTest::TearDown();
  }
  // Answers Warning #0097 with yesNoAnswer, noting whether the instrument
  // was streaming when it was asked (the connect had finished).
  void AnswerTheQuestion(bool& streamingWhenAsked) {
    plat::setDialogHook([this, &streamingWhenAsked](const plat::DialogRequest& r) {
      dialogs.push_back(r);
      plat::DialogAnswer a;
      if (r.title == "Warning #0097") {
        streamingWhenAsked = sim->streaming();
        a.result = yesNoAnswer;
      }
      return a;
    });
  }
  void Connect() {
    WEL_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
  }
  // The link as the program leaves it after the instrument went: closed.
  void Disconnect() {
    if (LinkRunning.load() == 1) {
      Link_CloseUsb();
    }
  }
  // The calibration window opened and the coefficients a technician saves
  // typed into it: a voltage gain and a 20 A current gain.
  void TypeCoefficients(const char* vrmsGain, const char* irms20Gain = "0.000005") {
    ASSERT_TRUE(WEL_OpenCalibrationWindow());
    plat::testing::settle();
    const std::pair<int, const char*> fields[] = {{633, "0"}, {637, vrmsGain},   {635, "0"},
                                                  {636, "0"}, {639, "0.000001"}, {640, irms20Gain}};
    for (const auto& [field, text] : fields) plat::setText(field, text);
  }
  // The Urms readout (value and prefix) once it shows `expected`, or what it
  // showed last when it never does.
  std::string Urms(const std::string& expected) {
    WEL_TableCopy table;
    std::string shown;
    PassUntil(
        [&] {
          if (WEL_CopyMeasurementTable(table)) shown = table.Text[1][kWelTextValue] + table.Text[1][kWelTextPrefix];
          return shown == expected;
        });
    return shown;
  }
  // The instrument falls silent; the communication thread's watchdog raises
  // the no-data flag and the handler's pass reconnects.  True once it has.
  bool ReconnectAfterSilence() {
    const int opens = ftdisim::config().opens;
    sim->setSilent(true);
    const bool reconnected = PassUntil([&] { return ftdisim::config().opens > opens; });
    sim->setSilent(false);
    return reconnected;
  }
  // A Save of a new voltage gain cut short by the cable coming out at word
  // 157; the link closed and the cable back in.
  void CutSave(const char* vrmsGain) {
    TypeCoefficients(vrmsGain);
    ftdisim::unplugAtEepromWrite(157);
    Click(kWelCalSaveButton);
    WEL_CloseCalibrationWindow();
    Disconnect();
    ftdisim::setUnplugged(false);
  }
  bool Click(int control) {
    EXPECT_TRUE(plat::testing::clickControl(control)) << control;
    bool close = false;
    for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
      close = WEL_CalibrationWindowEvent(ev) || close;
    }
    return close;
  }
};

TEST_F(WelCalSafe, ASaveCutShortLeavesTheSavedCalibrationInForceAtTheNextConnect) {
  velk_sim::WelSimCalibration before;
  before.vrmsGain = 0.0001;
  sim->setCalibration(before);
  Connect();
  ASSERT_EQ(velk_test::readFile(kWelCalFile), velk_sim::WelSimCalText(before));
  dialogs.clear();

  // The technician saves a new voltage gain; the cable comes out at word 157.
  // Before the first word goes, the file holds what is stored (the one it
  // replaces kept as .bak) and the marker an entry with those bytes.
  TypeCoefficients("0.000105");
  bool firstWrite = true;
  std::string fileAtFirstWord, bakAtFirstWord;
  std::vector<CalStoreEntry> storesAtFirstWord;
  ftdisim::setEepromHook([&](int, bool write) {
    if (!write || !firstWrite) return;
    firstWrite = false;
    fileAtFirstWord = velk_test::readFile(kWelCalFile);
    bakAtFirstWord = Exists("WEL_cal.txt.bak") ? velk_test::readFile("WEL_cal.txt.bak") : "";
    storesAtFirstWord = CalMirror_Stores(kWelCalFile);
  });
  ftdisim::unplugAtEepromWrite(157);
  Click(kWelCalSaveButton);
  ftdisim::setEepromHook(nullptr);
  const std::string saved = velk_test::readFile(kWelCalFile);
  ASSERT_NE(saved.find("VRMSgain=0.000105\r\n"), std::string::npos);
  EXPECT_EQ(fileAtFirstWord, saved);
  EXPECT_EQ(bakAtFirstWord, velk_sim::WelSimCalText(before));
  ASSERT_EQ(storesAtFirstWord.size(), 1u);
  EXPECT_EQ(storesAtFirstWord[0].stored, saved);
  EXPECT_EQ(storesAtFirstWord[0].instrument, std::string("USB serial number ") + ftdisim::kDefaultSerialNumber);
  EXPECT_EQ(storesAtFirstWord[0].when, "09-Dec-2026 14:03:22");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Error #0067 WEL310: storing WEL_cal.txt in the instrument failed at word 157", 0),
            0u)
      << Messages()[0];
  EXPECT_TRUE(StorePending());
  const std::string mixed = WelSim::userAreaText();
  EXPECT_NE(mixed, saved);
  EXPECT_NE(mixed, velk_sim::WelSimCalText(before));
  EXPECT_EQ(WEL_CalCopyKind(mixed), CalCopyKind::Valid) << "the mix passes for a calibration: only the marker tells";
  WEL_CloseCalibrationWindow();

  // Plugged back in and connected again: the mix is not taken.
  Disconnect();
  ftdisim::setUnplugged(false);
  dialogs.clear();
  WEL_VoltageScale = 0.0f;
  Connect();
  EXPECT_EQ(Messages(), std::vector<std::string>{CutStoreText()});
  EXPECT_EQ(velk_test::readFile(kWelCalFile), saved);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.000105f) << "the saved calibration, not the mix";
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), velk_sim::WelSimCalText(before))
      << "what the Save replaced; the connect replaced nothing";

  // Saved again: verified, the marker goes, and the next connect is quiet.
  TypeCoefficients("0.000105");
  dialogs.clear();
  Click(kWelCalSaveButton);
  WEL_CloseCalibrationWindow();
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(StorePending());
  EXPECT_EQ(WelSim::userAreaText(), velk_test::readFile(kWelCalFile));
  Disconnect();
  Connect();
  EXPECT_TRUE(dialogs.empty());
}

// The program killed in the middle of a Save's store (at word 178): the
// child dies with the EEPROM half written; the next start finds the marker
// written before the first word, keeps the saved file and loads it.
TEST_F(WelCalSafe, ASaveEndedByTheProgramDyingKeepsTheSavedFile) {
  const std::filesystem::path run = velk_test::StoreDeathFolder();
  // In the child: connected, the new values typed, Save; the process ends
  // as word 178 is written.
  const auto saveAndDie = [&] {
    std::filesystem::current_path(run);
    velk_sim::WelSimCalibration before;
    before.vrmsGain = 0.0001;
    sim->setCalibration(before);
    Connect();
    TypeCoefficients("0.000105", "0.000007");
    velk_test::DieAtEepromWrite(178);
    Click(kWelCalSaveButton);
  };
  EXPECT_EXIT(saveAndDie(), testing::ExitedWithCode(velk_test::kStoreDeathExitCode), "");

  // A fresh start in the folder the child left, the instrument as it died.
  std::filesystem::current_path(run);
  ASSERT_TRUE(velk_test::LoadEepromAtDeath());
  const std::string saved = velk_test::readFile(kWelCalFile);
  ASSERT_NE(saved.find("VRMSgain=0.000105\r\n"), std::string::npos) << saved;
  const std::string mixed = WelSim::userAreaText();
  ASSERT_NE(mixed.find("VRMSgain=0.000105\r\n"), std::string::npos) << "the new words before 178";
  ASSERT_NE(mixed.find("IRMS20Again=0.000005\r\n"), std::string::npos) << "the old words from 178 on";
  ASSERT_EQ(WEL_CalCopyKind(mixed), CalCopyKind::Valid) << "the mix passes for a calibration: only the marker tells";
  dialogs.clear();
  WEL_VoltageScale = 0.0f;
  IRMS20Again = 0.0f;
  Connect();
  EXPECT_EQ(Messages(), std::vector<std::string>{CutStoreText()});
  EXPECT_EQ(velk_test::readFile(kWelCalFile), saved);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.000105f);
  EXPECT_EQ(IRMS20Again, 0.000007f) << "the saved calibration, not the mix";
}

// Instrument A's Save was cut short.  Instrument B, with a valid
// calibration of its own, is connected next: B's copy becomes the file (A's
// kept as .bak), nothing speaks of a partial store, and B's coefficients are
// the ones applied.  Back on A, the calibration A was being given goes on
// file again (B's kept as .bak) and in force.
TEST_F(WelCalSafe, APartialStoreInOneInstrumentLeavesAnotherAlone) {
  velk_sim::WelSimCalibration aCal;
  aCal.vrmsGain = 0.0001;
  sim->setCalibration(aCal);
  Connect();
  TypeCoefficients("0.000105");
  ftdisim::unplugAtEepromWrite(157);
  Click(kWelCalSaveButton);
  WEL_CloseCalibrationWindow();
  const std::string savedForA = velk_test::readFile(kWelCalFile);
  const std::string aMix = WelSim::userAreaText();
  ASSERT_TRUE(StorePending());
  Disconnect();
  ftdisim::setUnplugged(false);

  // B: another serial number, five times A's voltage gain.
  ftdisim::setDeviceStrings("VX000002", ftdisim::kDefaultProductText);
  velk_sim::WelSimCalibration bCal;
  bCal.vrmsGain = 0.0005;
  sim->setCalibration(bCal);
  dialogs.clear();
  Connect();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Info #0075 WEL310's calibration differs from WEL_cal.txt", 0), 0u) << Messages()[0];
  EXPECT_EQ(velk_test::readFile(kWelCalFile), velk_sim::WelSimCalText(bCal));
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), savedForA);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0005f);
  Disconnect();

  // A again, its partial store still in it.
  ftdisim::setDeviceStrings(ftdisim::kDefaultSerialNumber, ftdisim::kDefaultProductText);
  sim->setUserAreaText(aMix);
  dialogs.clear();
  Connect();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{CutStoreText(", and the file it replaced is kept as WEL_cal.txt.bak")});
  EXPECT_EQ(velk_test::readFile(kWelCalFile), savedForA);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), velk_sim::WelSimCalText(bCal));
  EXPECT_EQ(WEL_VoltageScale.load(), 0.000105f);
}

// What a connection does with the instrument's copy, by what it holds and
// what is on disk.
TEST_F(WelCalSafe, TheInstrumentsCopyReplacesTheFileOnlyWhenValid) {
  velk_sim::WelSimCalibration good;
  good.vrmsGain = 0.0002;
  const std::string local = velk_sim::WelSimCalText(good);
  velk_sim::WelSimCalibration other;
  other.vrmsGain = 0.0003;
  velk_sim::WelSimCalibration zero;
  zero.vrmsGain = zero.irms04Gain = zero.irms20Gain = 0.0;
  const std::string zeroText = velk_sim::WelSimCalText(zero);
  const std::string kBlank = "<erased>";
  // A technician's name in Latin-1 (0xF6): bytes above 0x7E are text.
  const std::string signedOff = "Technician=P. J\xf6rg\r\n" + velk_sim::WelSimCalText(other);
  struct Case {
    const char* what;
    std::string instrument; // kBlank: every word 0xFFFF
    std::string local;      // "": no file
    std::string message;    // the start of the one message, "" none
    std::string fileAfter;  // "": no file
    std::string bakAfter;   // "": no .bak
    float voltageScale;     // after the connect (from 0.5 before)
    std::string bakBefore;  // "": no .bak
  };
  // The instrument's six values in another form: the file holds its
  // calibration, and the backup of another stays.
  velk_sim::WelSimCalibration redated = good;
  redated.calDate = "01/Jan/2020@08:00:00";
  const std::string otherDate = velk_sim::WelSimCalText(redated);
  std::string lineFeeds = local;
  for (size_t at = lineFeeds.find('\r'); at != std::string::npos; at = lineFeeds.find('\r')) lineFeeds.erase(at, 1);
  const std::string older = velk_sim::WelSimCalText(Gain(0.0009));
  const Case cases[] = {
      {"same", local, local, "", local, "", 0.0002f, ""},
      {"differs", velk_sim::WelSimCalText(other), local, "Info #0075 WEL310's calibration differs from WEL_cal.txt",
       velk_sim::WelSimCalText(other), local, 0.0003f, ""},
      {"erased, file kept", kBlank, local,
       "Warning #0071 WEL310 holds no calibration: WEL_cal.txt was kept and is used.", local, "", 0.0002f, ""},
      {"never calibrated (all scales 0), file kept", zeroText, local, "Warning #0071 WEL310 holds no calibration",
       local, "", 0.0002f, ""},
      {"erased, no file", kBlank, "",
       "Warning #0071 WEL310 holds no calibration and there is no WEL_cal.txt: readings are not calibrated.", "", "",
       0.0f, ""},
      {"garbled, file kept", "CALdate=x\r\nVRMSgain=0.00\x01" "02\r\n", local,
       "Warning #0072 WEL310 holds a calibration that is not valid: WEL_cal.txt was kept and is used.", local, "",
       0.0002f, ""},
      {"a Latin-1 name is text", signedOff, local, "Info #0075 WEL310's calibration differs from WEL_cal.txt",
       signedOff, local, 0.0003f, ""},
      {"a scale that is no number", "VRMSgain=0.0002\r\nIRMS04Again=abc\r\n", local, "Warning #0072", local, "",
       0.0002f, ""},
      {"erased, the file's scales all 0", kBlank, zeroText,
       "Warning #0071 WEL310 holds no calibration: WEL_cal.txt was kept", zeroText, "", 0.0f, ""},
      {"the same values under another CALdate", otherDate, local, "", otherDate, older, 0.0002f, older},
      {"the same values with LF line ends", local, lineFeeds, "", local, older, 0.0002f, older},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CalMirror_ForgetRun(); // each case a run of its own: a message is said once a run
    std::filesystem::remove(kWelCalFile);
    std::filesystem::remove("WEL_cal.txt.bak");
    if (!c.local.empty()) velk_test::writeFile(kWelCalFile, c.local);
    if (!c.bakBefore.empty()) velk_test::writeFile("WEL_cal.txt.bak", c.bakBefore);
    if (c.instrument == kBlank) {
      sim->setUserAreaBlank();
    } else {
      sim->setUserAreaText(c.instrument);
    }
    WEL_VoltageScale = 0.5f;
    dialogs.clear();
    Connect();
    if (c.message.empty()) {
      EXPECT_TRUE(dialogs.empty()) << Messages()[0];
    } else {
      ASSERT_FALSE(dialogs.empty());
      EXPECT_EQ(Messages()[0].rfind(c.message, 0), 0u) << Messages()[0];
    }
    EXPECT_EQ(Exists(kWelCalFile) ? velk_test::readFile(kWelCalFile) : "", c.fileAfter);
    EXPECT_EQ(Exists("WEL_cal.txt.bak") ? velk_test::readFile("WEL_cal.txt.bak") : "", c.bakAfter);
    EXPECT_EQ(WEL_VoltageScale.load(), c.voltageScale);
    Disconnect();
  }
}

TEST_F(WelCalSafe, ScalesAllZeroAreSaid) {
  // A local file of zero scales, kept over an erased instrument: the
  // readouts would all read 0, and the program says why.
  velk_sim::WelSimCalibration zero;
  zero.vrmsGain = zero.irms04Gain = zero.irms20Gain = 0.0;
  velk_test::writeFile(kWelCalFile, velk_sim::WelSimCalText(zero));
  sim->setUserAreaBlank();
  Connect();
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1].rfind("Warning #0080 WEL310: the calibration scales of WEL_cal.txt are all 0", 0), 0u)
      << Messages()[1];
  // The analyser reconnecting by itself after silences is not told again:
  // the warning is logged.
  for (int reconnect = 1; reconnect <= 4; ++reconnect) {
    SCOPED_TRACE(reconnect);
    ASSERT_TRUE(ReconnectAfterSilence());
  }
  EXPECT_EQ(DialogsTitled("Warning #0080"), 1);
  EXPECT_EQ(DialogsTitled("Warning #0071"), 1);
  EXPECT_EQ(LoggedTimes("Warning #0080 WEL310: the calibration scales"), 5);
}

TEST_F(WelCalSafe, LoadFromTheWindowFollowsTheSameRule) {
  velk_sim::WelSimCalibration good;
  good.vrmsGain = 0.0002;
  sim->setCalibration(good);
  Connect();
  ASSERT_TRUE(WEL_OpenCalibrationWindow());
  plat::testing::settle();
  sim->setUserAreaBlank();
  dialogs.clear();
  Click(kWelCalLoadButton);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Warning #0071 WEL310 holds no calibration: WEL_cal.txt was kept", 0), 0u);
  EXPECT_EQ(plat::getText(kWelCalFieldVrmsGain), "0.0002") << "the fields show the file kept";
  EXPECT_EQ(velk_test::readFile(kWelCalFile), velk_sim::WelSimCalText(good));
  WEL_CloseCalibrationWindow();
}

// After an unplug the status text and the badge say so before the "No USB"
// box of the failed reconnect is shown.
TEST_F(WelCalSafe, TheBadgeIsUpdatedBeforeTheNoUsbBox) {
  Connect();
  for (int i = 0; i < 4; ++i) Pass();
  ASSERT_EQ(LinkIndicatorState, 1) << "the badge shows the link";
  bool badgeBeforeBox = false, boxSeen = false;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    dialogs.push_back(r);
    if (r.title == "Info #0004" && !boxSeen) {
      boxSeen = true;
      // What image 246 and text 247 were last given.
      badgeBeforeBox = LinkIndicatorState == 0 && plat::getText(kWelLinkText).find("USB disconnected") != std::string::npos;
    }
    return plat::DialogAnswer{};
  });
  ftdisim::setUnplugged(true);
  ASSERT_TRUE(velk_sim::WaitUntil([] { return WEL_NoDataFlag.load() == 1; })) << "the thread never raised the no-data flag";
  ASSERT_TRUE(PassUntil([] { return LinkRunning.load() == 0; })) << "the link never closed";
  EXPECT_TRUE(boxSeen);
  EXPECT_TRUE(badgeBeforeBox);
}

} // namespace

namespace {

// A device that gives neither a serial number nor a product text cannot be
// told from another analyser by its identity: another analyser's entry
// never applies to it, so its own calibration is taken and measured with,
// connect after connect.
TEST_F(WelCalSafe, AStringlessDeviceNeverTakesAnotherAnalysersStore) {
  ftdisim::setDeviceStrings("", "");
  velk_test::writeFile(kWelCalFile, velk_sim::WelSimCalText(Gain(0.0003)));
  velk_test::writeCalMarker(kWelCalFile, "USB serial number VX000002", velk_sim::WelSimCalText(Gain(0.0002)));
  sim->setCalibration(Gain(0.0007));
  for (int connect = 0; connect < 2; ++connect) {
    SCOPED_TRACE(connect);
    dialogs.clear();
    Connect();
    EXPECT_EQ(DialogsTitled("Warning #0070"), 0);
    EXPECT_EQ(DialogsTitled("Warning #0097"), 0) << "nothing to ask: the entry names another analyser";
    EXPECT_EQ(velk_test::readFile(kWelCalFile), velk_sim::WelSimCalText(Gain(0.0007)));
    EXPECT_EQ(WEL_VoltageScale.load(), 0.0007f);
    Disconnect();
  }
  EXPECT_TRUE(Exists(CalMirror_MarkerName(kWelCalFile))) << "the other analyser's entry stays for it";
}

// A stringless device whose own store was cut short, holding neither the
// bytes stored nor the file: the user is asked once the connect has
// finished (the instrument streaming), and the answer puts in force what it
// decides.
TEST_F(WelCalSafe, AStringlessDevicesCutStoreIsAskedAboutAfterTheConnect) {
  ftdisim::setDeviceStrings("", "");
  const std::string stored = velk_sim::WelSimCalText(Gain(0.0001));
  velk_test::writeFile(kWelCalFile, stored);
  velk_test::writeCalMarker(kWelCalFile, kUsbWithoutStrings, stored);
  bool streamingWhenAsked = false;
  AnswerTheQuestion(streamingWhenAsked);

  // Yes: the store cut short; the file, which holds what was being stored,
  // stays in force.
  yesNoAnswer = plat::ResultYes;
  sim->setCalibration(Gain(0.0009));
  WEL_VoltageScale = 0.5f;
  Connect();
  ASSERT_EQ(DialogsTitled("Warning #0097"), 1);
  EXPECT_TRUE(streamingWhenAsked);
  EXPECT_EQ(DialogsTitled("Warning #0070"), 1);
  EXPECT_EQ(velk_test::readFile(kWelCalFile), stored);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0001f);
  Disconnect();

  // No: another analyser; its calibration is taken and used, the entry
  // stays for the one it names.
  yesNoAnswer = plat::ResultNo;
  dialogs.clear();
  sim->setCalibration(Gain(0.0004));
  Connect();
  ASSERT_EQ(DialogsTitled("Warning #0097"), 1);
  EXPECT_EQ(DialogsTitled("Warning #0070"), 0);
  EXPECT_EQ(velk_test::readFile(kWelCalFile), velk_sim::WelSimCalText(Gain(0.0004)));
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), stored);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0004f);
  EXPECT_TRUE(StorePending());
}

// An erased stringless analyser beside an entry for its identity: every
// erased unit gives the same copy, so the answer about one proves nothing
// about the next connect's.  Yes puts the calibration being stored on file;
// the analyser, reconnecting by itself, then runs on the file, which holds
// those bytes beside a blank copy: nothing is asked again.  Where the file
// cannot be written, Yes puts it in force unsaved, and holds while the file
// stays as it was.  No is remembered: nothing is asked again either.
TEST_F(WelCalSafe, AnErasedStringlessAnalyserReconnectingIsAskedOnce) {
  ftdisim::setDeviceStrings("", "");
  const std::string stored = velk_sim::WelSimCalText(Gain(0.0001));
  const std::string file = velk_sim::WelSimCalText(Gain(0.0005));
  const struct {
    const char* what;
    int answer;
    bool writable;
    float scale;
  } cases[] = {
      {"Yes", plat::ResultYes, true, 0.0001f},
      {"Yes, WEL_cal.txt cannot be written", plat::ResultYes, false, 0.0001f},
      {"No", plat::ResultNo, true, 0.0005f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CalMirror_ForgetRun();
    dialogs.clear();
    velk_test::writeFile(kWelCalFile, file);
    velk_test::writeCalMarker(kWelCalFile, kUsbWithoutStrings, stored);
    if (!c.writable) plat::setFileWriteFaultForTest(plat::FileWriteFault::Write, kWelCalFile);
    sim->setUserAreaBlank();
    bool streamingWhenAsked = false;
    AnswerTheQuestion(streamingWhenAsked);
    yesNoAnswer = c.answer;
    Connect();
    for (int reconnect = 1; reconnect <= 4; ++reconnect) {
      SCOPED_TRACE(reconnect);
      ASSERT_TRUE(ReconnectAfterSilence());
    }
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(DialogsTitled("Warning #0097"), 1);
    EXPECT_EQ(DialogsTitled("Error #0089"), c.writable ? 0 : 1);
    EXPECT_EQ(WEL_VoltageScale.load(), c.scale);
    EXPECT_EQ(velk_test::readFile(kWelCalFile), c.writable && c.answer == plat::ResultYes ? stored : file);
    EXPECT_TRUE(StorePending());
    Disconnect();
  }
}

// A Yes carried from one connection to the next is no word about the unit
// then on the link.  Erased stringless A, beside its cut store's entry
// (SA), WEL_cal.txt.bak unwritable: Yes puts SA in force unsaved.  Erased
// B connects while the write still fails: not asked, SA in force.  The
// backup is freed; B's calibration is saved (or not): SA's entry stays on
// record either way.  A third erased unit, the file now writable, is asked
// and not given SA unasked.
TEST_F(WelCalSafe, AYesCarriedFromAnotherConnectionNeverDropsOrWritesACutStore) {
  ftdisim::setDeviceStrings("", "");
  const std::string sa = velk_sim::WelSimCalText(Gain(0.0001));
  const std::string x = velk_sim::WelSimCalText(Gain(0.0005));
  bool streamingWhenAsked = false;
  AnswerTheQuestion(streamingWhenAsked);
  for (const bool bSaves : {true, false}) {
    SCOPED_TRACE(bSaves ? "B saves its calibration" : "B saves nothing");
    CalMirror_ForgetRun();
    for (const char* name : {"WEL_cal.txt", "WEL_cal.txt.bak", "WEL_cal.txt.partial"}) std::filesystem::remove(name);
    dialogs.clear();
    velk_test::writeFile(kWelCalFile, x);
    velk_test::writeCalMarker(kWelCalFile, kUsbWithoutStrings, sa);
    const std::vector<CalStoreEntry> saOnRecord = CalMirror_Stores(kWelCalFile);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "WEL_cal.txt.bak");
    yesNoAnswer = plat::ResultYes;
    sim->setUserAreaBlank(); // A
    Connect();
    EXPECT_EQ(DialogsTitled("Warning #0097"), 1);
    EXPECT_EQ(DialogsTitled("Error #0089"), 1);
    EXPECT_EQ(WEL_VoltageScale.load(), 0.0001f);
    Disconnect();

    sim->setUserAreaBlank(); // B
    WEL_VoltageScale = 0.5f;
    Connect();
    EXPECT_EQ(DialogsTitled("Warning #0097"), 1) << "the write still fails: not asked again";
    EXPECT_EQ(WEL_VoltageScale.load(), 0.0001f);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    if (bSaves) {
      TypeCoefficients("0.0006");
      Click(kWelCalSaveButton);
      WEL_CloseCalibrationWindow();
      EXPECT_EQ(velk_test::readFile(kWelCalFile), WelSim::userAreaText()) << "B's Save verified";
    }
    EXPECT_EQ(CalMirror_Stores(kWelCalFile), saOnRecord) << "SA's record stays";
    const std::string fileBefore = velk_test::readFile(kWelCalFile);
    Disconnect();

    yesNoAnswer = plat::ResultNo;
    sim->setUserAreaBlank(); // a third unit
    Connect();
    EXPECT_EQ(DialogsTitled("Warning #0097"), 2) << "asked: the file could now take SA";
    EXPECT_EQ(velk_test::readFile(kWelCalFile), fileBefore);
    EXPECT_EQ(CalMirror_Stores(kWelCalFile), saOnRecord);
    Disconnect();
  }
}

// A truthful Yes never puts an older calibration over a newer one.  A
// stringless analyser: WEL_cal.txt holds X, the marker an entry storing S.
// A, holding its own calibration, is asked: Yes puts S on file.  The link
// stalls and comes back by itself (the Yes spares the question there), and
// A's calibration is trimmed and saved there, verified: S's entry leaves
// with it.  C is asked nothing; A back keeps its newer calibration on file
// and in force, C's kept as the backup.
TEST_F(WelCalSafe, ATruthfulYesNeverPutsAnOlderCalibrationOverANewerOne) {
  ftdisim::setDeviceStrings("", "");
  const std::string s = velk_sim::WelSimCalText(Gain(0.0001));
  const std::string c = velk_sim::WelSimCalText(Gain(0.0008));
  velk_test::writeFile(kWelCalFile, velk_sim::WelSimCalText(Gain(0.0005)));
  velk_test::writeCalMarker(kWelCalFile, kUsbWithoutStrings, s);
  bool streamingWhenAsked = false;
  AnswerTheQuestion(streamingWhenAsked);
  yesNoAnswer = plat::ResultYes;
  sim->setCalibration(Gain(0.0003)); // A
  Connect();
  EXPECT_EQ(DialogsTitled("Warning #0097"), 1);
  EXPECT_EQ(velk_test::readFile(kWelCalFile), s);
  ASSERT_TRUE(ReconnectAfterSilence());
  EXPECT_EQ(DialogsTitled("Warning #0097"), 1) << "the Yes holds for the run";
  TypeCoefficients("0.0006");
  Click(kWelCalSaveButton);
  WEL_CloseCalibrationWindow();
  const std::string a2 = WelSim::userAreaText();
  ASSERT_EQ(velk_test::readFile(kWelCalFile), a2) << "A's Save verified";
  EXPECT_FALSE(StorePending()) << "S's entry leaves at A's verified store";
  Disconnect();

  yesNoAnswer = plat::ResultNo;
  sim->setUserAreaText(c); // C
  Connect();
  EXPECT_EQ(DialogsTitled("Warning #0097"), 1) << "C is not asked";
  EXPECT_EQ(velk_test::readFile(kWelCalFile), c);
  Disconnect();

  yesNoAnswer = plat::ResultYes; // a truthful Yes, were A asked
  sim->setUserAreaText(a2); // A back
  WEL_VoltageScale = 0.5f;
  Connect();
  EXPECT_EQ(DialogsTitled("Warning #0097"), 1);
  EXPECT_EQ(velk_test::readFile(kWelCalFile), a2);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), c);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0006f) << "A's newer calibration in force";
  Disconnect();
}

// A WEL_cal.txt that cannot be replaced while its folder takes new files
// (immutable, as a mount point or another user's file in a sticky folder):
// a connect and a Save change nothing, and WEL_cal.txt.bak keeps the last
// other calibration.  A Yes whose store it cannot take is asked once over
// five automatic reconnects; once the file can be replaced, it is asked.
TEST_F(WelCalSafe, AnImmutableFileKeepsItsBackupAndAnUnsavedYesIsAskedOnce) {
  ftdisim::setDeviceStrings("", "");
  const std::string x = velk_sim::WelSimCalText(Gain(0.0005));
  const std::string bak = velk_sim::WelSimCalText(Gain(0.0002));
  velk_test::writeFile(kWelCalFile, x);
  velk_test::writeFile("WEL_cal.txt.bak", bak);
  velk_test::ImmutableFile immutable(kWelCalFile);
  if (!immutable.made()) GTEST_SKIP() << "files cannot be made immutable here";
  bool streamingWhenAsked = false;
  AnswerTheQuestion(streamingWhenAsked);
  sim->setCalibration(Gain(0.0003));
  Connect();
  EXPECT_EQ(DialogsTitled("Error #0074"), 1);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0003f) << "the instrument's calibration, unsaved";
  TypeCoefficients("0.0006");
  Click(kWelCalSaveButton);
  WEL_CloseCalibrationWindow();
  EXPECT_EQ(DialogsTitled("Warning #0082"), 1);
  EXPECT_EQ(WelSim::userAreaText(), velk_sim::WelSimCalText(Gain(0.0003))) << "nothing stored";
  EXPECT_EQ(velk_test::readFile(kWelCalFile), x);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), bak);
  EXPECT_FALSE(Exists("WEL_cal.txt.partial"));
  Disconnect();

  const std::string sa = velk_sim::WelSimCalText(Gain(0.0001));
  velk_test::writeCalMarker(kWelCalFile, kUsbWithoutStrings, sa);
  yesNoAnswer = plat::ResultYes;
  sim->setUserAreaBlank(); // erased A, whose store of SA was cut
  Connect();
  for (int reconnect = 1; reconnect <= 5; ++reconnect) {
    SCOPED_TRACE(reconnect);
    ASSERT_TRUE(ReconnectAfterSilence());
  }
  EXPECT_EQ(DialogsTitled("Warning #0097"), 1);
  EXPECT_EQ(DialogsTitled("Error #0089"), 1);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0001f) << "SA in force, unsaved";
  EXPECT_EQ(velk_test::readFile(kWelCalFile), x);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), bak);
  immutable.release();
  yesNoAnswer = plat::ResultNo;
  ASSERT_TRUE(ReconnectAfterSilence());
  EXPECT_EQ(DialogsTitled("Warning #0097"), 2) << "the file can take SA now";
  Disconnect();
}

// A Save made twice (#0067 says "store it again"; a Save made while
// disconnected is made again once connected): the second writes the same
// six values under another CALdate, which is no other calibration, so the
// backup keeps the calibration from before the first Save.
TEST_F(WelCalSafe, ASaveMadeAgainKeepsTheCalibrationFromBeforeAsTheBackup) {
  const std::string before = velk_sim::WelSimCalText(Gain(0.0003));
  velk_test::writeFile(kWelCalFile, before);
  sim->setCalibration(Gain(0.0003));
  Connect();
  TypeCoefficients("0.0004");
  Click(kWelCalSaveButton);
  const std::string first = velk_test::readFile(kWelCalFile);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), before);
  plat::setLocalTimeForTest([] {
    plat::LocalTime t;
    t.year = 2026, t.month = 12, t.day = 9, t.hour = 14, t.minute = 3, t.second = 24;
    return t;
  });
  Click(kWelCalSaveButton);
  WEL_CloseCalibrationWindow();
  EXPECT_NE(velk_test::readFile(kWelCalFile), first) << "saved under another CALdate";
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), before) << "the calibration from before the first Save";
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  Disconnect();
}

// Where the calibration being stored cannot be put on file, it is used
// unsaved, never the other instrument's file; stored bytes a hand made (no
// calibration text) are never put on file, and the good file stays.
TEST_F(WelCalSafe, WhatIsInForceIsWhatTheMessageSays) {
  const std::string bFile = velk_sim::WelSimCalText(Gain(0.0005));
  sim->setCalibration(Gain(0.0009)); // A's partial store
  struct Case {
    const char* what;
    std::string stored;
    bool writesFail;
    const char* said;
    std::string fileAfter;
    float scale;
  } cases[] = {
      {"the file cannot be written", velk_sim::WelSimCalText(Gain(0.0002)), true,
       "Error #0089 WEL310: the calibration store begun 13-Dec-2026 10:00:00 did not complete, and the "
       "calibration being stored could not be written into WEL_cal.txt, so it is used without being saved. Store "
       "the calibration again from the calibration window.",
       bFile, 0.0002f},
      {"random bytes in the marker", std::string(3000, '\x07'), false,
       "Warning #0099 WEL_cal.txt.partial is damaged (the calibration it holds for WEL310 is not valid), so a "
       "calibration store into WEL310 may not have completed: WEL_cal.txt was kept and loaded. Store the calibration "
       "again from the calibration window.",
       bFile, 0.0005f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velk_test::writeFile(kWelCalFile, bFile);
    std::filesystem::remove("WEL_cal.txt.bak");
    velk_test::writeCalMarker(kWelCalFile, std::string("USB serial number ") + ftdisim::kDefaultSerialNumber, c.stored);
    if (c.writesFail) plat::setFileWriteFaultForTest(plat::FileWriteFault::Write);
    WEL_VoltageScale = 0.5f;
    dialogs.clear();
    Connect();
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.said});
    EXPECT_EQ(velk_test::readFile(kWelCalFile), c.fileAfter);
    EXPECT_FALSE(Exists("WEL_cal.txt.bak"));
    EXPECT_EQ(WEL_VoltageScale.load(), c.scale);
    Disconnect();
  }
}

// Two units of one model give the same product text and, without a serial
// number, cannot be told apart by it: unit B, connected after unit A's Save
// was cut short, is asked about once the connect has finished (the
// instrument streaming).  No: B's own calibration goes on file (A's kept as
// .bak) and B reads with it; Yes: the calibration A was being given.
TEST_F(WelCalSafe, TwoUnitsWithOneProductTextAreAskedAbout) {
  ftdisim::setDeviceStrings("", "WEL310");
  // Converters of 0.0001 V a count measuring 230 V: a gain of 0.0007 reads
  // 1610 V, one of 0.0003 690 V.
  sim->setTruth(velk_sim::WelSimTruth{});
  const std::string bOwn = velk_sim::WelSimCalText(Gain(0.0007));
  bool streamingWhenAsked = false;
  AnswerTheQuestion(streamingWhenAsked);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    CalMirror_ForgetRun();
    for (const char* name : {"WEL_cal.txt", "WEL_cal.txt.bak", "WEL_cal.txt.partial"}) std::filesystem::remove(name);
    // Unit A: its calibration on file at the connect, then a Save of a new
    // one cut short.
    sim->setCalibration(Gain(0.0001));
    Connect();
    CutSave("0.0003");
    const std::string aStored = velk_test::readFile(kWelCalFile);
    ASSERT_NE(aStored.find("VRMSgain=0.0003\r\n"), std::string::npos) << aStored;
    ASSERT_TRUE(StorePending());

    // Unit B, with its own calibration.
    sim->setCalibration(Gain(0.0007));
    yesNoAnswer = yes ? plat::ResultYes : plat::ResultNo;
    streamingWhenAsked = false;
    dialogs.clear();
    Connect();
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(dialogs[0].title, "Warning #0097");
    EXPECT_NE(dialogs[0].text.find("USB product WEL310"), std::string::npos) << dialogs[0].text;
    EXPECT_NE(dialogs[0].text.find("09-Dec-2026 14:03:22"), std::string::npos) << dialogs[0].text;
    EXPECT_TRUE(streamingWhenAsked) << "asked once the connect has finished";
    if (yes) {
      EXPECT_EQ(Messages()[1], CutStoreText());
      EXPECT_EQ(velk_test::readFile(kWelCalFile), aStored);
      EXPECT_EQ(WEL_VoltageScale.load(), 0.0003f);
      EXPECT_EQ(Urms("690.0"), "690.0");
    } else {
      EXPECT_EQ(Messages()[1].rfind("Info #0075 WEL310's calibration differs from WEL_cal.txt", 0), 0u)
          << Messages()[1];
      EXPECT_EQ(velk_test::readFile(kWelCalFile), bOwn);
      EXPECT_EQ(velk_test::readFile("WEL_cal.txt.bak"), aStored);
      EXPECT_EQ(WEL_VoltageScale.load(), 0.0007f);
      EXPECT_EQ(Urms("1610"), "1610") << "B's own calibration, not A's";
      EXPECT_TRUE(StorePending()) << "A's store stays on record for A";
    }
    Disconnect();
  }
}

// A store cut short is said once a run for the instrument and the copy it
// holds: the automatic reconnects after a silence only log it; the same
// instrument holding another copy is told again.
TEST_F(WelCalSafe, ACutStoreIsSaidOnceARunPerInstrumentAndCopy) {
  const std::string stored = velk_sim::WelSimCalText(Gain(0.0001));
  velk_test::writeFile(kWelCalFile, stored);
  velk_test::writeCalMarker(kWelCalFile, std::string("USB serial number ") + ftdisim::kDefaultSerialNumber, stored);
  sim->setCalibration(Gain(0.0009)); // what the store cut short left
  Connect();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Warning #0070 WEL310: the calibration store begun 13-Dec-2026 "
                                                 "10:00:00 did not complete: WEL_cal.txt holds the calibration "
                                                 "being stored and is loaded. Store the calibration again from the "
                                                 "calibration window."});
  for (int reconnect = 1; reconnect <= 3; ++reconnect) {
    SCOPED_TRACE(reconnect);
    WEL_VoltageScale = 0.5f;
    ASSERT_TRUE(ReconnectAfterSilence());
    EXPECT_EQ(LinkRunning.load(), 1);
    EXPECT_EQ(DialogsTitled("Warning #0070"), 1);
    EXPECT_EQ(WEL_VoltageScale.load(), 0.0001f) << "the calibration being stored stays in force";
  }
  EXPECT_EQ(LoggedTimes("Warning #0070 WEL310: the calibration store begun"), 4);
  EXPECT_TRUE(StorePending());

  sim->setCalibration(Gain(0.0008));
  ASSERT_TRUE(ReconnectAfterSilence());
  EXPECT_EQ(DialogsTitled("Warning #0070"), 2) << "another copy is told";
}

// A FIFO where the marker should be is never opened for reading (that
// would wait for a writer): it counts as a damaged marker, said once a run,
// and the connects finish with the file in force.  Should a connect block
// on it all the same, the test lets it go by opening the FIFO's other end
// and fails.
TEST_F(WelCalSafe, AFifoForTheMarkerDoesNotHoldUpTheConnect) {
  const std::string local = velk_sim::WelSimCalText(Gain(0.0002));
  velk_test::writeFile(kWelCalFile, local);
  sim->setCalibration(Gain(0.0003));
  const std::string marker = CalMirror_MarkerName(kWelCalFile);
  ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
  {
    const velk_test::FifoRelease release(marker, "a connect");
    for (int connect = 0; connect < 2; ++connect) {
      SCOPED_TRACE(connect);
      WEL_VoltageScale = 0.5f;
      Connect();
      EXPECT_TRUE(sim->streaming());
      EXPECT_EQ(WEL_VoltageScale.load(), 0.0002f) << "the file";
      Disconnect();
    }
  }
  EXPECT_EQ(DialogsTitled("Warning #0099"), 1);
  EXPECT_EQ(Messages().at(0),
            "Warning #0099 WEL_cal.txt.partial is damaged (not a regular file), so a calibration store into WEL310 "
            "may not have completed: WEL_cal.txt was kept and loaded. Store the calibration again from the "
            "calibration window.");
  EXPECT_EQ(velk_test::readFile(kWelCalFile), local);
  struct stat st {};
  EXPECT_TRUE(::stat(marker.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "left as it is";
}

} // namespace
