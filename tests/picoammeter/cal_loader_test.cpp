// The coefficient loader against a streamed block: tag sequence, rewrite of
// a differing file, restarts after misaligned reads, file failures.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "link/cal_mirror.h"
#include "picoammeter/calibration/calibration.h"
#include "platform/platform.h"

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

struct FakeCalFile final : JOT_CalFile {
  std::optional<std::string> contents; // nothing: the file is missing
  bool failRead = false, failWrite = false;
  int replaced = 0;
  bool unreadable() override { return failRead && contents.has_value(); }
  bool readLines(int maxLines, std::vector<std::string>& lines) override {
    lines.clear();
    if (failRead || !contents) {
      return false;
    }
    std::istringstream in(*contents);
    std::string line;
    while (static_cast<int>(lines.size()) < maxLines && std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      lines.push_back(line);
    }
    return true;
  }
  bool createIfMissing() override {
    if (!contents) {
      contents = "";
    }
    return true;
  }
  bool replace(const std::string& text, bool) override {
    if (failWrite) {
      return false;
    }
    contents = text;
    ++replaced;
    return true;
  }
};

class CalLoader : public testing::Test {
protected:
  void TearDown() override { plat::setDialogHook(nullptr); }
  std::vector<std::string> messages;
  void SetUp() override {
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      messages.push_back(r.title + "|" + r.text);
      return plat::DialogAnswer{};
    });
    JOT_CalState = 0;
    JOT_CalStatus.clear();
    JOT_DacPos40 = 20000;
    JOT_DacNeg40 = 10000;
    for (auto& r : JOT_RangeCal) {
      r = {};
    }
  }
  // One pass per frame, cycling through the stream from `offset`; records
  // each tag as it changes.  Stops when idle, at `until`, or after maxPasses.
  void run(JOT_CalFile& file, const std::vector<JOT_CoefSample>& frames, std::size_t offset = 10,
           std::function<bool()> until = {}, int maxPasses = 20000) {
    for (int pass = 0; pass < maxPasses; ++pass) {
      if (JOT_CalState == 14 || (until && until())) {
        return;
      }
      JOT_LoadCalibrationStep(frames[(offset + pass) % frames.size()], file);
      if (tags.empty() || tags.back() != JOT_CalStatus) {
        tags.push_back(JOT_CalStatus);
      }
    }
  }
  std::vector<std::string> tags;
};

TEST_F(CalLoader, BlockEqualToFileRunsThroughTheTagsAndGoesIdle) {
  FakeCalFile file;
  file.contents = fileText(sampleBlock());
  run(file, streamOf(sampleBlock()));
  const std::vector<std::string> expected = {
      " (CAL#0-0)", " (CAL#1)", " (CAL#2-1)", " (CAL#2-0)", " (CAL#3-0)", " (CAL#5-1)",
      " (CAL#5-0)", " (CAL#6-0)", " (CAL#8-0)", " (CAL#9-0)", " (CAL#11)", ""};
  EXPECT_EQ(tags, expected);
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(file.replaced, 0);
  EXPECT_EQ(JOT_DacPos40, 40000);
  EXPECT_EQ(JOT_DacNeg40, 8000);
}

TEST_F(CalLoader, SettlingCountsTwentyOneStrobePulses) {
  FakeCalFile file;
  file.contents = fileText(sampleBlock());
  const auto frames = streamOf(sampleBlock());
  run(file, frames, 10, [] { return JOT_CalState == 12; });
  int pulses = 0;
  for (int i = 0; JOT_CalState != 14 && i < 200; ++i) {
    const JOT_CoefSample on{1, 0, 1}, off{0, 0, 1};
    JOT_LoadCalibrationStep(on, file);
    JOT_LoadCalibrationStep(on, file); // a held strobe is one pulse
    JOT_LoadCalibrationStep(off, file);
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
  std::ofstream("JOT_cal.txt", std::ios::binary) << text;

  run(JOT_DiskCalFile(), streamOf(b));
  EXPECT_EQ(JOT_CalState, 14);
  std::ifstream in("JOT_cal.txt", std::ios::binary);
  std::ostringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), fileText(b));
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
  FakeCalFile file;
  file.contents = text;
  run(file, streamOf(b), 10, [] { return JOT_CalState == 2; });
  EXPECT_EQ(JOT_RangeCal[1].AdcPos & 0xFFFF, 4464);
  run(file, streamOf(b));
  EXPECT_EQ(file.replaced, 1);
  EXPECT_EQ(*file.contents, fileText(b));
}

TEST_F(CalLoader, MissingFileIsCreatedAndKeepsTheSourceCodes) {
  run(JOT_DiskCalFile(), streamOf(sampleBlock()), 10, [] { return JOT_CalState == 2; });
  EXPECT_EQ(tags, (std::vector<std::string>{" (CAL#0-1)", " (CAL#1)"}));
  ASSERT_TRUE(std::filesystem::exists("JOT_cal.txt"));
  EXPECT_EQ(std::filesystem::file_size("JOT_cal.txt"), 0u);
  EXPECT_EQ(JOT_DacPos40, 20000); // a fresh install keeps a 0 V source output
  EXPECT_EQ(JOT_DacNeg40, 10000);
  EXPECT_EQ(JOT_RangeCal[3].AdcPos, 0);
}

TEST_F(CalLoader, LostGapFrameMisalignsAReadAndBothReadsRestart) {
  const Block b = sampleBlock();
  FakeCalFile file;
  file.contents = fileText(b);
  auto lossy = streamOf(b);
  lossy.erase(lossy.begin() + 2 * 100 + 1); // the gap after word 100, once
  // Two idle frames for the file states, then the lossy cycle, then clean ones.
  std::vector<JOT_CoefSample> frames(2, JOT_CoefSample{0, 0, 0});
  frames.insert(frames.end(), lossy.begin(), lossy.end());
  const auto clean = streamOf(b);
  for (int i = 0; i < 6; ++i) {
    frames.insert(frames.end(), clean.begin(), clean.end());
  }
  run(file, frames, 0);
  // The shifted read ends a word late: word 0 does not follow it, so the
  // read starts over before the reads are compared.
  EXPECT_GE(std::count(tags.begin(), tags.end(), " (CAL#2-0)"), 2);
  EXPECT_EQ(std::find(tags.begin(), tags.end(), " (CAL#8-1)"), tags.end());
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(file.replaced, 0);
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
    FakeCalFile file;
    file.contents = fileText(other);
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
    run(file, frames, 10, {}, static_cast<int>(frames.size()) - 10);
    // Between faults a whole clean read may fit: then the true block is
    // written.  A shifted block never is.
    EXPECT_TRUE(*file.contents == fileText(other) || *file.contents == fileText(b));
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
  for (const Block& bad : {erased, garbage}) {
    FakeCalFile file;
    file.contents = fileText(sampleBlock());
    JOT_CalState = 0;
    messages.clear();
    run(file, streamOf(bad));
    EXPECT_EQ(file.replaced, 0);
    EXPECT_EQ(JOT_CalStatus, " (CAL failed)");
    EXPECT_EQ(JOT_DacPos40, 40000); // the file's values stay in force
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("JOT_cal.txt was kept"), std::string::npos) << messages[0];
  }
}

// A store into this instrument that was cut short (its marker stands): the
// block read twice, though valid, never replaces the file, which stays
// loaded, and the user is told so.  Without the marker the same block is
// taken.
TEST_F(CalLoader, AnUnverifiedStoreKeepsTheFile) {
  const Block b = sampleBlock();
  Block local = b;
  local[0] = 39000;
  std::ofstream("JOT_cal.txt", std::ios::binary) << fileText(local);
  ASSERT_TRUE(CalMirror_StoreStarting("JOT_cal.txt"));
  run(JOT_DiskCalFile(), streamOf(b));
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(JOT_CalStatus, " (CAL failed)");
  std::ifstream in("JOT_cal.txt", std::ios::binary);
  std::ostringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), fileText(local));
  EXPECT_FALSE(std::filesystem::exists("JOT_cal.txt.bak"));
  EXPECT_EQ(JOT_DacPos40, 39000);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Warning #0070|", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("JOT_cal.txt was kept and loaded"), std::string::npos) << messages[0];

  CalMirror_StoreFinished("JOT_cal.txt", true);
  JOT_CalState = 0;
  run(JOT_DiskCalFile(), streamOf(b));
  EXPECT_EQ(JOT_DacPos40, 40000);
  EXPECT_TRUE(std::filesystem::exists("JOT_cal.txt.bak"));
}

TEST_F(CalLoader, BlockChangingBetweenReadsEndsWithTheNewBlock) {
  const Block oldB = sampleBlock();
  Block newB = oldB;
  newB[50] = 1234;
  FakeCalFile file;
  file.contents = fileText(oldB);
  run(file, streamOf(oldB), 10, [] { return JOT_CalState == 5; });
  run(file, streamOf(newB));
  EXPECT_GE(std::count(tags.begin(), tags.end(), " (CAL#2-0)"), 2); // the reads started over
  EXPECT_EQ(*file.contents, fileText(newB));
}

TEST_F(CalLoader, HeldStrobeStoresOneWord) {
  FakeCalFile file;
  file.contents = fileText(sampleBlock());
  run(file, streamOf(sampleBlock(), 5));
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(file.replaced, 0);
}

TEST_F(CalLoader, FileFailuresRetryWithoutDamage) {
  const Block b = sampleBlock();
  Block wrong = b;
  wrong[200] = 1;
  FakeCalFile file;
  file.contents = fileText(wrong);
  // A file that cannot be read (or written) never keeps the block read
  // twice from being used: it is applied, the user told once, the file
  // left as it is, and the loader goes idle instead of retrying for ever.
  for (const bool unreadable : {true, false}) {
    SCOPED_TRACE(unreadable);
    JOT_CalState = 0;
    messages.clear();
    JOT_DacPos40 = 20000;
    run(file, streamOf(b), 10, [] { return JOT_CalState == 9; });
    file.failRead = unreadable;
    file.failWrite = !unreadable;
    JOT_LoadCalibrationStep({}, file); // 9 -> 10
    JOT_LoadCalibrationStep({}, file); // 10
    EXPECT_EQ(JOT_CalState, 14);
    EXPECT_EQ(JOT_CalStatus, " (CAL not saved)");
    EXPECT_EQ(JOT_DacPos40, 40000);
    EXPECT_EQ(*file.contents, fileText(wrong));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("JOT_cal.txt could not be saved"), std::string::npos) << messages[0];
    file.failRead = file.failWrite = false;
  }
  JOT_CalState = 0; // the calibration window restarts the loader
  run(file, streamOf(b));
  EXPECT_EQ(*file.contents, fileText(b));
}

TEST_F(CalLoader, IdleStaysIdleUntilRestarted) {
  FakeCalFile file;
  file.contents = fileText(sampleBlock());
  run(file, streamOf(sampleBlock()));
  ASSERT_EQ(JOT_CalState, 14);
  for (const auto& f : streamOf(sampleBlock())) {
    JOT_LoadCalibrationStep(f, file);
  }
  EXPECT_EQ(JOT_CalState, 14);
  EXPECT_EQ(JOT_CalStatus, "");
  JOT_CalState = 0; // what the window's opening does
  JOT_LoadCalibrationStep({}, file);
  EXPECT_EQ(JOT_CalStatus, " (CAL#0-0)");
}

} // namespace
