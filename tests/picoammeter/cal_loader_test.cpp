// The coefficient loader against a streamed block and the real JOT_cal.txt:
// tag sequence, rewrite of a differing file, restarts after misaligned
// reads, file failures, and the stores into the instrument it settles.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/app.h"
#include "link/cal_mirror.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/jot_fixture.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "support/cal_marker_file.h"
#include "support/files.h"

namespace {

using Block = std::array<uint16_t, 256>;

// A block the coefficient check accepts: eight calibrated ranges, the other
// words anything.
Block sampleBlock() {
  Block b;
  for (int n = 0; n < 256; ++n) {
    b[n] = static_cast<uint16_t>((n * 2579 + 11) & 0xFFFF);
  }
  b[0] = 40000;
  b[1] = 8000;
  double fullScale = 2e-3;
  for (int r = 1; r <= 8; ++r, fullScale /= 10) {
    uint16_t words[12];
    JOT_RangeCalToWords({-8000000 + r, 8000000 - r, fullScale, -fullScale}, words);
    std::copy(words, words + 12, b.begin() + JOT_RangeFirstWord(r));
  }
  return b;
}

std::string fileText(const Block& b) {
  JOT_CoefBlock img = {};
  for (int n = 0; n < 256; ++n) {
    img[2 * n] = b[n];
  }
  return JOT_FormatCalFile(img);
}

// The instrument's stream: each word presented with the strobe set (word 0
// also with the first-word bit), then a gap frame with both bits clear.
std::vector<JOT_CoefSample> streamOf(const Block& b, int hold = 1) {
  std::vector<JOT_CoefSample> frames;
  for (int n = 0; n < 256; ++n) {
    for (int h = 0; h < hold; ++h) {
      frames.push_back({1, n == 0 ? 1 : 0, b[n]});
    }
    frames.push_back({0, 0, 0x5A5A});
  }
  return frames;
}

constexpr const char* kFile = "JOT_cal.txt";
// How the picoammeter on a COM port is known: a name that cannot tell two
// instruments apart.
constexpr const char* kIdentity = "JOT310 on COM7";

// The block in the instrument's stream, its file text.
std::string fileNow() { return velk_test::readFile(kFile); }
bool backupKept() { return std::filesystem::exists("JOT_cal.txt.bak"); }
std::size_t storesMarked() { return CalMirror_Stores(kFile).size(); }

class CalLoader : public testing::Test {
protected:
  void SetUp() override {
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      messages.push_back(r.title + "|" + r.text);
      plat::DialogAnswer a;
      if ((r.flags & plat::MsgYesNo) != 0) {
        a.result = yesNo;
      }
      return a;
    });
    activeinstrument = "JOT310";
    Link_SetInstrumentIdentity(kIdentity, false);
    jot_test::ResetCalibration();
  }
  void TearDown() override {
    plat::setDialogHook(nullptr);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    activeinstrument.clear();
    jot_test::ResetCalibration();
  }
  // One pass per frame, cycling through the stream from `offset`; records
  // each tag as it changes.  Stops when idle, at `until`, or after maxPasses.
  void run(const std::vector<JOT_CoefSample>& frames, std::size_t offset = 10, std::function<bool()> until = {},
           int maxPasses = 20000) {
    for (int pass = 0; pass < maxPasses; ++pass) {
      if (JOT_CalState == 14 || (until && until())) {
        return;
      }
      JOT_LoadCalibrationStep(frames[(offset + pass) % frames.size()]);
      if (tags.empty() || tags.back() != JOT_CalStatus) {
        tags.push_back(JOT_CalStatus);
      }
    }
  }
  int count(const std::string& part) const {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const std::string& m) { return m.find(part) != std::string::npos; }));
  }
  std::vector<std::string> tags;
  std::vector<std::string> messages;
  int yesNo = plat::ResultNo; // how a Yes/No box is answered
};

TEST_F(CalLoader, BlockEqualToFileRunsThroughTheTagsAndGoesIdle) {
  velk_test::writeFile(kFile, fileText(sampleBlock()));
  run(streamOf(sampleBlock()));
  const std::vector<std::string> expected = {
      " (CAL#0-0)", " (CAL#1)", " (CAL#2-1)", " (CAL#2-0)", " (CAL#3-0)", " (CAL#5-1)",
      " (CAL#5-0)", " (CAL#6-0)", " (CAL#8-0)", " (CAL#9-0)", " (CAL#11)", ""};
  EXPECT_EQ(tags, expected);
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(fileNow(), fileText(sampleBlock()));
  EXPECT_FALSE(backupKept());
  EXPECT_EQ(JOT_DacPos40, 40000);
  EXPECT_EQ(JOT_DacNeg40, 8000);
  EXPECT_TRUE(messages.empty());
}

TEST_F(CalLoader, SettlingCountsTwentyOneStrobePulses) {
  velk_test::writeFile(kFile, fileText(sampleBlock()));
  const auto frames = streamOf(sampleBlock());
  run(frames, 10, [] { return JOT_CalState == 12; });
  int pulses = 0;
  for (int i = 0; JOT_CalState != 14 && i < 200; ++i) {
    const JOT_CoefSample on{1, 0, 1}, off{0, 0, 1};
    JOT_LoadCalibrationStep(on);
    JOT_LoadCalibrationStep(on); // a held strobe is one pulse
    JOT_LoadCalibrationStep(off);
    ++pulses;
  }
  EXPECT_EQ(pulses, 21);
  EXPECT_EQ(JOT_CalStatus, "");
}

TEST_F(CalLoader, DifferingFileIsRewrittenExactlyAndReloaded) {
  Block b = sampleBlock();
  // Line 7 (word 6) differs, line 1 has a leading zero, and a long tail.
  Block wrong = b;
  wrong[6] = static_cast<uint16_t>(b[6] + 1);
  std::string text = fileText(wrong);
  text.insert(0, "0");
  for (int i = 0; i < 44; ++i) {
    text += "777\r\n";
  }
  velk_test::writeFile(kFile, text);

  run(streamOf(b));
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(fileNow(), fileText(b));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), text);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Info #0075|", 0), 0u) << messages[0];
  // The tags show the difference, the rewrite and the reload.
  auto at = [&](const std::string& tag) {
    return std::find(tags.begin(), tags.end(), tag) - tags.begin();
  };
  EXPECT_LT(at(" (CAL#9-1)"), at(" (CAL#10)"));
  EXPECT_EQ(std::count(tags.begin(), tags.end(), " (CAL#0-0)"), 2);
  uint16_t words[12];
  for (int i = 0; i < 12; ++i) {
    words[i] = b[4 + i];
  }
  const JOT_RangeCalRecord r1 = JOT_RangeCalFromWords(words);
  EXPECT_EQ(JOT_RangeCal[1].AdcPos, r1.AdcPos);
  EXPECT_EQ(JOT_RangeCal[1].AdcNeg, r1.AdcNeg);
}

TEST_F(CalLoader, LineHoldingMoreThanAWordIsFoundDifferent) {
  Block b = sampleBlock();
  b[4] = 4464;
  std::string text = fileText(b);
  const auto line5 = text.find("4464\r\n");
  text.replace(line5, 4, "70000");
  velk_test::writeFile(kFile, text);
  run(streamOf(b), 10, [] { return JOT_CalState == 2; });
  EXPECT_EQ(JOT_RangeCal[1].AdcPos & 0xFFFF, 4464);
  run(streamOf(b));
  EXPECT_EQ(fileNow(), fileText(b));
  // The file is rewritten, but the load took the same word from it: the
  // same calibration, so no backup is made of it.
  EXPECT_FALSE(std::filesystem::exists("JOT_cal.txt.bak"));
}

TEST_F(CalLoader, MissingFileIsCreatedAndKeepsTheSourceCodes) {
  run(streamOf(sampleBlock()), 10, [] { return JOT_CalState == 2; });
  EXPECT_EQ(tags, (std::vector<std::string>{" (CAL#0-1)", " (CAL#1)"}));
  ASSERT_TRUE(std::filesystem::exists(kFile));
  EXPECT_EQ(std::filesystem::file_size(kFile), 0u);
  EXPECT_EQ(JOT_DacPos40, 20000); // a fresh install keeps a 0 V source output
  EXPECT_EQ(JOT_DacNeg40, 10000);
  EXPECT_EQ(JOT_RangeCal[3].AdcPos, 0);
  // The empty file counts as none: the block becomes the file, untold.
  run(streamOf(sampleBlock()));
  EXPECT_EQ(fileNow(), fileText(sampleBlock()));
  EXPECT_FALSE(backupKept());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(JOT_DacPos40, 40000);
}

// A file whose -40 V line holds no number reads 0 among the values, as a
// block whose code is 0 does, but loads the start code: the block replaces
// the file and its code is what is in force.
TEST_F(CalLoader, ABlockEqualToTheFilesValuesButLoadingOtherwiseIsPutInForce) {
  Block b = sampleBlock();
  b[1] = 0;
  std::string text = fileText(b);
  text.replace(text.find("\r\n0\r\n"), 5, "\r\n\r\n");
  velk_test::writeFile(kFile, text);
  run(streamOf(b));
  EXPECT_EQ(fileNow(), fileText(b));
  EXPECT_EQ(JOT_DacNeg40, 0);
}

TEST_F(CalLoader, LostGapFrameMisalignsAReadAndBothReadsRestart) {
  const Block b = sampleBlock();
  velk_test::writeFile(kFile, fileText(b));
  auto lossy = streamOf(b);
  lossy.erase(lossy.begin() + 2 * 100 + 1); // the gap after word 100, once
  // Two idle frames for the file states, then the lossy cycle, then clean ones.
  std::vector<JOT_CoefSample> frames(2, JOT_CoefSample{0, 0, 0});
  frames.insert(frames.end(), lossy.begin(), lossy.end());
  const auto clean = streamOf(b);
  for (int i = 0; i < 6; ++i) {
    frames.insert(frames.end(), clean.begin(), clean.end());
  }
  run(frames, 0);
  // The shifted read ends a word late: word 0 does not follow it, so the
  // read starts over before the reads are compared.
  EXPECT_GE(std::count(tags.begin(), tags.end(), " (CAL#2-0)"), 2);
  EXPECT_EQ(std::find(tags.begin(), tags.end(), " (CAL#8-1)"), tags.end());
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(fileNow(), fileText(b));
  EXPECT_FALSE(backupKept());
}

// Frames repeated or lost with a period: both reads could agree on a shifted
// block, but the word-0 mark never follows the 256th word, so nothing is
// written.  The same stream without faults then settles.
TEST_F(CalLoader, RepeatedOrLostWordsNeverReachTheFile) {
  const Block b = sampleBlock();
  Block other = b;
  other[9] = 1; // the file differs, so a read that passed would rewrite it
  struct Case {
    const char* name;
    int dropEvery; // every n-th frame lost (0: none)
    int repeatEvery; // every n-th frame delivered twice (0: none)
  };
  const Case cases[] = {{"every 512th frame lost", 512, 0},
                        {"every 100th frame lost", 100, 0},
                        {"every 511th frame lost", 511, 0},
                        {"every 513th frame twice", 0, 513}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velk_test::writeFile(kFile, fileText(other));
    JOT_CalState = 0;
    tags.clear();
    std::vector<JOT_CoefSample> frames;
    const auto clean = streamOf(b);
    for (int n = 0; n < 40 * 512; ++n) {
      const JOT_CoefSample& f = clean[static_cast<std::size_t>(n) % clean.size()];
      if (c.dropEvery > 0 && n % c.dropEvery == c.dropEvery / 2) {
        continue;
      }
      frames.push_back(f);
      if (c.repeatEvery > 0 && n % c.repeatEvery == c.repeatEvery - 1) {
        frames.push_back(f);
        frames.push_back({0, 0, 0}); // the word presented again after a gap
        frames.push_back(f);
      }
    }
    run(frames, 10, {}, static_cast<int>(frames.size()) - 10);
    // Between faults a whole clean read may fit: then the true block is
    // written.  A shifted block never is.
    EXPECT_TRUE(fileNow() == fileText(other) || fileNow() == fileText(b));
  }
}

// A block the coefficient check refuses (an erased memory, currents that are
// not plausible) never reaches the file; the file stays in force and a
// numbered message says so.
TEST_F(CalLoader, ARefusedBlockIsNotWritten) {
  Block erased;
  erased.fill(0xFFFF);
  Block garbage = sampleBlock();
  garbage[4 + 7] = 0x7FF0; // range 1's CurPos becomes huge
  const struct {
    Block block;
    const char* said;
    JOT_BlockUse use;
  } cases[] = {{erased, "Warning #0071|JOT310 holds no calibration: JOT_cal.txt was kept and is used.", JOT_BlockUse::Blank},
               {garbage, "Warning #0072|JOT310 holds a calibration that is not valid: JOT_cal.txt was kept and is used.",
                JOT_BlockUse::Unused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    velk_test::writeFile(kFile, fileText(sampleBlock()));
    JOT_CalState = 0;
    JOT_DacPos40 = 20000;
    messages.clear();
    run(streamOf(c.block));
    EXPECT_EQ(fileNow(), fileText(sampleBlock()));
    EXPECT_FALSE(backupKept());
    EXPECT_EQ(JOT_CalStatus, " (CAL from file)");
    EXPECT_EQ(JOT_DacPos40, 40000); // the file's values stay in force
    EXPECT_EQ(JOT_CoefBlockUse, c.use) << "a block that was not used is no block read for STORE";
    EXPECT_EQ(messages, std::vector<std::string>{c.said});
  }
}

// Where the rule leaves no calibration in force (an emptied file, one that
// cannot be read, and a refused block), the picoammeter is uncalibrated: the
// start codes and no range calibration, never what an earlier file (another
// instrument's, perhaps) loaded.
TEST_F(CalLoader, NothingInForceLeavesNothingOfAnEarlierCalibration) {
  Block erased;
  erased.fill(0xFFFF);
  const struct {
    const char* name;
    std::function<void()> file;
    const char* said;
  } cases[] = {
      {"an emptied file", [] { velk_test::writeFile(kFile, ""); },
       "Warning #0071|JOT310 holds no calibration and JOT_cal.txt holds none: readings are not calibrated."},
      {"a file that cannot be read", [] { std::filesystem::create_directory(kFile); },
       "Error #0068|JOT_cal.txt cannot be read ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(kFile);
    velk_test::writeFile(kFile, fileText(sampleBlock()));
    JOT_CalState = 0;
    run(streamOf(sampleBlock()));
    ASSERT_EQ(JOT_DacPos40, 40000) << "an earlier calibration in force";
    std::filesystem::remove(kFile);
    c.file();
    messages.clear();
    JOT_CalState = 0;
    run(streamOf(erased));
    EXPECT_EQ(JOT_CalStatus, " (CAL failed)");
    EXPECT_EQ(JOT_DacPos40, kJotDacPos40Start);
    EXPECT_EQ(JOT_DacNeg40, kJotDacNeg40Start);
    for (int r = 1; r <= 8; ++r) {
      EXPECT_EQ(JOT_RangeCal[r].AdcPos, 0) << r;
      EXPECT_EQ(JOT_RangeCal[r].CurPos, 0.0) << r;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(c.said, 0), 0u) << messages[0];
  }
  std::filesystem::remove_all(kFile);
}

// A store the instrument holds whole is settled by the block the loader
// reads: its entry goes and nothing is said, whether the block equals the
// file (state 9) or differs from it past the stored words (state 10: an
// ERASE before the STORE cleared them).  A block equal to the file that
// does not hold the store ("file old, entry new, copy old") settles
// nothing: the entry stays for the instrument it was meant for.  A block
// that missed a stored word the load never takes loads the store's
// calibration: that settles it.  One that missed a word the load takes
// settles nothing, and the user is asked whether it is the instrument of
// the store.
TEST_F(CalLoader, AStoreIsSettledOnlyByABlockThatHoldsIt) {
  Block stored = sampleBlock();
  stored[0] = 40060;
  Block erasedTail = stored;
  std::fill(erasedTail.begin() + 102, erasedTail.end(), 0xFFFF);
  Block last = stored;
  last[101] ^= 1; // the last word stored landed wrong
  Block lastLoaded = stored;
  lastLoaded[99] ^= 1;
  const struct {
    const char* name;
    Block file, entry, instrument;
    bool settled;
    bool asked = false; // whether this is the instrument whose store did not complete
  } cases[] = {
      {"the block equals the file and the store", stored, stored, stored, true},
      {"the block holds the store, its tail erased", stored, stored, erasedTail, true},
      {"file old, entry new, copy old", sampleBlock(), stored, sampleBlock(), false},
      {"the block differs from the store in its last stored word, one never loaded", stored, stored, last, true},
      {"the block differs from the store in its last loaded word", stored, stored, lastLoaded, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("JOT_cal.txt.bak");
    std::filesystem::remove(CalMirror_MarkerName(kFile));
    velk_test::writeFile(kFile, fileText(c.file));
    CalMirror_StoreStarting(kFile, fileText(c.entry));
    JOT_CalState = 0;
    messages.clear();
    tags.clear();
    run(streamOf(c.instrument));
    EXPECT_EQ(JOT_CalState, 14);
    EXPECT_EQ(JOT_CalStatus, "") << "the loader settled";
    EXPECT_EQ(storesMarked(), c.settled ? 0u : 1u);
    EXPECT_EQ(fileNow(), fileText(c.instrument)) << "No: the block is another instrument's";
    EXPECT_EQ(JOT_DacPos40, c.instrument[0]);
    if (c.asked) {
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.front().rfind("Warning #0097|", 0), 0u) << messages.front();
    } else {
      EXPECT_TRUE(messages.empty()) << messages.front();
    }
  }
}

// A store into this instrument was cut short: the instrument holds part of
// the new calibration and part of the old, a block the coefficient check
// passes.  Its port cannot tell it from another picoammeter, so the user is
// asked.  Yes: the calibration being stored goes on file (a differing file
// kept as .bak) and in force, and Warning #0070 says to store again.  No:
// the block is another instrument's and the ordinary rule takes it.  An
// erased block is asked about too (an ERASE may have gone before the store):
// No keeps the file.  The entry stays in every case: only a store the
// instrument holds settles it.
TEST_F(CalLoader, ACutStoreIsAskedAboutAndYesPutsTheCalibrationBeingStoredInForce) {
  Block stored = sampleBlock();
  stored[0] = 40060;
  stored[JOT_RangeFirstWord(8)] ^= 0x0100; // range 8 goes out last
  Block partial = sampleBlock();
  partial[0] = 40060; // the transfers before the cut
  Block other = sampleBlock();
  other[1] = 8100; // a file another instrument's block left
  Block erased;
  erased.fill(0xFFFF);
  const std::string again = " Store the calibration again from the calibration window.";
  const std::string cut =
      "Warning #0070|JOT310: the calibration store begun 13-Dec-2026 10:00:00 did not complete: JOT_cal.txt holds "
      "the calibration being stored and is loaded";
  const struct {
    const char* name;
    Block file, instrument;
    int answer;
    std::vector<std::string> said; // after the question, when one is asked
    bool asked;
    Block fileAfter;
    const Block* bakAfter; // nullptr: none
  } cases[] = {
      {"Yes, the file holds what was stored", stored, partial, plat::ResultYes, {cut + "." + again}, true, stored,
       nullptr},
      {"Yes, the file was replaced since", other, partial, plat::ResultYes,
       {cut + ", and the file it replaced is kept as JOT_cal.txt.bak." + again}, true, stored, &other},
      {"No: another instrument", stored, partial, plat::ResultNo,
       {"Info #0075|JOT310's calibration differs from JOT_cal.txt: JOT_cal.txt now holds the instrument's calibration, "
        "and the previous file is kept as JOT_cal.txt.bak."},
       true, partial, &stored},
      {"an erased instrument, Yes", other, erased, plat::ResultYes,
       {cut + ", and the file it replaced is kept as JOT_cal.txt.bak." + again}, true, stored, &other},
      {"an erased instrument, No: the file stays", other, erased, plat::ResultNo,
       {"Warning #0071|JOT310 holds no calibration: JOT_cal.txt was kept and is used."}, true, other, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("JOT_cal.txt.bak");
    std::filesystem::remove(CalMirror_MarkerName(kFile));
    CalMirror_ForgetRun();
    velk_test::writeFile(kFile, fileText(c.file));
    velk_test::writeCalMarker(kFile, kIdentity, fileText(stored));
    JOT_CalState = 0;
    JOT_DacPos40 = 20000;
    yesNo = c.answer;
    messages.clear();
    run(streamOf(c.instrument));
    EXPECT_EQ(JOT_CalState, 14);
    std::vector<std::string> said = messages;
    if (c.asked) {
      ASSERT_FALSE(said.empty());
      EXPECT_EQ(said.front().rfind("Warning #0097|", 0), 0u) << said.front();
      EXPECT_NE(said.front().find("JOT310 on COM7"), std::string::npos) << said.front();
      EXPECT_NE(said.front().find("13-Dec-2026 10:00:00"), std::string::npos) << said.front();
      said.erase(said.begin());
    }
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(fileNow(), fileText(c.fileAfter));
    EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), c.bakAfter != nullptr ? fileText(*c.bakAfter) : "");
    EXPECT_EQ(JOT_DacPos40, c.fileAfter[0]) << "what is on file is in force";
    EXPECT_EQ(JOT_RangeCal[8].AdcPos, JOT_JoinInt32(c.fileAfter[JOT_RangeFirstWord(8)],
                                                   c.fileAfter[JOT_RangeFirstWord(8) + 1]));
    EXPECT_EQ(storesMarked(), 1u);
    // The tag says what is in force: a calibration put back is no failure.
    if (c.answer == plat::ResultYes) {
      EXPECT_EQ(JOT_CalStatus, " (CAL from file)");
      EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::InUse) << "the store said to be this instrument's is in force";
    }
  }
}

// A file written by hand or by another program may hold the block's values
// in another form (a leading zero, LF line ends, lines past the 256th): the
// loader finds it equal to the block.  That is no differing calibration: the
// file is not rewritten, its backup stays, nothing is told; and beside a
// store that did not complete, such a block is the file's calibration, not
// that store's instrument to ask about.
TEST_F(CalLoader, AFileHoldingTheBlocksValuesInAnotherFormIsTheBlock) {
  const Block b = sampleBlock();
  std::string lf = fileText(b);
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) {
    lf.replace(at, 2, "\n");
  }
  lf.insert(0, "0");
  std::string longer = fileText(b);
  for (int i = 0; i < 44; ++i) {
    longer += "777\r\n";
  }
  Block stored = b;
  stored[0] = 40060;
  for (const std::string& text : {lf, longer}) {
    for (const bool entry : {false, true}) {
      SCOPED_TRACE(std::string(text == lf ? "LF, a leading zero" : "300 lines") + (entry ? ", an entry" : ""));
      std::filesystem::remove(CalMirror_MarkerName(kFile));
      velk_test::writeFile(kFile, text);
      velk_test::writeFile("JOT_cal.txt.bak", "an older calibration");
      if (entry) velk_test::writeCalMarker(kFile, kIdentity, fileText(stored));
      JOT_CalState = 0;
      yesNo = plat::ResultYes;
      messages.clear();
      run(streamOf(b));
      EXPECT_EQ(JOT_CalStatus, "");
      EXPECT_TRUE(messages.empty()) << messages.front();
      EXPECT_EQ(fileNow(), text);
      EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), "an older calibration");
      EXPECT_EQ(storesMarked(), entry ? 1u : 0u);
      EXPECT_EQ(JOT_DacPos40, 40000);
    }
  }
}

TEST_F(CalLoader, BlockChangingBetweenReadsEndsWithTheNewBlock) {
  const Block oldB = sampleBlock();
  Block newB = oldB;
  newB[50] = 1234;
  velk_test::writeFile(kFile, fileText(oldB));
  run(streamOf(oldB), 10, [] { return JOT_CalState == 5; });
  run(streamOf(newB));
  EXPECT_GE(std::count(tags.begin(), tags.end(), " (CAL#2-0)"), 2); // the reads started over
  EXPECT_EQ(fileNow(), fileText(newB));
}

TEST_F(CalLoader, HeldStrobeStoresOneWord) {
  velk_test::writeFile(kFile, fileText(sampleBlock()));
  run(streamOf(sampleBlock(), 5));
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(fileNow(), fileText(sampleBlock()));
  EXPECT_FALSE(backupKept());
}

// A file that cannot be read (a folder in its place) or written never keeps
// the block read twice from being used: it is in force unsaved, the user is
// told once, the file is left as it is, and the loader goes idle instead of
// retrying for ever.  Restarted with the file writable, the block goes on
// file.
TEST_F(CalLoader, FileFailuresUseTheBlockUnsavedAndLeaveTheFile) {
  const Block b = sampleBlock();
  Block wrong = b;
  wrong[8] ^= 1; // a word the load takes
  const struct {
    const char* name;
    std::function<void()> fault;
    const char* said;
  } cases[] = {
      {"unreadable", [] { std::filesystem::remove(kFile); std::filesystem::create_directory(kFile); },
       "Error #0068|JOT_cal.txt cannot be read ("},
      {"unwritable", [] { plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, kFile); },
       "Error #0074|JOT_cal.txt could not be written with the calibration from JOT310: the file was left as it is, and "
       "the calibration is used without being saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(kFile);
    velk_test::writeFile(kFile, fileText(wrong));
    JOT_CalState = 0;
    messages.clear();
    JOT_DacPos40 = 20000;
    run(streamOf(b), 10, [] { return JOT_CalState == 9; });
    c.fault();
    JOT_LoadCalibrationStep({}); // 9 -> 10
    JOT_LoadCalibrationStep({}); // 10
    EXPECT_EQ(JOT_CalState, 14);
    EXPECT_EQ(JOT_CalStatus, " (CAL not saved)");
    EXPECT_EQ(JOT_DacPos40, 40000);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(c.said, 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("used without being saved."), std::string::npos) << messages[0];
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    if (std::filesystem::is_directory(kFile)) {
      std::filesystem::remove(kFile);
    } else {
      EXPECT_EQ(fileNow(), fileText(wrong));
    }
  }
  velk_test::writeFile(kFile, fileText(wrong));
  JOT_CalState = 0; // the calibration window restarts the loader
  run(streamOf(b));
  EXPECT_EQ(fileNow(), fileText(b));
}

// A file that already loads the block's calibration (it differs only in
// words the load never takes) but cannot be rewritten with the block is
// what is in force, and it is the unit's own: nothing is said, the status
// says the calibration is in force, and STORE asks nothing.
TEST_F(CalLoader, AFileThatLoadsTheBlockIsTheUnitsEvenWhenItCannotBeRewritten) {
  const Block b = sampleBlock();
  Block tail = b;
  tail[200] ^= 1;
  velk_test::writeFile(kFile, fileText(tail));
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, kFile);
  run(streamOf(b));
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(JOT_CalStatus, "");
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::InUse);
  EXPECT_EQ(fileNow(), fileText(tail));
  EXPECT_EQ(JOT_DacPos40, 40000);
}

// Every Connect starts the loader over, a read under way too, and the block
// counts as read only once two reads since the connect agree.  The same
// instrument again costs the tags of a re-read: nothing said, nothing
// written.  Another one's block goes through the rule and is in force.
TEST_F(CalLoader, AConnectReadsTheBlockAgainAndOnlyTwoAgreeingReadsCountAsRead) {
  const Block a = sampleBlock();
  velk_test::writeFile(kFile, fileText(a));
  run(streamOf(a));
  ASSERT_EQ(JOT_CalState, 14);
  EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::InUse);
  const auto written = std::filesystem::last_write_time(kFile);

  JOT_RestartLoaderForConnect();
  EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::Unread);
  tags.clear();
  run(streamOf(a));
  EXPECT_EQ(tags, (std::vector<std::string>{" (CAL#0-0)", " (CAL#1)", " (CAL#2-1)", " (CAL#2-0)", " (CAL#3-0)",
                                            " (CAL#5-1)", " (CAL#5-0)", " (CAL#6-0)", " (CAL#8-0)", " (CAL#9-0)",
                                            " (CAL#11)", ""}));
  EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::InUse);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(std::filesystem::last_write_time(kFile), written) << "the file is not written again";
  EXPECT_FALSE(backupKept());

  // Another picoammeter, connected while the loader reads (its block seen
  // changing between the reads, as on a swap mid-stream).
  Block b = a;
  b[1] = 8100;
  Block changed = b;
  changed[50] = 1234;
  JOT_RestartLoaderForConnect();
  run(streamOf(a), 10, [] { return JOT_CalState == 3; });
  JOT_RestartLoaderForConnect();
  JOT_LoadCalibrationStep({});
  EXPECT_EQ(JOT_CalStatus, " (CAL#0-0)") << "a read under way starts over";
  run(streamOf(b), 10, [] { return JOT_CalState == 5; });
  run(streamOf(changed), 0, [] { return JOT_CalState == 8; });
  JOT_LoadCalibrationStep({});
  EXPECT_EQ(JOT_CalStatus, " (CAL#8-1)");
  EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::Unread) << "two reads that differ are no read";
  EXPECT_EQ(JOT_DacNeg40, 8000) << "the file stays in force meanwhile";
  run(streamOf(changed));
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::InUse);
  EXPECT_EQ(count("Info #0075|"), 1);
  EXPECT_EQ(fileNow(), fileText(changed));
  EXPECT_EQ(JOT_DacNeg40, 8100);
}

TEST_F(CalLoader, IdleStaysIdleUntilRestarted) {
  velk_test::writeFile(kFile, fileText(sampleBlock()));
  run(streamOf(sampleBlock()));
  ASSERT_EQ(JOT_CalState, 14);
  for (const auto& f : streamOf(sampleBlock())) {
    JOT_LoadCalibrationStep(f);
  }
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(JOT_CalStatus, "");
  JOT_CalState = 0; // what the window's opening does
  JOT_LoadCalibrationStep({});
  EXPECT_EQ(JOT_CalStatus, " (CAL#0-0)");
}

} // namespace
