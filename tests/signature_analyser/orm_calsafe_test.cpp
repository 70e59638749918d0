// ORM_cal.txt against a misbehaving simulated analyser: the wizard's Store
// cut short by an unplug, and connections to an instrument whose user area
// holds a blank, garbled or different calibration.  The local file is
// replaced only by a whole, valid copy (the old one kept as .bak); a store
// cut short puts the calibration being stored in force; a numbered message
// names the instrument and the file.
#include "signature_analyser/orm_fixture.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/resources/files.h"
#include "link/cal_mirror.h"
#include "platform/files.h"
#include "platform/gui_testing.h"
#include "signature_analyser/station/cal_wizard.h"
#include "support/store_death.h"

namespace {

using orm_test::OrmTest;
namespace sim = velk_sim::ftdisim;
namespace orm = velk_sim::ormsim;

const char* const kDefaultsFile =
    "DAC@10V=28945\r\nDAC@1V=29550\r\nDAC@0V=1110\r\nDAC@-1V=-27575\r\nDAC@-10V=-27015\r\n"
    "ADC0@10V=10240\r\nADC0@-10V=-10240\r\nADC1@10V=10240\r\nADC1@-10V=-10240\r\n";

std::string fileText(const std::string& path) {
  if (!std::filesystem::exists(path)) return "";
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "Warning #0070 ..." for a store begun at the fixture's local time.
std::string cutStoreText(const std::string& replaced = "") {
  return "Warning #0070 ORM310: the calibration store begun 05-Mar-2024 14:07:09 did not complete: "
         "ORM_cal.txt holds the calibration being stored and is loaded" +
         replaced + ". Store the calibration again from the calibration window.";
}

bool storePending() { return !CalMirror_Stores(kOrmCalFile).empty(); }

// User-area word w of a text stored from word 128 on, two bytes a word.
uint16_t wordOfText(const std::string& t, int w) {
  const size_t k = 2 * static_cast<size_t>(w - 128);
  return static_cast<uint16_t>(static_cast<uint8_t>(t[k]) | (static_cast<uint8_t>(t[k + 1]) << 8));
}

class OrmCalSafe : public OrmTest {
protected:
  void SetUp() override {
    velk_test::ChildWorksInParentsFolder();
    OrmTest::SetUp();
    ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 600, 400, "VELK", plat::WinNormal), 0);
    plat::setLocalTimeForTest([] { return plat::LocalTime{2024, 3, 5, 14, 7, 9}; });
    orm::Options o;
    o.UserArea = kDefaultsFile;
    o.Mode = orm::Pacing::Step;
    orm::start(o);
  }
  void TearDown() override {
    ORM_WizardPassHook = nullptr;
    sim::setEepromHook(nullptr);
    sim::failEepromReadAt(-1);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    plat::testing::closeAllWindows();
    OrmTest::TearDown();
  }
  // Runs the wizard: one action a pass of its loop, then the window closed.
  void runWizard(std::deque<std::function<void()>> script) {
    ORM_WizardPassHook = [&script] {
      if (EventCode == plat::EventControl) {
        return; // a click's button-up is still to come
      }
      if (script.empty()) {
        plat::testing::requestClose(kOrmCalWindow);
      } else {
        script.front()();
        script.pop_front();
      }
      plat::wake();
    };
    ORM_CalibrationWindow();
    ORM_WizardPassHook = nullptr;
    EXPECT_TRUE(script.empty());
  }
  // The wizard's points as a technician leaves them, then Store.
  void storeFromWizard(const char* dac10, const char* adc1AtM10 = "-10240") {
    runWizard({[dac10, adc1AtM10] {
                 const std::pair<int, const char*> fields[] = {
                     {596, dac10}, {595, "29550"}, {594, "1110"},   {593, "-27575"}, {592, "-27015"},
                     {598, "10240"}, {600, "-10240"}, {602, "10240"}, {604, adc1AtM10}};
                 for (const auto& [field, text] : fields) plat::setText(field, text);
               },
               [] { EXPECT_TRUE(plat::testing::clickControl(kOrmStoreButton)); }, [] {}});
  }
  void connect() {
    clearMessages();
    ORM_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
  }
  void disconnect() {
    if (LinkRunning.load() == 1) Link_CloseUsb();
  }
  // What a test's own dialog hook was shown.
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> lk(said_);
    return asked_;
  }
  std::mutex said_;
  std::vector<std::string> asked_;
};

TEST_F(OrmCalSafe, AStoreCutShortLeavesTheStoredFileInForceAtTheNextConnect) {
  connect();
  ASSERT_EQ(fileText(kOrmCalFile), kDefaultsFile);
  EXPECT_EQ(ORM_GenDacSpan[10], 55960);

  // The cable comes out at word 153 of the store; the watchdog then closes
  // the link.
  clearMessages();
  sim::unplugAtEepromWrite(153);
  storeFromWizard("30945");
  const std::string stored = fileText(kOrmCalFile);
  ASSERT_NE(stored.find("DAC@10V=30945\r\n"), std::string::npos);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages()[0].rfind("Error #0067 ORM310: storing ORM_cal.txt in the instrument failed at word 153", 0),
            0u)
      << messages()[0];
  EXPECT_TRUE(storePending());
  // The area is a mix: the new words before 153, the old ones from it on.
  EXPECT_EQ(sim::eepromWord(152), wordOfText(stored, 152));
  EXPECT_EQ(sim::eepromWord(153), wordOfText(kDefaultsFile, 153));
  disconnect();

  // Plugged back in: the mix is never copied over the file, which holds
  // the calibration being stored.
  sim::setUnplugged(false);
  for (int i = 0; i < kOrmAmplitudeSteps; ++i) ORM_GenDacSpan[i] = 0;
  connect();
  EXPECT_EQ(messages(), std::vector<std::string>{cutStoreText()});
  EXPECT_EQ(fileText(kOrmCalFile), stored);
  EXPECT_EQ(ORM_GenDacSpan[10], 30945 + 27015) << "DAC@10V of the stored file, not of the mix";
  EXPECT_EQ(fileText("ORM_cal.txt.bak"), kDefaultsFile) << "the file the Store replaced; the mix is kept nowhere";

  // Stored again whole: verified, the marker goes, the next connect is quiet.
  clearMessages();
  storeFromWizard("30945");
  EXPECT_FALSE(storePending());
  disconnect();
  connect();
  EXPECT_TRUE(messages().empty()) << messages()[0];
  EXPECT_EQ(ORM_GenDacSpan[10], 30945 + 27015);
}

// Every Store that replaces a differing ORM_cal.txt keeps it as
// ORM_cal.txt.bak (one generation), and writes the file and the marker's
// entry before the first word goes into the instrument; a backup that
// cannot be written saves nothing and stores nothing in the instrument.
TEST_F(OrmCalSafe, TheStoreKeepsTheFileItReplaces) {
  connect();
  bool firstWrite = true;
  std::string fileAtFirstWord, bakAtFirstWord;
  std::vector<CalStoreEntry> storesAtFirstWord;
  sim::setEepromHook([&](int, bool write) {
    if (!write || !firstWrite) return;
    firstWrite = false;
    fileAtFirstWord = fileText(kOrmCalFile);
    bakAtFirstWord = fileText("ORM_cal.txt.bak");
    storesAtFirstWord = CalMirror_Stores(kOrmCalFile);
  });
  storeFromWizard("30945");
  sim::setEepromHook(nullptr);
  const std::string first = fileText(kOrmCalFile);
  ASSERT_NE(first.find("DAC@10V=30945\r\n"), std::string::npos) << first;
  EXPECT_EQ(fileText("ORM_cal.txt.bak"), kDefaultsFile);
  EXPECT_EQ(fileAtFirstWord, first);
  EXPECT_EQ(bakAtFirstWord, kDefaultsFile);
  ASSERT_EQ(storesAtFirstWord.size(), 1u);
  EXPECT_EQ(storesAtFirstWord[0].stored, first);
  EXPECT_EQ(storesAtFirstWord[0].when, "05-Mar-2024 14:07:09");
  EXPECT_FALSE(storePending()) << "verified";
  EXPECT_TRUE(messages().empty()) << messages()[0];

  // The same text again: nothing to keep.
  std::filesystem::remove("ORM_cal.txt.bak");
  storeFromWizard("30945");
  EXPECT_EQ(fileText(kOrmCalFile), first);
  EXPECT_FALSE(std::filesystem::exists("ORM_cal.txt.bak"));

  sim::clearEepromWriteOrder();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "ORM_cal.txt.bak");
  storeFromWizard("31945");
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Error #0064 File cannot be created: 'ORM_cal.txt.bak', nothing stored in the instrument"});
  EXPECT_EQ(fileText(kOrmCalFile), first);
  EXPECT_FALSE(std::filesystem::exists("ORM_cal.txt.bak"));
  EXPECT_TRUE(sim::eepromWriteOrder().empty());
  std::string inInstrument;
  for (int w = 128; w < 128 + static_cast<int>(first.size() + 1) / 2; ++w) {
    inInstrument += static_cast<char>(sim::eepromWord(w) & 0xFF);
    inInstrument += static_cast<char>(sim::eepromWord(w) >> 8);
  }
  EXPECT_EQ(inInstrument.substr(0, first.size()), first);
  EXPECT_FALSE(storePending());
}

// The program killed in the middle of the wizard's Store (at word 160): the
// child dies with the user area half written; the next start finds the
// marker written before the first word, keeps the stored file and loads it.
TEST_F(OrmCalSafe, AStoreEndedByTheProgramDyingKeepsTheStoredFile) {
  const std::filesystem::path run = velk_test::StoreDeathFolder();
  // In the child: a first store verifies; a second, of texts as long, ends
  // with the process as word 160 is written, so that the mix still reads as
  // a calibration: the new DAC@10V, the old ADC1@-10V.
  const auto storeAndDie = [&] {
    std::filesystem::current_path(run);
    connect();
    storeFromWizard("28945");
    velk_test::DieAtEepromWrite(160);
    storeFromWizard("30945", "-10250");
  };
  EXPECT_EXIT(storeAndDie(), testing::ExitedWithCode(velk_test::kStoreDeathExitCode), "");

  // A fresh start in the folder the child left, the instrument as it died.
  std::filesystem::current_path(run);
  ASSERT_TRUE(velk_test::LoadEepromAtDeath());
  const std::string stored = fileText(kOrmCalFile);
  ASSERT_NE(stored.find("DAC@10V=30945\r\n"), std::string::npos) << stored;
  std::string mixed;
  for (int w = 128; w < 128 + static_cast<int>(stored.size() + 1) / 2; ++w) {
    mixed += static_cast<char>(sim::eepromWord(w) & 0xFF);
    mixed += static_cast<char>(sim::eepromWord(w) >> 8);
  }
  ASSERT_NE(mixed.find("DAC@10V=30945\r\n"), std::string::npos) << mixed;
  ASSERT_NE(mixed.find("ADC1@-10V=-10240\r\n"), std::string::npos) << mixed;
  ASSERT_EQ(ORM_CalCopyKind(mixed), CalCopyKind::Valid) << "the mix passes for a calibration: only the marker tells";
  connect();
  EXPECT_EQ(messages(), std::vector<std::string>{cutStoreText()});
  EXPECT_EQ(fileText(kOrmCalFile), stored);
  EXPECT_EQ(ORM_GenDacSpan[10], 30945 + 27015);
  EXPECT_NEAR(ORM_Adc1Offset, 5.0f, 0.01f) << "ADC1@-10V of the stored file (-10250), not of the mix";
}

// Instrument A's store was cut short.  Instrument B, with a valid
// calibration of its own, is connected next: B's copy becomes the file (A's
// kept as .bak), nothing speaks of a partial store, and B's points are the
// ones applied.  Back on A, the calibration A was being given goes on file
// again (B's kept as .bak) and in force.
TEST_F(OrmCalSafe, APartialStoreInOneInstrumentLeavesAnotherAlone) {
  connect();
  sim::unplugAtEepromWrite(153);
  storeFromWizard("30945");
  const std::string storedForA = fileText(kOrmCalFile);
  std::string aMix;
  for (int w = 128; w < 1024; ++w) {
    for (int b : {sim::eepromWord(w) & 0xFF, sim::eepromWord(w) >> 8}) {
      if (b != 0) aMix += static_cast<char>(b);
    }
  }
  ASSERT_TRUE(storePending());
  disconnect();
  sim::setUnplugged(false);

  // B: another serial number and its own DAC@10V.
  std::string bCal = kDefaultsFile;
  bCal.replace(bCal.find("DAC@10V=28945"), 13, "DAC@10V=29945");
  sim::setDeviceStrings("VX000002", sim::kDefaultProductText);
  sim::setUserArea(bCal);
  connect();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("Info #0075 ORM310's calibration differs from ORM_cal.txt", 0), 0u) << messages()[0];
  EXPECT_EQ(fileText(kOrmCalFile), bCal);
  EXPECT_EQ(fileText("ORM_cal.txt.bak"), storedForA);
  EXPECT_EQ(ORM_GenDacSpan[10], 29945 + 27015);
  disconnect();

  // A again, its partial store still in it.
  sim::setDeviceStrings(sim::kDefaultSerialNumber, sim::kDefaultProductText);
  sim::setUserArea(aMix);
  connect();
  EXPECT_EQ(messages(),
            std::vector<std::string>{cutStoreText(", and the file it replaced is kept as ORM_cal.txt.bak")});
  EXPECT_EQ(fileText(kOrmCalFile), storedForA);
  EXPECT_EQ(fileText("ORM_cal.txt.bak"), bCal);
  EXPECT_EQ(ORM_GenDacSpan[10], 30945 + 27015);
}

// A device without serial number or product text cannot be told from
// another by its identity.  A's store is cut short; B, connected next, is
// asked about it and answers No: B's calibration becomes the file.  When B's
// next read then fails, what is in force is the file, B's, and never the
// calibration A was being given.
TEST_F(OrmCalSafe, AFailedReadNeverUsesAnotherInstrumentsStore) {
  sim::setDeviceStrings("", "");
  connect();
  sim::unplugAtEepromWrite(153);
  storeFromWizard("30945");
  const std::string storedForA = fileText(kOrmCalFile);
  ASSERT_NE(storedForA.find("DAC@10V=30945\r\n"), std::string::npos) << storedForA;
  ASSERT_TRUE(storePending());
  disconnect();
  sim::setUnplugged(false);

  // B, its own DAC@10V; the box answered No.
  std::string bCal = kDefaultsFile;
  bCal.replace(bCal.find("DAC@10V=28945"), 13, "DAC@10V=29945");
  sim::setUserArea(bCal);
  plat::setDialogHook([this](const plat::DialogRequest& r) {
    std::lock_guard<std::mutex> lk(said_);
    asked_.push_back(r.title + " " + r.text);
    plat::DialogAnswer a;
    if ((r.flags & plat::MsgYesNo) != 0) a.result = plat::ResultNo;
    return a;
  });
  connect();
  const std::vector<std::string> toB = asked();
  ASSERT_EQ(toB.size(), 2u);
  EXPECT_EQ(toB[0].rfind("Warning #0097 The instrument connected as " + std::string(kUsbWithoutStrings), 0), 0u)
      << toB[0];
  EXPECT_EQ(toB[1].rfind("Info #0075 ORM310's calibration differs from ORM_cal.txt", 0), 0u) << toB[1];
  EXPECT_EQ(fileText(kOrmCalFile), bCal);
  EXPECT_EQ(fileText("ORM_cal.txt.bak"), storedForA);
  EXPECT_EQ(ORM_GenDacSpan[10], 29945 + 27015);
  EXPECT_TRUE(storePending()) << "A's store stays on record for A";
  disconnect();

  // B again; its read fails at word 300.
  sim::failEepromReadAt(300);
  ORM_GenDacSpan[10] = 7;
  connect();
  const std::vector<std::string> all = asked();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2], "Error #0076 EEPROM read failed at word 300, 'ORM_cal.txt' left unchanged and used.");
  EXPECT_EQ(fileText(kOrmCalFile), bCal);
  EXPECT_EQ(ORM_GenDacSpan[10], 29945 + 27015) << "B's calibration, not the one A was being given";
}

TEST_F(OrmCalSafe, TheInstrumentsCopyReplacesTheFileOnlyWhenValid) {
  const std::string other = std::string(kDefaultsFile) + "DCBIAS@10V=29198\r\n";
  // A technician's name in Latin-1 (0xF6): bytes above 0x7E are text.
  std::string signedOff = std::string("Technician=P. J\xf6rg\r\n") + kDefaultsFile;
  signedOff.replace(signedOff.find("DAC@10V=28945"), 13, "DAC@10V=30945");
  struct Case {
    const char* what;
    std::string instrument; // "<erased>": every word 0xFFFF
    std::string local;      // "": no file
    std::string message;    // the start of the one message, "" none
    std::string fileAfter;
    std::string bakAfter;
    int64_t span10V; // ORM_GenDacSpan of the 10000 mV step after (7 before; 0 uncalibrated)
    std::string bakBefore = "";
  };
  // The instrument's points under another date line: the file holds its
  // calibration, and the backup of another stays.
  const std::string dated = std::string("Calibration date=05/Mar/2024@14:07:09\r\n") + kDefaultsFile;
  const std::string redated = std::string("Calibration date=01/Jan/2020@08:00:00\r\n") + kDefaultsFile;
  const Case cases[] = {
      {"same", kDefaultsFile, kDefaultsFile, "", kDefaultsFile, "", 55960},
      {"differs", other, kDefaultsFile, "Info #0075 ORM310's calibration differs from ORM_cal.txt", other,
       kDefaultsFile, 55960},
      {"no file yet", kDefaultsFile, "", "", kDefaultsFile, "", 55960},
      {"erased, file kept", "<erased>", kDefaultsFile,
       "Warning #0071 ORM310 holds no calibration: ORM_cal.txt was kept and is used.", kDefaultsFile, "", 55960},
      {"empty, no file", "", "",
       "Warning #0071 ORM310 holds no calibration and there is no ORM_cal.txt: readings are not calibrated.", "", "",
       0},
      {"a point missing", "DAC@10V=28945\r\nDAC@1V=29550\r\n", kDefaultsFile,
       "Warning #0072 ORM310 holds a calibration that is not valid: ORM_cal.txt was kept and is used.",
       kDefaultsFile, "", 55960},
      {"a point that is no number", std::string(kDefaultsFile) + "DAC@0V=1x10\r\n", kDefaultsFile, "Warning #0072",
       kDefaultsFile, "", 55960},
      {"not text: control bytes", std::string(kDefaultsFile) + "\x01\x7f", kDefaultsFile, "Warning #0072",
       kDefaultsFile, "", 55960},
      {"a Latin-1 name is text", signedOff, kDefaultsFile, "Info #0075 ORM310's calibration differs", signedOff,
       kDefaultsFile, 30945 + 27015},
      {"the same points under another date line", redated, dated, "", redated, other, 55960, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(kOrmCalFile);
    std::filesystem::remove("ORM_cal.txt.bak");
    if (!c.local.empty()) {
      ASSERT_TRUE(WriteFileAtomic(kOrmCalFile, c.local));
    }
    if (!c.bakBefore.empty()) {
      ASSERT_TRUE(WriteFileAtomic("ORM_cal.txt.bak", c.bakBefore));
    }
    if (c.instrument == "<erased>") {
      for (int w = 128; w <= 1023; ++w) sim::setEepromWord(w, 0xFFFF);
    } else {
      sim::setUserArea(c.instrument);
    }
    ORM_GenDacSpan[10] = 7;
    connect();
    const std::vector<std::string> said = messages();
    if (c.message.empty()) {
      EXPECT_TRUE(said.empty()) << said[0];
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].rfind(c.message, 0), 0u) << said[0];
    }
    EXPECT_EQ(fileText(kOrmCalFile), c.fileAfter);
    EXPECT_EQ(fileText("ORM_cal.txt.bak"), c.bakAfter);
    EXPECT_EQ(ORM_GenDacSpan[10], c.span10V);
    disconnect();
  }
}

// The copy's box left up for long (5 s, the technician away: the scenario,
// not a wait for anything): shown once, after the connect sequence has
// finished, while the communication thread reads frames and its watchdog
// is fed; the link is never stopped for it.
TEST_F(OrmCalSafe, TheCopysBoxComesOnceAfterTheConnectAndStopsNothing) {
  orm::Options o;
  o.UserArea = std::string(kDefaultsFile) + "DCBIAS@10V=29198\r\n"; // differs: Info #0075
  startSim(o, orm::Pacing::RealTime);
  ASSERT_TRUE(WriteFileAtomic(kOrmCalFile, kDefaultsFile));
  startCommThread();
  std::vector<std::string> boxes;
  bool sequenceDoneAtBox = false;
  bool readWhileUp = false;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    boxes.push_back(r.title + " " + r.text);
    sequenceDoneAtBox = ORM_GenVoltage == 200 && SettingsSendPending == 1;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    // With the box still up, what waits comes down to less than a moment's
    // frames (5 s of them would be 125 KB).
    readWhileUp = velk_sim::WaitUntil([] { return sim::queued() < 16384u; });
    return plat::DialogAnswer{};
  });
  ORM_StartConnection();
  // The watchdog's time and more, frames coming: one received more than
  // 2000 ms after the connect, the link up all the while.
  ASSERT_TRUE(velk_sim::WaitUntil([] { return FrameValid.load() == 1; })) << "no frame came";
  const int64_t from = plat::msNow();
  const int64_t end = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
  while (LastRxTime.load() <= from + kOrmWatchdogMs && LinkRunning.load() == 1 && velk_sim::SteadyMs() < end) {
    plat::delayKeepingEvents(20);
  }
  EXPECT_GT(LastRxTime.load(), from + kOrmWatchdogMs) << "frames stopped coming";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Info #0075 ORM310's calibration differs from ORM_cal.txt", 0), 0u) << boxes[0];
  EXPECT_TRUE(sequenceDoneAtBox) << "the box comes once the connect sequence has finished";
  EXPECT_TRUE(readWhileUp) << "frames are read while the box is up";
  EXPECT_EQ(sim::config().opens, 1);
  EXPECT_EQ(sim::config().closes, 0);
  EXPECT_EQ(LinkRunning.load(), 1);
}

} // namespace
