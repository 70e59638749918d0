// UPLOAD end to end: the wizard's real loop, link and communication thread
// against the simulated DRX725 streaming on a pseudo-terminal, with faults
// on the line towards the instrument.  A clean upload ends with the tick once
// the block has been read back; with bits flipped in the register packets
// the tick stands only over an instrument holding every byte of the file,
// otherwise the bytes are named; a link cut in the middle leaves the marker,
// and the next connection's download keeps DRX_cal.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/resources/files.h"
#include "app/resources/text.h"
#include "curve_tracer/drx_wizard_fixture.h"
#include "link/cal_mirror.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sim/drx_sim_calibration.h"

namespace {

constexpr int kCom = 48;
constexpr const char* kMarker = "DRX_cal.txt.partial";

// The simulator's own calibration bytes (what its memory holds at start).
std::vector<uint8_t> simBytes() { return velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines); }

// A new calibration to upload: the simulator's with its first line and its
// 69th (RANGE4's +run Vc code) changed, so that a store cut after the first
// chunks leaves a block half new and half old, valid all the same.
std::string newFile() {
  velk_sim::DrxCalLineTexts lines = velk_sim::DrxSimCalibration().lines;
  lines[0] = "10.001";
  lines[68] = "2000001";
  const std::vector<uint8_t> bytes = velk_sim::DrxCalFileBytes(lines);
  return std::string(bytes.begin(), bytes.end());
}

// The bytes the instrument holds differently from `file`.
std::vector<int> wrongBytes(const velk_sim::DrxCalMemory& memory, const std::string& file) {
  std::vector<int> wrong;
  for (int i = 0; i < kDrxCalFileBytes; ++i) {
    if (memory[static_cast<std::size_t>(i)] != static_cast<uint8_t>(file[static_cast<std::size_t>(i)])) {
      wrong.push_back(i);
    }
  }
  return wrong;
}

class DrxUploadCheckE2e : public drx_test::StreamingWizardTest {
protected:
  DrxUploadCheckE2e() : StreamingWizardTest(kCom) {}
  void TearDown() override {
    plat::setLocalTimeForTest(nullptr);
    StreamingWizardTest::TearDown();
  }
  void SetUp() override {
    StreamingWizardTest::SetUp();
    sim->setSpeed(20);
    ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, newFile()));
    DRX_WizardIdleWaitMs = 20;
    Open();
  }

  // UPLOAD pressed; passes until the transfer and its read-back have ended,
  // `during` called after each.  True when it ended in time.
  bool Upload(const std::function<void()>& during = {}) {
    if (!plat::testing::clickControl(kDrxUploadButton)) {
      return false;
    }
    DRX_WizardPass(); // takes the click: the first chunk goes out
    plat::testing::clearEvents();
    return RunUntil(
        [&] {
          if (during) {
            during();
          }
          return DRX_Wizard.UploadActive == 0 && DRX_UploadReadBackRunning.load() == 0;
        },
        60000);
  }
  // UPLOAD pressed and the click taken (a question answered by yesNoAnswer).
  void ClickUpload() {
    ASSERT_TRUE(plat::testing::clickControl(kDrxUploadButton));
    DRX_WizardPass();
    plat::testing::clearEvents();
  }
  // After No to UPLOAD's question: no upload started, no store marked, and
  // while records keep coming and the wizard takes them nothing is sent;
  // the instrument keeps `memory`.
  void ExpectNothingUploaded(const velk_sim::DrxCalMemory& memory) {
    EXPECT_EQ(DRX_Wizard.UploadActive, 0) << "No sends nothing";
    EXPECT_FALSE(std::filesystem::exists(kMarker));
    const uint64_t taken = DRX_RxRing.Taken.load();
    ASSERT_TRUE(RunUntil([&] { return DRX_RxRing.Taken.load() > taken + 50; }));
    EXPECT_TRUE(sim->state().uploads.empty());
    EXPECT_EQ(sim->calMemory(), memory) << "the unit keeps its own calibration";
  }
  // From now on every box is recorded with whether the wizard's window and
  // the link were still there when it came.
  void WatchBoxes() {
    onBox = [this] { stateAtBoxes.emplace_back(plat::isWindow(kDrxWizardWindow), LinkRunning.load() == 1); };
  }
  std::vector<std::pair<bool, bool>> stateAtBoxes; // window, link

  // The wizard closed (the link with it).
  void CloseWizard() {
    ASSERT_TRUE(plat::testing::requestClose(kDrxWizardWindow));
    ASSERT_TRUE(RunUntil([] { return DRX_Wizard.WizardQuit == 1; }, 2000));
    DRX_WizardClose();
  }
  // A curve tracer holding `memory` on COM<com> connected next: the passes
  // of the main window's handler run until the calibration download ends,
  // `during` called after each.
  void ConnectAndDownload(const velk_sim::DrxCalMemory& memory, int com = kCom,
                          const std::function<void()>& during = {}) {
    sim.reset(); // first: it clears VELK_COM<n>
    sim = std::make_unique<velk_sim::DrxSim>(com);
    ASSERT_TRUE(sim->ok());
    sim->setSpeed(20);
    sim->setCalMemory(std::vector<uint8_t>(memory.begin(), memory.end()));
    DRX_ComPort = com;
    DRX_StartConnection(); // the connect starts the download over
    ASSERT_EQ(DRX_CalDownloadState, 0);
    ASSERT_EQ(LinkRunning.load(), 1);
    const int64_t end = velk_sim::SteadyMs() + 60000;
    while (DRX_CalDownloadState != 14 && velk_sim::SteadyMs() < end) {
      if (Link_QueueWaiting(DRX_RxRing) == 0) {
        plat::waitEvent(2);
      }
      DRX_HandleEvent();
      if (during) {
        during();
      }
    }
    ASSERT_EQ(DRX_CalDownloadState, 14);
  }
  std::string FileNow() {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(kDrxCalFileName, bytes));
    return bytes;
  }
};

TEST_F(DrxUploadCheckE2e, ACleanUploadIsReadBackThenTicks) {
  bool markedWhileSending = true, tickDuringReadBack = false;
  ASSERT_TRUE(Upload([&] {
    if (DRX_Wizard.UploadActive == 1 && !std::filesystem::exists(kMarker)) {
      markedWhileSending = false;
    }
    if (DRX_UploadReadBackRunning.load() == 1 && Shown(kDrxUploadTick)) {
      tickDuringReadBack = true;
    }
  }));
  EXPECT_TRUE(markedWhileSending);
  EXPECT_FALSE(tickDuringReadBack);
  EXPECT_TRUE(Shown(kDrxUploadTick));
  EXPECT_FALSE(std::filesystem::exists(kMarker));
  ASSERT_TRUE(sim->waitFor([&] { return sim->state().uploads.size() >= 256; }));
  EXPECT_EQ(sim->state().uploads.size(), 256u);
  EXPECT_TRUE(wrongBytes(sim->calMemory(), newFile()).empty());
  EXPECT_TRUE(Messages().empty());
}

// Closing the wizard while the block is read back: the window and its link
// close with no box in between, the entry keeps the bytes sent, and then one
// Info #0098 says the check ends at the next connect.  Until the close the
// text in the bar's place followed the read.
TEST_F(DrxUploadCheckE2e, ClosingDuringTheReadBackLeavesItToTheNextConnect) {
  ASSERT_NO_FATAL_FAILURE(ClickUpload());
  std::vector<std::string> texts;
  ASSERT_TRUE(RunUntil([&] {
    const std::string text = plat::getText(DRX_WizardControls.CheckText);
    if (DRX_UploadReadBackRunning.load() == 1 && Shown(DRX_WizardControls.CheckText) &&
        (texts.empty() || texts.back() != text)) {
      texts.push_back(text);
    }
    return texts.size() >= 40; // well into the first read
  }));
  WatchBoxes();
  CloseWizard();
  EXPECT_FALSE(plat::isWindow(kDrxWizardWindow));
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(DRX_UploadReadBackRunning.load(), 0);
  EXPECT_EQ(texts[0], "Checking: waiting for byte 0 (read 1 of 2)");
  EXPECT_EQ(texts[1], "Checking byte 2 of 1024 (read 1 of 2)");
  EXPECT_EQ(texts[2], "Checking byte 4 of 1024 (read 1 of 2)");
  const std::vector<CalStoreEntry> stores = CalMirror_Stores(kDrxCalFileName);
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].stored, newFile());
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Info #0098|DRX725: the calibration wizard was closed before the stored block was read "
                            "back; the check ends at the next connect, when the block the instrument holds is "
                            "compared with what was stored."});
  EXPECT_EQ(stateAtBoxes, (std::vector<std::pair<bool, bool>>{{false, false}})) << "the box came after the close";

  // The next connect: the download's agreeing passes equal DRX_cal.txt and
  // what was uploaded, so the upload is complete and its entry goes; nothing
  // speaks of a partial store or asks.
  dialogs.clear();
  const velk_sim::DrxCalMemory held = sim->calMemory();
  ASSERT_EQ(std::string(held.begin(), held.end()), newFile());
  ConnectAndDownload(held);
  EXPECT_EQ(FileNow(), newFile());
  EXPECT_FALSE(std::filesystem::exists(kMarker));
  EXPECT_TRUE(Messages().empty()) << Messages().front();
}

// Instrument A's UPLOAD is cut short; curve tracer B on another port is
// connected next, and its calibration becomes DRX_cal.txt.  Back on A's
// port, the port cannot tell A from a third instrument: the user is asked,
// and on Yes what A was being given goes on file again (B's kept as
// DRX_cal.txt.bak) and in force, never B's.
TEST_F(DrxUploadCheckE2e, ACutUploadIsPutBackWhenAnotherInstrumentTookTheFile) {
  const std::string aFile = newFile();
  sim->hangUpAfterUploads(36); // byte 144
  ASSERT_TRUE(Upload());
  ASSERT_TRUE(std::filesystem::exists(kMarker));
  CloseWizard();
  const velk_sim::DrxCalMemory aPartial = sim->calMemory();

  dialogs.clear();
  const std::vector<uint8_t> b = simBytes();
  velk_sim::DrxCalMemory bMemory{};
  std::copy(b.begin(), b.end(), bMemory.begin());
  ConnectAndDownload(bMemory, kCom + 1);
  EXPECT_EQ(FileNow(), std::string(bMemory.begin(), bMemory.end()));
  EXPECT_EQ(MessagesWith("Warning #0097|"), 0) << "B's port names no store";
  DRX_StopConnection();

  dialogs.clear();
  yesNoAnswer = plat::ResultYes;
  ConnectAndDownload(aPartial);
  EXPECT_EQ(MessagesWith("Warning #0097|"), 1);
  EXPECT_EQ(MessagesWith("Warning #0070|"), 1);
  EXPECT_EQ(MessagesWith("the file it replaced is kept as DRX_cal.txt.bak"), 1);
  EXPECT_EQ(FileNow(), aFile);
  std::string bak;
  ASSERT_TRUE(ReadFileBytes(kDrxCalBackupName, bak));
  EXPECT_EQ(bak, std::string(bMemory.begin(), bMemory.end()));
  const DRX_CalCoefficientsType fromA = DRX_CoefficientsFromBytes(aFile);
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, fromA.VbActiveDac.Gain) << "A's calibration is in force";
}

// Instrument A's UPLOAD is cut short; curve tracer B is connected on the
// same port, which cannot tell it from A: asked about A's upload, No, and
// B's calibration becomes DRX_cal.txt.  B is then uploaded and verified
// there: its entry goes and A's stays, as B's bytes are not A's and nobody
// said B was A.  A comes back on the port: asked, naming when A's upload
// began; Yes, and what A was given is on file (B's kept as .bak) and in force.
TEST_F(DrxUploadCheckE2e, ACutUploadOutlivesAnotherInstrumentsUploadOnTheSamePort) {
  const std::string aFile = newFile();
  plat::setLocalTimeForTest([] { return plat::LocalTime{2026, 3, 14, 9, 26, 53}; });
  sim->hangUpAfterUploads(36);
  ASSERT_TRUE(Upload());
  CloseWizard();
  const velk_sim::DrxCalMemory aPartial = sim->calMemory();
  plat::setLocalTimeForTest([] { return plat::LocalTime{2026, 3, 15, 10, 0, 0}; });

  // B on the same port, with a calibration of its own, then its new one
  // uploaded.
  dialogs.clear();
  yesNoAnswer = plat::ResultNo;
  const std::vector<uint8_t> b = simBytes();
  velk_sim::DrxCalMemory bMemory{};
  std::copy(b.begin(), b.end(), bMemory.begin());
  ConnectAndDownload(bMemory);
  EXPECT_EQ(MessagesWith("Warning #0097|"), 1);
  EXPECT_EQ(FileNow(), std::string(bMemory.begin(), bMemory.end()));
  velk_sim::DrxCalLineTexts lines = velk_sim::DrxSimCalibration().lines;
  lines[0] = "10.002";
  const std::vector<uint8_t> bNewBytes = velk_sim::DrxCalFileBytes(lines);
  const std::string bNew(bNewBytes.begin(), bNewBytes.end());
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, bNew));
  drx_test::FileIsUnitsOwn(); // made for B, as CREATE of its own fields leaves it
  ASSERT_TRUE(DRX_BuildWizardWindow());
  ASSERT_TRUE(DRX_WizardStart());
  dialogs.clear();
  ASSERT_TRUE(Upload());
  EXPECT_TRUE(Shown(kDrxUploadTick));
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  const std::vector<CalStoreEntry> stores = CalMirror_Stores(kDrxCalFileName);
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].stored, aFile);
  CloseWizard();

  // A again.
  dialogs.clear();
  yesNoAnswer = plat::ResultYes;
  ConnectAndDownload(aPartial);
  EXPECT_EQ(MessagesWith("Warning #0097|"), 1);
  EXPECT_EQ(MessagesWith(" begun 14-Mar-2026 09:26:53, which did not complete."), 1);
  EXPECT_EQ(MessagesWith("Warning #0070|"), 1);
  EXPECT_EQ(FileNow(), aFile);
  std::string bak;
  ASSERT_TRUE(ReadFileBytes(kDrxCalBackupName, bak));
  EXPECT_EQ(bak, bNew);
  const DRX_CalCoefficientsType fromA = DRX_CoefficientsFromBytes(aFile);
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, fromA.VbActiveDac.Gain) << "A's calibration is in force";
  EXPECT_EQ(DRX_CalCoefficients.Ic[3].Gain, fromA.Ic[3].Gain) << "what A was given, not what it holds";
}

// One bit in a hundred flipped on its way to the instrument drops about one
// register packet in thirteen, and so loses or misplaces a chunk in five.  Each seed
// ends with the tick over an instrument holding the file's every byte, or
// with Error #0093 naming exactly the bytes it holds wrong.  Which packets
// the faults hit depends on the polls between them, and so on how busy the
// machine is: at this rate an upload now and then ends unverified, so the
// seeds go on (at most ten) until one has ended with the tick.
TEST_F(DrxUploadCheckE2e, NoisyLineEndsWithEveryByteRightOrTheWrongOnesNamed) {
  const std::string file = newFile();
  int ticks = 0, chunks = 0;
  for (uint32_t seed = 1; seed <= 10 && (seed <= 4 || ticks == 0); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    sim->setCalMemory(std::vector<uint8_t>(kDrxCalFileBytes, 0xFF)); // as after ERASE: every lost chunk shows
    const std::size_t before = sim->state().uploads.size();
    dialogs.clear();
    velk_sim::LineFaults faults;
    faults.flipReadPerMille = 10;
    faults.seed = seed;
    sim->setLineFaults(faults);
    ASSERT_TRUE(Upload());
    sim->setLineFaults({});
    const std::vector<int> wrong = wrongBytes(sim->calMemory(), file);
    chunks += static_cast<int>(sim->state().uploads.size() - before);
    if (Shown(kDrxUploadTick)) {
      ++ticks;
      EXPECT_TRUE(wrong.empty()) << "a tick over byte(s) " << FormatNumberRuns(wrong);
      EXPECT_FALSE(std::filesystem::exists(kMarker));
      EXPECT_TRUE(Messages().empty());
    } else {
      EXPECT_FALSE(wrong.empty());
      EXPECT_TRUE(std::filesystem::exists(kMarker));
      EXPECT_EQ(Messages().size(), 1u);
      EXPECT_EQ(MessagesWith("Error #0093|DRX725 UPLOAD not verified: byte(s) " + FormatNumberRuns(wrong) +
                             " of DRX_cal.txt did not"),
                1)
          << (Messages().empty() ? std::string("no message") : Messages()[0]);
    }
  }
  EXPECT_GE(ticks, 1) << "faults this rare leave most uploads verified";
  EXPECT_GT(chunks, 4 * 256) << "the faults lost chunks, and they were sent again";
  RecordProperty("verified", ticks);
}

// The link cut after 20 of the 256 chunks: Error #0067 and the marker.  At
// the next connection the download finds the instrument's block, half new
// and half old but valid, and does not take it: DRX_cal.txt, which holds
// what was being uploaded, stays and is loaded, and Warning #0070 says to
// upload again.  The entry stays until an upload is verified.
TEST_F(DrxUploadCheckE2e, ALinkCutMidUploadLeavesTheMarkerAndTheNextDownloadKeepsTheFile) {
  const std::string file = newFile();
  sim->hangUpAfterUploads(20);
  ASSERT_TRUE(Upload());
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(MessagesWith("Error #0067|"), 1);
  EXPECT_FALSE(Shown(kDrxUploadTick));
  ASSERT_TRUE(std::filesystem::exists(kMarker));
  CloseWizard();
  EXPECT_EQ(MessagesWith("#0098"), 0) << "no check was running at the close";

  const velk_sim::DrxCalMemory partial = sim->calMemory();
  const std::string partialBytes(partial.begin(), partial.end());
  ASSERT_NE(partialBytes, file);
  const std::vector<uint8_t> old = simBytes();
  ASSERT_NE(partialBytes, std::string(old.begin(), old.end()));
  ASSERT_EQ(DRX_JudgeCalBytes(partialBytes), CalCopyKind::Valid) << "a partial store that passes the check";

  // The instrument plugged in again, holding the partial block.  Its port
  // cannot tell it from another curve tracer: the user says it is the one.
  dialogs.clear();
  yesNoAnswer = plat::ResultYes;
  ConnectAndDownload(partial);
  EXPECT_EQ(FileNow(), file);
  EXPECT_FALSE(std::filesystem::exists(kDrxCalBackupName));
  EXPECT_TRUE(std::filesystem::exists(kMarker));
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(kDrxCalFileName, lines));
  const DRX_CalCoefficientsType fromFile = DRX_DeriveCoefficients(DRX_CalNumbersFromLines(lines));
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, fromFile.VbActiveDac.Gain) << "the file's calibration is in use";
  EXPECT_EQ(MessagesWith("Warning #0097|"), 1);
  EXPECT_EQ(MessagesWith("Warning #0070|"), 1);
  EXPECT_EQ(MessagesWith("DRX_cal.txt holds the calibration being stored and is loaded. Store the calibration "
                         "again"),
            1);
  EXPECT_EQ(MessagesWith("#0075"), 0);
  EXPECT_EQ(Messages().size(), 2u);
}

// Curve tracer A connected and downloaded; Disconnect, B (its own
// calibration) on the same port, Connect: the Connect downloads B's block,
// which goes through the rule (Info #0075, DRX_cal.txt takes it, A's kept
// as .bak), and B's calibration is in force.  Until the file has been
// loaded again nothing of A's is in force, and where the file cannot be
// read the uncalibrated state stays.  Then A goes back on the port and the
// wizard is opened at once, before A's block has been read: UPLOAD asks
// first, No sends nothing, Yes uploads as ever.
TEST_F(DrxUploadCheckE2e, ACurveTracerSwappedOnThePortIsReadAtTheConnectAndAnUploadBeforeThatAsks) {
  CloseWizard();
  const std::vector<uint8_t> a = simBytes();
  velk_sim::DrxCalMemory aMemory{}, bMemory{};
  std::copy(a.begin(), a.end(), aMemory.begin());
  velk_sim::DrxCalLineTexts lines = velk_sim::DrxSimCalibration().lines;
  lines[0] = "10.003";
  const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(lines);
  std::copy(b.begin(), b.end(), bMemory.begin());
  const std::string aText(a.begin(), a.end()), bText(b.begin(), b.end());
  ConnectAndDownload(aMemory);
  ASSERT_EQ(FileNow(), aText);
  ASSERT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, DRX_CoefficientsFromBytes(aText).VbActiveDac.Gain);

  dialogs.clear();
  DRX_StopConnection();
  ConnectAndDownload(bMemory);
  EXPECT_EQ(MessagesWith("'s calibration differs from DRX_cal.txt: DRX_cal.txt now holds the instrument's"), 1)
      << ::testing::PrintToString(Messages());
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(FileNow(), bText);
  std::string bak;
  ASSERT_TRUE(ReadFileBytes(kDrxCalBackupName, bak));
  EXPECT_EQ(bak, aText);
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, DRX_CoefficientsFromBytes(bText).VbActiveDac.Gain)
      << "B's calibration is in force";

  // A file that cannot be read: the Connect leaves nothing of B's in force.
  DRX_StopConnection();
  std::filesystem::rename(kDrxCalFileName, "DRX_cal.keep");
  std::filesystem::create_directory(kDrxCalFileName);
  DRX_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  const int64_t end = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
  while (DRX_CalDownloadState < 2 && velk_sim::SteadyMs() < end) {
    if (Link_QueueWaiting(DRX_RxRing) == 0) {
      plat::waitEvent(2);
    }
    DRX_HandleEvent();
  }
  ASSERT_GE(DRX_CalDownloadState, 2) << "the download never began: " << DRX_StatusText;
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, 1.0) << "uncalibrated, not the connection before's";
  EXPECT_EQ(DRX_CalCoefficients.Vc.Offset, 0.0);
  DRX_StopConnection();
  std::filesystem::remove(kDrxCalFileName);
  std::filesystem::rename("DRX_cal.keep", kDrxCalFileName);

  // A back on the port, the wizard opened before its block has been read.
  sim->setCalMemory(std::vector<uint8_t>(aMemory.begin(), aMemory.end()));
  dialogs.clear();
  DRX_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(DRX_BuildWizardWindow());
  ASSERT_TRUE(DRX_WizardStart());
  yesNoAnswer = plat::ResultNo;
  ASSERT_NO_FATAL_FAILURE(ClickUpload());
  ASSERT_EQ(MessagesWith("Warning #0102|"), 1) << ::testing::PrintToString(Messages());
  EXPECT_EQ(MessagesWith(" on COM48 has not been read since it was connected, so its values are kept nowhere: "
                         "UPLOAD replaces them with DRX_cal.txt, which holds values it held before then"),
            1)
      << "Yes leaves A's own calibration in no file and no instrument";
  EXPECT_EQ(DRX_Wizard.UploadActive, 0) << "No sends nothing";
  EXPECT_FALSE(std::filesystem::exists(kMarker));
  EXPECT_TRUE(sim->state().uploads.empty());
  yesNoAnswer = plat::ResultYes;
  ASSERT_TRUE(Upload());
  EXPECT_EQ(MessagesWith("Warning #0102|"), 2);
  EXPECT_TRUE(Shown(kDrxUploadTick)) << "Yes uploads DRX_cal.txt (B's) as it stands";
  EXPECT_TRUE(wrongBytes(sim->calMemory(), bText).empty());
  dialogs.clear();
  ASSERT_NO_FATAL_FAILURE(ClickUpload());
  EXPECT_EQ(MessagesWith("Warning #0102|"), 0) << "a verified upload made the file the instrument's";
}

// Curve tracer A downloaded into DRX_cal.txt; then DRX_cal.txt.bak cannot
// be written (a folder of that name, as a full disk or a read-only folder
// would leave it) and B, its calibration another, is connected on the same
// port: A's file cannot be kept, so it stays, and B's calibration is used
// without being saved (Error #0073), from the message on, through the
// download's second try too.  DRX_cal.txt is A's, not B's: UPLOAD asks
// first, and No sends nothing, so B keeps its own calibration.
TEST_F(DrxUploadCheckE2e, AnUploadWhileTheUnitsCalibrationIsUnsavedAsksAndNoSendsNothing) {
  CloseWizard();
  const std::vector<uint8_t> a = simBytes();
  velk_sim::DrxCalLineTexts lines = velk_sim::DrxSimCalibration().lines;
  lines[0] = "10.004";
  const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(lines);
  velk_sim::DrxCalMemory aMemory{}, bMemory{};
  std::copy(a.begin(), a.end(), aMemory.begin());
  std::copy(b.begin(), b.end(), bMemory.begin());
  const std::string aText(a.begin(), a.end()), bText(b.begin(), b.end());
  ConnectAndDownload(aMemory);
  ASSERT_EQ(FileNow(), aText);
  DRX_StopConnection();

  std::filesystem::remove(kDrxCalBackupName);
  ASSERT_TRUE(std::filesystem::create_directory(kDrxCalBackupName));
  dialogs.clear();
  const double bGain = DRX_CoefficientsFromBytes(bText).VbActiveDac.Gain;
  int passesOnOtherPairs = 0;
  ConnectAndDownload(bMemory, kCom, [&] {
    if (MessagesWith("Error #0073|") > 0 && DRX_CalCoefficients.VbActiveDac.Gain != bGain) {
      ++passesOnOtherPairs;
    }
  });
  EXPECT_EQ(passesOnOtherPairs, 0) << "passes after Error #0073 on another calibration than B's";
  EXPECT_EQ(MessagesWith("Error #0073|"), 1) << ::testing::PrintToString(Messages());
  EXPECT_EQ(DRX_StatusText, " OK, CAL#10(NotSaved)");
  EXPECT_EQ(FileNow(), aText);
  EXPECT_EQ(DRX_CalCoefficients.VbActiveDac.Gain, DRX_CoefficientsFromBytes(bText).VbActiveDac.Gain)
      << "B's calibration is in force, unsaved";

  ASSERT_TRUE(DRX_BuildWizardWindow());
  ASSERT_TRUE(DRX_WizardStart());
  dialogs.clear();
  yesNoAnswer = plat::ResultNo;
  ASSERT_NO_FATAL_FAILURE(ClickUpload());
  ASSERT_EQ(MessagesWith("Warning #0102|"), 1) << ::testing::PrintToString(Messages());
  EXPECT_EQ(MessagesWith(" on COM48 was put to use but could not be saved in DRX_cal.txt."), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectNothingUploaded(bMemory));
  EXPECT_EQ(FileNow(), aText);
}

// The unit's block downloaded into DRX_cal.txt, the file it replaced kept
// as DRX_cal.txt.bak; then the .bak copied back over DRX_cal.txt.  UPLOAD
// reads the file when it is clicked: the file no longer loads as the one
// judged the unit's own, so UPLOAD asks first, saying so, and No sends
// nothing.
TEST_F(DrxUploadCheckE2e, AFilePutBackAfterTheDownloadIsAskedAbout) {
  CloseWizard();
  const std::vector<uint8_t> own = simBytes(); // SetUp wrote newFile() as DRX_cal.txt
  velk_sim::DrxCalMemory unit{};
  std::copy(own.begin(), own.end(), unit.begin());
  ConnectAndDownload(unit);
  ASSERT_EQ(FileNow(), std::string(own.begin(), own.end()));
  std::string bak;
  ASSERT_TRUE(ReadFileBytes(kDrxCalBackupName, bak));
  ASSERT_EQ(bak, newFile());
  std::filesystem::copy_file(kDrxCalBackupName, kDrxCalFileName, std::filesystem::copy_options::overwrite_existing);

  ASSERT_TRUE(DRX_BuildWizardWindow());
  ASSERT_TRUE(DRX_WizardStart());
  dialogs.clear();
  yesNoAnswer = plat::ResultNo;
  ASSERT_NO_FATAL_FAILURE(ClickUpload());
  ASSERT_EQ(MessagesWith("Warning #0102|"), 1) << ::testing::PrintToString(Messages());
  EXPECT_EQ(MessagesWith("|DRX_cal.txt has changed since it was found to hold the calibration of the instrument "
                         "connected as "),
            1);
  ASSERT_NO_FATAL_FAILURE(ExpectNothingUploaded(unit));
}

} // namespace

namespace {

// DRX_cal.txt holding the unit's own 71 numbers without the padding (as a
// text editor saves it), where it cannot be rewritten (a read-only
// folder): the file loads exactly the unit's calibration, so it is in
// force and it is the unit's own.  No error, no "NotSaved", and UPLOAD
// sends without asking.
TEST_F(DrxUploadCheckE2e, AFileThatLoadsTheUnitsCalibrationIsItsOwnWhenItCannotBeRewritten) {
  CloseWizard();
  const std::vector<uint8_t> own = simBytes();
  velk_sim::DrxCalMemory unit{};
  std::copy(own.begin(), own.end(), unit.begin());
  std::string edited(own.begin(), own.end());
  edited.resize(edited.find('\0'));
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, edited));
  dialogs.clear();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create, kDrxCalFileName);
  ConnectAndDownload(unit);
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(DRX_StatusText, " OK");
  EXPECT_EQ(FileNow(), edited);
  EXPECT_EQ(DRX_CalFileState, DRX_CalFileUse::UnitsOwn);

  ASSERT_TRUE(DRX_BuildWizardWindow());
  ASSERT_TRUE(DRX_WizardStart());
  yesNoAnswer = plat::ResultNo;
  ASSERT_TRUE(Upload());
  EXPECT_EQ(MessagesWith("Warning #0102|"), 0) << ::testing::PrintToString(Messages());
  EXPECT_FALSE(plat::isHidden(kDrxUploadTick)) << "uploaded and read back";
}

} // namespace
