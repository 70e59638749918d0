// UPLOAD's read-back over the recording link: the chunks whose bytes the
// instrument presents differently are sent again, at most three times, and
// the tick stands only over a block read back equal; otherwise Error #0093
// names the bytes, the marker stays and the factory sequence stops.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/resources/text.h"
#include "curve_tracer/drx_wizard_fixture.h"

namespace {

using drx_test::WizardTest;

class UploadCheckTest : public WizardTest {
protected:
  void Upload() {
    Press(C.DefaultValues);
    Press(kDrxCreateButton);
    DRX_Wizard.AutocalHold = 1;
    Press(kDrxUploadButton);
    for (int i = 0; i < 300 && DRX_Wizard.UploadActive == 1; ++i) {
      Pass();
    }
    ASSERT_EQ(DRX_UploadReadBackRunning.load(), 1);
  }
  // Chunks the instrument received with the upload bit (from the `from`-th
  // on), and those at a byte index.
  int Chunks(std::size_t from = 0) { return static_cast<int>(sim->state().uploads.size() - from); }
  int ChunksAt(int64_t index, std::size_t from) {
    SettledBlocks();
    const std::vector<velk_sim::DrxUpload> all = sim->state().uploads;
    int n = 0;
    for (std::size_t i = from; i < all.size(); ++i) {
      n += all[i].index == index ? 1 : 0;
    }
    return n;
  }
  static bool Marked() { return std::filesystem::exists("DRX_cal.txt.partial"); }
};

TEST_F(UploadCheckTest, DifferingBytesAreSentAgainAndNamedWhenTheyNeverLand) {
  struct Case {
    const char* name;
    int wrongUntilUploads; // the bytes read back wrong until this many chunks have arrived (-1 always)
    bool tick;
    int chunksAt40;
  };
  const Case cases[] = {
      {"the resend lands", 257, true, 2},
      {"the third resend lands", 259, true, 4},
      {"never lands", -1, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.clear();
    const std::size_t from = sim->state().uploads.size();
    Upload();
    PresentCalMemory([&](velk_sim::DrxCalMemory& m) {
      if (c.wrongUntilUploads < 0 || Chunks(from) < c.wrongUntilUploads) {
        m[41] ^= 0x10;
        if (c.wrongUntilUploads < 0) {
          m[1000] = m[1001] = m[1002] = m[1003] = 0xEE;
        }
      }
    });
    EXPECT_EQ(DRX_UploadReadBackRunning.load(), 0);
    EXPECT_EQ(DRX_Wizard.UploadActive, 0);
    EXPECT_EQ(Shown(kDrxUploadTick), c.tick);
    EXPECT_FALSE(Shown(C.Progress));
    EXPECT_EQ(ChunksAt(40, from), c.chunksAt40);
    EXPECT_EQ(ChunksAt(36, from), 1) << "chunks read back right are not sent again";
    EXPECT_EQ(Marked(), !c.tick);
    EXPECT_EQ(DRX_Wizard.AutocalHold, c.tick ? 0 : 1);
    if (c.tick) {
      EXPECT_TRUE(Messages().empty());
    } else {
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(MessagesWith("Error #0093|DRX725 UPLOAD not verified: byte(s) 41, 1000-1003 of DRX_cal.txt "
                             "did not read back as sent after 3 resends."),
                1)
          << Messages()[0];
    }
  }
}

// A pass garbled on its way makes the two passes differ: both are read
// again, nothing is sent again.
TEST_F(UploadCheckTest, PassesThatDisagreeAreReadAgain) {
  Upload();
  int records = 0;
  PresentCalMemory([&](velk_sim::DrxCalMemory& m) {
    if (++records > 700 && records < 1100) {
      m[600] ^= 1;
    }
  });
  EXPECT_TRUE(Shown(kDrxUploadTick));
  EXPECT_EQ(Chunks(), 256);
  EXPECT_GT(records, 2000);
  EXPECT_FALSE(Marked());
}

TEST_F(UploadCheckTest, ALinkLostDuringTheReadBackLeavesItUnverified) {
  Upload();
  for (int i = 0; i < 300; ++i) {
    Feed(drx_test::Rec(i == 0 ? 0x8000 : 0));
  }
  LinkRunning = 0;
  Pass();
  EXPECT_EQ(DRX_UploadReadBackRunning.load(), 0);
  EXPECT_FALSE(Shown(kDrxUploadTick));
  EXPECT_FALSE(Shown(C.Progress));
  EXPECT_TRUE(Marked());
  EXPECT_EQ(MessagesWith("Error #0067|"), 1);
  EXPECT_EQ(MessagesWith("failed (the link went down before the block was read back)"), 1);
  LinkRunning = 1; // as the fixture left it
}

} // namespace
