// The records of stores that did not complete, end to end on one COM port
// where every picoammeter is "JOT310 on COM43" and every erased one gives
// the same block: a record leaves only when its calibration is safe (a
// block that loads the same, or a store after the user's word on that
// very connection), never because the file holds it; no store goes out
// without its record.
#include "e2e/jot_store_check_fixture.h"
#include "support/cal_marker_file.h"

namespace {

using namespace jot_store_check;

// A's STORE cut before any word landed; erased B runs on A's file, is
// trimmed and stored (verified); calibrated C takes the file; A, back, is
// asked and gets its calibration back on file.  A's record outlives B's
// store and C's connect.
TEST_F(JotStoreCheckE2e, ACutStoresRecordOutlivesAnotherUnitsStoreUntilItsUnitIsBack) {
  ASSERT_NO_FATAL_FAILURE(cutStoreIntoErasedA());
  const std::string sa = velk_test::readFile("JOT_cal.txt");
  const std::vector<CalStoreEntry> aOnRecord = CalMirror_Stores("JOT_cal.txt");
  ASSERT_EQ(aOnRecord[0].stored, sa);

  messages.clear();
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(erasedBlock())); // B
  EXPECT_EQ(count("Warning #0097 "), 0) << "B runs on the file";
  inWindow(storeOnce([] { JOT_CalDacPos = 20060; })); // B's +40 V DAC trimmed
  ASSERT_TRUE(tickShown) << ::testing::PrintToString(messages);
  EXPECT_EQ(count("Warning #0101 "), 1);
  const std::string sb = velk_test::readFile("JOT_cal.txt");
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), sa);
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt"), aOnRecord) << "B's store is verified; A's is not B's to drop";

  velk_sim::JotCoefWords c = idealBlock();
  c[0] = 21000;
  messages.clear();
  yesNoAnswer = plat::ResultNo;
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(c)); // C, calibrated
  EXPECT_EQ(count("Warning #0097 "), 1);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(c));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), sb);
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt"), aOnRecord);

  messages.clear();
  yesNoAnswer = plat::ResultYes;
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(erasedBlock())); // A again
  EXPECT_EQ(count("Warning #0097 "), 1) << "A is asked";
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), sa);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(c));
  EXPECT_EQ(JOT_DacPos40, idealBlock()[0]) << "A's calibration in force";
}

// A STORE cut before its last transfer leaves words 100 and 101 as they
// were: words the load never takes.  The block then loads the calibration
// being stored, which settles the store at the reconnect: no record stays
// to be asked about once the unit is erased later.
TEST_F(JotStoreCheckE2e, AStoreCutInWordsTheLoadSkipsIsSettledAtTheReconnect) {
  velk_sim::JotCoefWords unit = idealBlock();
  unit[100] = 9, unit[101] = 10;
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(unit));
  inWindow(storeOnce([this] {
    JOT_CalDacPos = 20060;
    sim->hangUpAfterStores(50); // of 51: words 0..99 land
  }));
  ASSERT_EQ(count("Error #0067 "), 1);
  ASSERT_EQ(memory->words()[100], 9);
  ASSERT_EQ(CalMirror_Stores("JOT_cal.txt").size(), 1u);
  messages.clear();
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(memory->words()));
  EXPECT_TRUE(CalMirror_Stores("JOT_cal.txt").empty()) << "the store is settled";
  EXPECT_EQ(JOT_DacPos40, 20060);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// A truthful Yes never puts an older calibration over a newer one.  The
// file holds X, the marker an entry storing S.  A, with a calibration of
// its own, is asked: Yes puts S on file.  The technician reconnects (the Yes
// holds: nothing asked), trims A and stores it, verified: S's entry leaves
// with it.  C is asked nothing; A back keeps its newer calibration on file
// and in force.
TEST_F(JotStoreCheckE2e, ATruthfulYesNeverPutsAnOlderCalibrationOverANewerOne) {
  velk_sim::JotCoefWords s = idealBlock(), a = idealBlock(), c = idealBlock();
  s[0] = 20500, a[0] = 19500, c[0] = 21000;
  memory->clearStores();
  velk_test::writeCalMarker("JOT_cal.txt", "JOT310 on COM43", fileText(s));
  messages.clear();
  yesNoAnswer = plat::ResultYes;
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(a));
  EXPECT_EQ(count("Warning #0097 "), 1);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(s));
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(a));
  EXPECT_EQ(count("Warning #0097 "), 1) << "the Yes holds for the run";
  inWindow(storeOnce([] { JOT_CalDacPos = 20060; }));
  ASSERT_TRUE(tickShown) << ::testing::PrintToString(messages);
  const velk_sim::JotCoefWords a2 = memory->words();
  const std::string a2File = velk_test::readFile("JOT_cal.txt");
  EXPECT_TRUE(CalMirror_Stores("JOT_cal.txt").empty()) << "S's entry leaves at A's verified store";

  yesNoAnswer = plat::ResultNo;
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(c)); // C
  EXPECT_EQ(count("Warning #0097 "), 1) << "C is not asked";
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(c));

  yesNoAnswer = plat::ResultYes; // a truthful Yes, were A asked
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(a2)); // A back
  EXPECT_EQ(count("Warning #0097 "), 1);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), a2File);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(c));
  EXPECT_EQ(JOT_DacPos40, 20060) << "A's newer calibration in force";
}

// Erased A's STORE of SA is cut before any word landed.  A reconnects, still
// erased, and runs on SA (nothing asked); the technician trims it and
// stores SA2, verified.  SA stays on record (nothing tells A from another
// erased unit).  C is asked about SA (No).  A back, holding SA2, is not
// asked: SA2 goes on file and in force, C's kept as the backup; SA stays on
// record.
TEST_F(JotStoreCheckE2e, AUnitStoredAfterACutStoreIsNeverOfferedIt) {
  ASSERT_NO_FATAL_FAILURE(cutStoreIntoErasedA());
  const std::vector<CalStoreEntry> saOnRecord = CalMirror_Stores("JOT_cal.txt");

  messages.clear();
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(erasedBlock())); // A again, still erased
  EXPECT_EQ(count("Warning #0097 "), 0) << "A runs on SA";
  inWindow(storeOnce([] { JOT_CalDacPos = 20060; }));
  ASSERT_TRUE(tickShown) << ::testing::PrintToString(messages);
  const velk_sim::JotCoefWords sa2 = memory->words();
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt"), saOnRecord);

  velk_sim::JotCoefWords c = idealBlock();
  c[0] = 21000;
  messages.clear();
  yesNoAnswer = plat::ResultNo;
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(c)); // C
  EXPECT_EQ(count("Warning #0097 "), 1);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(c));

  messages.clear();
  yesNoAnswer = plat::ResultYes; // a truthful Yes, were A asked
  ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(sa2)); // A back, holding SA2
  EXPECT_EQ(count("Warning #0097 "), 0) << "never offered the older store";
  EXPECT_EQ(count("Info #0075 "), 1);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(sa2)) << "A's block, as read";
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(c));
  EXPECT_EQ(JOT_DacPos40, 20060) << "SA2 in force";
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt"), saOnRecord) << "SA stays on record";
}

// The store's record cannot be written (a full disk): STORE is refused
// before anything is sent or written, naming the marker.
TEST_F(JotStoreCheckE2e, AStoreWithoutItsRecordSendsNothing) {
  const std::string before = velk_test::readFile("JOT_cal.txt");
  memory->clearStores();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Write, "JOT_cal.txt.partial");
  inWindow(storeOnce([] { JOT_CalDacPos = 20060; }));
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(count("Warning #0100 JOT_cal.txt.partial cannot be written - nothing stored in the instrument"), 1);
  EXPECT_FALSE(tickShown);
  EXPECT_TRUE(memory->stores().empty());
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), before);
  EXPECT_FALSE(std::filesystem::exists("JOT_cal.txt.partial"));
}

} // namespace
