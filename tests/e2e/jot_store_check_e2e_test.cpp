// STORE end to end: the calibration window's real loop and link against the
// simulated JOT310 streaming its coefficient block on a pseudo-terminal,
// with faults on the line towards the instrument.  A clean store ends with
// the tick once the block has been read back; with bits flipped in the
// register packets the tick stands only over a block whose every stored
// word is right, otherwise the words are named.  A link cut in the middle
// leaves JOT_cal.txt holding what was being stored and the store's marker
// entry; at the next connection the user, asked whether this is the
// instrument, puts that calibration in force, and one STORE completes it.
// Another picoammeter put on the port is read at the Connect, and a STORE
// before its block has been read asks first.
#include "e2e/jot_store_check_fixture.h"

namespace {

using namespace jot_store_check;

// Clean line: the marker stands while the words go out, the tick comes only
// once the block streamed after the last transfer has been read back, and
// the instrument holds the image after exactly the 51 transfers of a
// fault-free store.
TEST_F(JotStoreCheckE2e, ACleanStoreIsReadBackThenTicks) {
  memory->setWords(erasedBlock()); // as after ERASE
  int waits = 0, markedWaits = 0;
  bool tickDuringReadBack = false;
  auto store = storeOnce();
  inWindow(
      [&] {
        if (JOT_StoreReadBackRunning.load() == 1 && !plat::isHidden(kStoreTick)) {
          tickDuringReadBack = true;
        }
        return store();
      },
      [&] {
        if (plat::isHidden(kStoreTick)) { // STORE's waits, not the closing's
          ++waits;
          markedWaits += std::filesystem::exists(kMarker) ? 1 : 0;
        }
      });
  EXPECT_GT(waits, 200);
  EXPECT_EQ(markedWaits, waits) << "the marker stands from before the first transfer";
  EXPECT_FALSE(tickDuringReadBack);
  EXPECT_EQ(memory->stores().size(), 51u);
  EXPECT_TRUE(wrongWords(memory->words()).empty());
  EXPECT_TRUE(tickShown);
  EXPECT_FALSE(std::filesystem::exists(kMarker));
  EXPECT_EQ(count("#0067"), 0);
  EXPECT_EQ(count("#0092"), 0);
  EXPECT_EQ(count("#0098"), 0) << "a close with no check running says nothing";
}

// Closing the window while the block is read back: the window and its link
// close with no box in between, the marker keeps the file text of the image
// stored, and then one Info #0098 says the check ends at the next connect,
// where the block the instrument holds completes the store.  Until the
// close the text in the bar's place followed the read.
TEST_F(JotStoreCheckE2e, ClosingDuringTheReadBackLeavesItToTheNextConnect) {
  memory->setWords(erasedBlock());
  messages.clear(); // the start-up's
  atBoxes.clear();
  std::vector<std::string> texts;
  bool pressed = false;
  inWindow([&] {
    if (!pressed) {
      JOT_CalDacPos = 20060; // a new +40 V code
      JotPushWindowEvent(plat::EventControl, kStoreButton);
      pressed = true;
      return false;
    }
    const std::string text = plat::getText(JOT_CalCheckText);
    if (JOT_StoreReadBackRunning.load() == 1 && !plat::isHidden(JOT_CalCheckText) &&
        (texts.empty() || texts.back() != text)) {
      texts.push_back(text);
    }
    return texts.size() >= 40; // well into the first read
  });
  EXPECT_FALSE(plat::isWindow(kWindow));
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(JOT_StoreReadBackRunning.load(), 0);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Checking: waiting for word 0 (read 1 of 2)");
  EXPECT_EQ(texts[1], "Checking word 1 of 256 (read 1 of 2)");
  EXPECT_EQ(texts[2], "Checking word 2 of 256 (read 1 of 2)");
  EXPECT_FALSE(tickShown);
  const std::string stored = JOT_FormatCalFile(JOT_CoefStoreImage);
  ASSERT_EQ(CalMirror_Stores("JOT_cal.txt").size(), 1u);
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt")[0].stored, stored);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), stored) << "written before the first transfer";
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Info #0098 JOT310: the calibration window was closed before the stored block was read "
                          "back; the check ends at the next connect, when the block the instrument holds is "
                          "compared with what was stored."});
  EXPECT_EQ(atBoxes, (std::vector<std::pair<bool, bool>>{{false, false}})) << "the box came after the close";

  // The technician reconnects: the instrument holds the whole store (and
  // the erased words past it), and the block the loader reads twice
  // settles it.  JOT_cal.txt takes the block; as it holds the calibration
  // just stored, the backup keeps the calibration from before the STORE.
  // The entry goes, and nothing speaks of a partial store or asks whose
  // instrument this is.
  const velk_sim::JotCoefWords held = memory->words();
  ASSERT_EQ(held[0], 20060);
  messages.clear();
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(held));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(held));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(idealBlock()));
  EXPECT_FALSE(std::filesystem::exists(kMarker));
  EXPECT_EQ(JOT_DacPos40, 20060) << "the stored calibration is in force";
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// One bit in a hundred flipped on its way to the instrument drops about one
// register packet in four (checksum) and so loses or misplaces transfers.
// Each seed ends with the tick over an instrument holding every stored word
// right, or with Error #0092 naming exactly the words it holds wrong; never
// a tick over a wrong word.
TEST_F(JotStoreCheckE2e, NoisyLineEndsWithEveryWordRightOrTheWrongOnesNamed) {
  int ticks = 0, named = 0, transfers = 0;
  bool done = false;
  std::function<bool()> step;
  uint32_t seed = 0;
  inWindow([&] {
    if (!step) {
      if (seed == 4) {
        done = true;
        return true;
      }
      ++seed;
      step = storeOnce([this, seed] {
        memory->setWords(erasedBlock());
        memory->clearStores();
        messages.clear();
        velk_sim::LineFaults faults;
        faults.flipReadPerMille = 10;
        faults.seed = seed;
        sim->setLineFaults(faults);
      });
    }
    if (!step()) {
      return false;
    }
    step = {};
    sim->setLineFaults({});
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<int> wrong = wrongWords(memory->words());
    transfers += static_cast<int>(memory->stores().size());
    if (tickShown) {
      ++ticks;
      EXPECT_TRUE(wrong.empty()) << "a tick over word(s) " << FormatNumberRuns(wrong);
      EXPECT_FALSE(std::filesystem::exists(kMarker));
      EXPECT_TRUE(messages.empty()) << messages.front();
    } else {
      ++named;
      EXPECT_FALSE(wrong.empty());
      EXPECT_TRUE(std::filesystem::exists(kMarker));
      EXPECT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages.empty() ? std::string() : messages[0].substr(0, 12), "Error #0092 ")
          << (messages.empty() ? std::string() : messages[0]);
      EXPECT_EQ(count("word(s) " + FormatNumberRuns(wrong) + " did not"), 1);
    }
    return false;
  }, {}, 120000);
  EXPECT_TRUE(done);
  EXPECT_GE(ticks, 1) << "faults this rare leave most stores verified";
  EXPECT_GT(transfers, 4 * 51) << "the faults lost transfers, and they were sent again";
  RecordProperty("verified", ticks);
  RecordProperty("named", named);
}

// The link cut after 20 of the 51 transfers of new values: Error #0067.
// STORE wrote JOT_cal.txt before its first transfer, so the file holds the
// values being stored and the old file is kept as .bak.  The window is
// closed; the technician reconnects the instrument, which holds part of
// the new values and part of the old, a block the coefficient check passes.
// Its port cannot tell it from another picoammeter: asked, the user says it
// is the one.  The values being stored are in force, the window opens with
// them, and one STORE completes the store: verified, it leaves no entry,
// and the next connect asks nothing.
TEST_F(JotStoreCheckE2e, ALinkCutMidStoreLeavesTheValuesBeingStoredOnFileAndOneStoreCompletesIt) {
  const std::string old = velk_test::readFile("JOT_cal.txt");
  const velk_sim::JotCoefWords partial = cutStore(20);
  ASSERT_FALSE(HasFailure());
  const std::string stored = JOT_FormatCalFile(JOT_CoefStoreImage);
  const int32_t range8 = JOT_RangeCal[8].AdcPos;
  ASSERT_NE(range8, velk_sim::JotSimCalibration(8).adcPos);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), stored);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), old);
  ASSERT_EQ(CalMirror_Stores("JOT_cal.txt").size(), 1u);

  messages.clear();
  yesNoAnswer = plat::ResultYes;
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(partial));
  EXPECT_EQ(count("Warning #0097 "), 1);
  EXPECT_EQ(count("Warning #0070 "), 1);
  EXPECT_EQ(count("JOT_cal.txt holds the calibration being stored and is loaded. Store the calibration again"), 1);
  EXPECT_EQ(count("#0075"), 0);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), stored);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), old);
  EXPECT_EQ(JOT_DacPos40, 20060) << "the values being stored are in force";
  EXPECT_EQ(JOT_RangeCal[8].AdcPos, range8);

  // The window opens with the values being stored, and one STORE sends them.
  messages.clear();
  int passes = 0, calDacPos = 0;
  std::string dacShown, range8Shown;
  auto store = storeOnce();
  inWindow([&] {
    if (++passes == 1) {
      return false; // the first pass writes the readouts
    }
    if (passes == 2) {
      calDacPos = JOT_CalDacPos;
      dacShown = plat::getText(2149);
      range8Shown = plat::getText(2132 + 14); // range 8's positive count in use
    }
    return store();
  });
  EXPECT_EQ(calDacPos, 20060);
  EXPECT_EQ(dacShown, "20060");
  EXPECT_EQ(range8Shown, std::to_string(range8));
  EXPECT_TRUE(tickShown);
  EXPECT_TRUE(holdsTheImage(memory->words()));
  EXPECT_EQ(JOT_FormatCalFile(JOT_CoefStoreImage), stored) << "the same values stored again";
  EXPECT_FALSE(std::filesystem::exists(kMarker)) << "the one STORE left no entry";
  EXPECT_TRUE(messages.empty()) << messages.front();

  messages.clear();
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(memory->words()));
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), stored);
  EXPECT_EQ(JOT_DacPos40, 20060);
}

// Picoammeter A connected and loaded; Disconnect, B (its own calibration)
// on the same port, Connect: B's block is read and goes through the rule
// (Info #0075, JOT_cal.txt takes it, A's kept as .bak), and B's coefficients
// are in force.  Then A goes back on the port and a calibration window is
// opened at once, before A's block has been read: STORE asks first, No
// sends and writes nothing, and Yes stores the values in the window (B's,
// from the file) as ever.
TEST_F(JotStoreCheckE2e, APicoammeterSwappedOnThePortIsReadAtTheConnectAndAStoreBeforeThatAsks) {
  const velk_sim::JotCoefWords a = idealBlock();
  velk_sim::JotCoefWords b = a;
  b[1] = 10100; // its own -40 V code
  uint16_t words[2];
  JOT_PackInt32(-7990000, words); // and its own range 3 count
  b[static_cast<std::size_t>(JOT_RangeFirstWord(3))] = words[0];
  b[static_cast<std::size_t>(JOT_RangeFirstWord(3) + 1)] = words[1];
  ASSERT_EQ(JOT_DacNeg40, 10000);
  messages.clear();
  JOT_StopConnection();
  ASSERT_NO_FATAL_FAILURE(startInstrument(b));
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(loadBlock());
  EXPECT_EQ(count("Info #0075 JOT310's calibration differs from JOT_cal.txt"), 1);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(b));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(a));
  EXPECT_EQ(JOT_DacNeg40, 10100) << "B's coefficients are in force";
  EXPECT_EQ(JOT_RangeCal[3].AdcPos, -7990000);

  messages.clear();
  atBoxes.clear();
  JOT_StopConnection();
  ASSERT_NO_FATAL_FAILURE(startInstrument(a));
  ASSERT_NO_FATAL_FAILURE(connect());
  // STORE pressed twice: answered No, then, once that has been taken, Yes;
  // done once the second store's read-back has ended.
  int presses = 0;
  std::size_t storesAfterNo = 99;
  velk_sim::JotCoefWords heldAfterNo{};
  bool fileAfterNo = false, markerAfterNo = true;
  yesNoAnswer = plat::ResultNo;
  inWindow([&] {
    const int asked = count("Warning #0101 ");
    if (presses == asked) { // the last press has been answered (the first: none made yet)
      if (presses == 1) {
        storesAfterNo = memory->stores().size();
        heldAfterNo = memory->words();
        fileAfterNo = velk_test::readFile("JOT_cal.txt") == fileText(b);
        markerAfterNo = std::filesystem::exists(kMarker);
        yesNoAnswer = plat::ResultYes;
      }
      if (presses < 2) {
        JotPushWindowEvent(plat::EventControl, kStoreButton);
        ++presses;
        return false;
      }
    }
    if (asked < 2 || JOT_StoreReadBackRunning.load() == 1) {
      return false;
    }
    tickShown = !plat::isHidden(kStoreTick);
    return true;
  });
  ASSERT_EQ(count("Warning #0101 "), 2) << "asked at each STORE";
  EXPECT_NE(messages[0].find("connected as JOT310 on COM" + std::to_string(kCom) + " has not been read"),
            std::string::npos)
      << messages[0];
  EXPECT_NE(messages[0].find("come from JOT_cal.txt, which may hold another instrument's calibration"),
            std::string::npos)
      << messages[0];
  EXPECT_EQ(atBoxes[0], std::make_pair(true, true)) << "asked in the window, the link up";
  EXPECT_EQ(storesAfterNo, 0u) << "No sends nothing";
  EXPECT_EQ(heldAfterNo, a);
  EXPECT_TRUE(fileAfterNo) << "No writes nothing";
  EXPECT_FALSE(markerAfterNo);
  EXPECT_TRUE(tickShown) << "Yes stores and the store is verified";
  EXPECT_EQ(memory->stores().size(), 51u);
  EXPECT_TRUE(holdsTheImage(memory->words()));
  EXPECT_EQ(memory->words()[1], 10100) << "the window's values are the file's";
  EXPECT_EQ(messages.size(), 2u) << messages.back();
}

// On a bench where picoammeters are calibrated one after another, each is
// "JOT310 on COM43".  A's STORE is cut short; B, with its own calibration,
// is connected on the same port (the user says it is not A), stored and
// verified.  B's store settles its own entry only: when A comes back the
// user is asked, and on Yes A's stored calibration is on file and in force,
// never B's, nor A's half-new half-old block.
TEST_F(JotStoreCheckE2e, AnotherInstrumentStoredOnTheSamePortLeavesTheCutStoreToBeAskedAbout) {
  const velk_sim::JotCoefWords aPartial = cutStore(20);
  ASSERT_FALSE(HasFailure());
  const std::string aStored = JOT_FormatCalFile(JOT_CoefStoreImage);
  const int32_t aRange8 = JOT_RangeCal[8].AdcPos;

  velk_sim::JotCoefWords b = idealBlock();
  b[1] = 10100; // its own -40 V code
  uint16_t words[2];
  JOT_PackInt32(-7990000, words); // and its own range 3 count
  b[static_cast<std::size_t>(JOT_RangeFirstWord(3))] = words[0];
  b[static_cast<std::size_t>(JOT_RangeFirstWord(3) + 1)] = words[1];
  messages.clear();
  yesNoAnswer = plat::ResultNo;
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(b));
  EXPECT_EQ(count("Warning #0097 "), 1);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(b));
  EXPECT_EQ(JOT_DacNeg40, 10100);
  messages.clear();
  inWindow(storeOnce());
  ASSERT_TRUE(tickShown) << "B's store verified";
  EXPECT_TRUE(messages.empty()) << messages.front();
  const std::vector<CalStoreEntry> left = CalMirror_Stores("JOT_cal.txt");
  ASSERT_EQ(left.size(), 1u) << "A's entry stays";
  EXPECT_EQ(left[0].stored, aStored);

  messages.clear();
  yesNoAnswer = plat::ResultYes;
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(aPartial));
  EXPECT_EQ(count("Warning #0097 "), 1);
  EXPECT_EQ(count("Warning #0070 "), 1);
  EXPECT_EQ(count("#0075"), 0);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), aStored);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(b));
  EXPECT_EQ(JOT_DacPos40, 20060) << "A's stored calibration is in force";
  EXPECT_EQ(JOT_DacNeg40, 10000);
  EXPECT_EQ(JOT_RangeCal[8].AdcPos, aRange8);
  EXPECT_EQ(JOT_RangeCal[3].AdcPos, velk_sim::JotSimCalibration(3).adcPos);
}

// Instrument A's STORE is cut short; picoammeter B on another port is
// connected next, and its block becomes JOT_cal.txt.  Back on A's port, the
// port cannot tell A from a third instrument: the user is asked, and on Yes
// the calibration A was being given goes on file again (B's file kept as
// .bak) and is used, never B's.
TEST_F(JotStoreCheckE2e, ACutStoreIsPutBackWhenAnotherInstrumentTookTheFile) {
  const velk_sim::JotCoefWords aPartial = cutStore(11); // words 0..21 reached it
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(anotherInstrumentThenA(aPartial, JOT_FormatCalFile(JOT_CoefStoreImage)));
}

// Picoammeter A is ERASEd, then its STORE is cut short: it holds the words
// sent before the cut and an erased rest, a block the coefficient check
// refuses.  The rest goes as above: asked whatever A's block is, on Yes the
// calibration A was being given is on file and in force, never B's.
TEST_F(JotStoreCheckE2e, AnErasedInstrumentWhoseStoreWasCutShortIsAskedAbout) {
  bool erasePressed = false;
  auto store = storeOnce([this] {
    JOT_CalDacPos = 20060;
    sim->hangUpAfterStores(11); // words 0..21 reach it
  });
  inWindow([&] {
    if (!erasePressed) {
      JotPushWindowEvent(plat::EventControl, kEraseButton);
      erasePressed = true;
      return false;
    }
    return memory->erases() == 1 && store();
  });
  ASSERT_EQ(memory->erases(), 1);
  EXPECT_EQ(count("Error #0067 JOT310: storing JOT_cal.txt in the instrument failed"), 1);
  const velk_sim::JotCoefWords aPartial = memory->words();
  ASSERT_EQ(aPartial[0], 20060);
  ASSERT_EQ(aPartial[30], velk_sim::JotCoefMemory::kErased);
  JOT_CoefBlock block = {};
  for (int n = 0; n < 256; ++n) {
    block[2 * n] = aPartial[static_cast<std::size_t>(n)];
  }
  ASSERT_NE(JOT_JudgeCoefBlock(block), CalCopyKind::Valid) << "a block no calibration could be";
  ASSERT_NO_FATAL_FAILURE(anotherInstrumentThenA(aPartial, JOT_FormatCalFile(JOT_CoefStoreImage)));
  EXPECT_EQ(count("#0072"), 0) << "not the ordinary rule's word for a block that is not valid";
}

// The normal recalibration: ERASE, STORE of new values, the verified
// read-back, then the technician's reconnect.  The block then read differs
// from JOT_cal.txt only in the words the ERASE cleared past the stored ones:
// the file takes it, but JOT_cal.txt.bak keeps the calibration from before
// the STORE, and nothing says the calibration differs.
TEST_F(JotStoreCheckE2e, TheNormalRecalibrationKeepsTheCalibrationFromBeforeTheStoreAsTheBackup) {
  const std::string before = velk_test::readFile("JOT_cal.txt");
  inWindow(eraseThenStore([] { JOT_CalDacPos = 20060; })); // a new +40 V code
  ASSERT_TRUE(tickShown) << ::testing::PrintToString(messages);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), before);
  messages.clear();
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(memory->words()));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(memory->words()));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), before) << "the calibration from before the STORE";
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(velk_test::readFile("log.txt").find("Info #0075"), std::string::npos);
  EXPECT_EQ(JOT_DacPos40, 20060);
}

// A unit whose words 2, 3, 100 and 101 are not 0: the load never takes
// them, and STORE writes them as 0.  A file differing from its block only
// there holds its calibration: the Connect rewrites it quietly, keeping
// the backup of another calibration X.  So do ERASE, a STORE of the
// unchanged values and the reconnect after it.
TEST_F(JotStoreCheckE2e, WordsNeverLoadedLeaveTheBackupOfAnotherCalibration) {
  velk_sim::JotCoefWords unit = idealBlock();
  unit[2] = 7, unit[3] = 8, unit[100] = 9, unit[101] = 10;
  velk_sim::JotCoefWords x = idealBlock();
  x[0] = 21000;
  velk_test::writeFile("JOT_cal.txt.bak", fileText(x));
  messages.clear();
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(unit));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(unit));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(x));
  EXPECT_TRUE(messages.empty()) << messages.front();

  inWindow(eraseThenStore());
  ASSERT_TRUE(tickShown) << ::testing::PrintToString(messages);
  EXPECT_EQ(memory->words()[2], 0) << "STORE writes the words never loaded as 0";
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(x));
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(memory->words()));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(memory->words()));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(x)) << "X is in no other file";
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// One erased picoammeter: STORE S1 cut short at 09:00, after its first
// transfer; the reconnect finds a block that is no calibration beside the
// file holding S1, which it runs on, and asks nothing.  The technician
// recalibrates on that connection: STORE S2, cut short at 11:00.  S1's
// entry stays on record beside it (the file holding S1 said nothing of
// whose it was).  At the next reconnect the unit runs on S2's file:
// nothing is asked, and no truthful Yes can put the older S1 in force over
// S2.
TEST_F(JotStoreCheckE2e, TwoCutStoresEndWithTheNewerInForceAndNothingAsked) {
  // A STORE at `hour` of a new +40 V code, cut short after its first
  // transfer; the calibration it was storing.
  const auto cutStoreAt = [this](int hour, int dacPos) {
    plat::setLocalTimeForTest([hour] { return plat::LocalTime{2026, 12, 14, hour, 0, 0}; });
    inWindow(storeOnce([this, dacPos] {
      JOT_CalDacPos = dacPos;
      sim->hangUpAfterStores(1);
    }));
    return JOT_FormatCalFile(JOT_CoefStoreImage);
  };
  yesNoAnswer = plat::ResultYes; // STORE into a unit whose block is not in use asks first
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(erasedBlock()));
  const std::string s1 = cutStoreAt(9, 20060);
  ASSERT_EQ(velk_test::readFile("JOT_cal.txt"), s1);
  messages.clear();
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(memory->words()));
  EXPECT_EQ(count("Warning #0097 "), 0) << "the unit runs on the file";

  const std::string s2 = cutStoreAt(11, 20080);
  ASSERT_EQ(velk_test::readFile("JOT_cal.txt"), s2);
  const std::vector<CalStoreEntry> entries = CalMirror_Stores("JOT_cal.txt");
  ASSERT_EQ(entries.size(), 2u) << "S1 stays on record";
  EXPECT_EQ(entries.front().stored, s1);
  EXPECT_EQ(entries.back().stored, s2);
  messages.clear();
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(memory->words()));
  EXPECT_EQ(count("Warning #0097 "), 0) << ::testing::PrintToString(messages);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), s2);
  EXPECT_EQ(JOT_DacPos40, 20080) << "S2 in force";
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt"), entries);
  plat::setLocalTimeForTest(nullptr);
}

// After picoammeter A, a B whose block holds no calibration (erased), then
// one whose block is not valid (one range implausible, its own DAC codes),
// each on the same port: the block is read at the Connect but not used, so
// a STORE would write A's values (from the file) over B's block: it asks
// first, in words true for B, and No sends and writes nothing.
TEST_F(JotStoreCheckE2e, AStoreIntoABlankOrInvalidInstrumentAfterAnotherAsksFirst) {
  velk_sim::JotCoefWords invalid = idealBlock();
  invalid[0] = 20100;
  invalid[1] = 10100;
  JOT_CoefBlock check = {};
  invalid[static_cast<std::size_t>(JOT_RangeFirstWord(2) + 7)] = 0x7FF0; // range 2's CurPos huge
  for (int n = 0; n < 256; ++n) {
    check[2 * n] = invalid[static_cast<std::size_t>(n)];
  }
  ASSERT_EQ(JOT_JudgeCoefBlock(check), CalCopyKind::Invalid);
  const struct {
    const char* what;
    velk_sim::JotCoefWords block;
    const char* said;
    const char* asked;
  } cases[] = {
      {"blank", erasedBlock(), "Warning #0071 JOT310 holds no calibration", "holds no calibration. STORE sends"},
      {"not valid", invalid, "Warning #0072 JOT310 holds a calibration that is not valid",
       "could not be used, and its values are kept nowhere"},
  };
  const std::string aFile = velk_test::readFile("JOT_cal.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    yesNoAnswer = plat::ResultNo;
    ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(c.block));
    EXPECT_EQ(count(c.said), 1);
    bool pressed = false;
    inWindow([&] {
      if (!pressed) {
        JotPushWindowEvent(plat::EventControl, kStoreButton);
        pressed = true;
        return false;
      }
      return count("Warning #0101 ") == 1;
    });
    ASSERT_EQ(count("Warning #0101 "), 1);
    EXPECT_EQ(count(c.asked), 1) << messages.back();
    EXPECT_TRUE(memory->stores().empty()) << "No sends nothing";
    EXPECT_EQ(memory->words(), c.block);
    EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), aFile) << "No writes nothing";
    EXPECT_FALSE(std::filesystem::exists(kMarker));
  }
}

// JOT_cal.txt copied from Windows as jot_cal.txt, alone in the working
// directory: it is the file.  It is read and loaded at the Connect, never
// taken for missing and emptied, and another instrument's block replaces it
// keeping it as the backup.
TEST_F(JotStoreCheckE2e, AFileNamedInAnotherCaseIsReadAndNeverEmptied) {
  JOT_StopConnection();
  const std::string aFile = velk_test::readFile("JOT_cal.txt");
  std::filesystem::rename("JOT_cal.txt", "jot_cal.txt");
  velk_sim::JotCoefWords b = idealBlock();
  b[0] = 21000;
  messages.clear();
  ASSERT_NO_FATAL_FAILURE(startInstrument(b));
  ASSERT_NO_FATAL_FAILURE(connect());
  for (int pass = 0; JOT_CalState < 2 && pass < 1000; ++pass) {
    JOT_HandleEvent(); // the loader's first states: the file read and loaded
  }
  ASSERT_GE(JOT_CalState, 2);
  EXPECT_EQ(velk_test::readFile("jot_cal.txt"), aFile);
  EXPECT_EQ(JOT_DacPos40, idealBlock()[0]) << "the file's calibration is loaded";
  ASSERT_NO_FATAL_FAILURE(loadBlock());
  EXPECT_EQ(velk_test::readFile("jot_cal.txt"), fileText(b));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), aFile);
  EXPECT_FALSE(std::filesystem::exists("JOT_cal.txt"));
  EXPECT_EQ(count("Info #0075 "), 1);
  EXPECT_EQ(JOT_DacPos40, 21000);
}

}  // namespace
