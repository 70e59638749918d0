// The calibration fields and their storage: Existing Values, Default
// Values, CREATE, ERASE and UPLOAD, and an UPLOAD cut short by the link or
// by closing the wizard.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/resources/files.h"
#include "app/resources/text.h"
#include "curve_tracer/drx_wizard_fixture.h"
#include "link/cal_mirror.h"
#include "platform/files.h"
#include "sim/drx_sim_calibration.h"

namespace {

using drx_test::Bit;
using drx_test::WizardTest;

class WizardStorageTest : public WizardTest {
protected:
  static bool FileExists(const char* name) { return std::filesystem::exists(name); }
  std::vector<std::string> FieldTexts() {
    std::vector<std::string> out;
    for (int n : C.CalFields) {
      out.push_back(plat::getText(n));
    }
    return out;
  }
  void SetFields(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      plat::setText(C.CalFields[i], texts[i]);
    }
  }
  std::string File() {
    std::string bytes;
    ReadFileBytes(kDrxCalFileName, bytes);
    return bytes;
  }
  // Runs passes until the transfer ends; the progress bar's value after
  // each pass while it is shown.
  std::vector<int> RunUpload() {
    std::vector<int> progress;
    for (int i = 0; i < 300 && DRX_Wizard.UploadActive == 1; ++i) {
      Pass();
      progress.push_back(Shown(C.Progress) ? plat::getState(C.Progress) : -1);
    }
    return progress;
  }
  // From now on every box is recorded with whether the wizard's window and
  // the link were still there when it came.
  void WatchBoxes() {
    onBox = [this] { stateAtBoxes.emplace_back(plat::isWindow(kDrxWizardWindow), LinkRunning.load() == 1); };
  }
  std::vector<std::pair<bool, bool>> stateAtBoxes; // window, link
  // The bytes kept by the one store standing unverified.
  static std::string StoredBytes() {
    const std::vector<CalStoreEntry> stores = CalMirror_Stores(kDrxCalFileName);
    EXPECT_EQ(stores.size(), 1u);
    return stores.empty() ? std::string("<no store>") : stores.back().stored.value_or("<no bytes>");
  }
  // The bytes that the upload blocks carried (registers 30 / 31), in order.
  std::string UploadedBytes(const std::vector<velk_sim::DrxRegisters>& blocks, int* uploadBlocks) {
    std::string bytes;
    *uploadBlocks = 0;
    for (const auto& b : blocks) {
      if (!Bit(b, kDrxBitUpload)) {
        continue;
      }
      EXPECT_EQ(b[kDrxRegUploadIndex], static_cast<int64_t>(bytes.size()));
      for (int k = 0; k < 4; ++k) {
        bytes.push_back(static_cast<char>((b[kDrxRegUploadData] >> (8 * k)) & 0xFF));
      }
      ++*uploadBlocks;
    }
    return bytes;
  }
};

TEST_F(WizardStorageTest, CreateWritesTheFieldsAndExistingValuesReadsThemBack) {
  std::vector<std::string> texts;
  for (int i = 1; i <= 71; ++i) {
    texts.push_back(std::to_string(i * 3) + "." + std::to_string(i));
  }
  SetFields(texts);
  drx_test::InstallSimCalibration();
  const std::string before = File();
  DRX_Wizard.AutocalHold = 1;
  Press(kDrxCreateButton);
  const std::string file = File();
  ASSERT_EQ(file.size(), 1024u);
  // The calibration it replaced is kept, once: the same file again keeps it.
  std::string backup;
  EXPECT_TRUE(ReadFileBytes(kDrxCalBackupName, backup));
  EXPECT_EQ(backup, before);
  Press(kDrxCreateButton);
  ReadFileBytes(kDrxCalBackupName, backup);
  EXPECT_EQ(backup, before);
  std::string text;
  for (const std::string& t : texts) {
    text += t + "\r\n";
  }
  EXPECT_EQ(file.substr(0, text.size()), text);
  EXPECT_EQ(file.substr(text.size()), std::string(1024 - text.size(), '\0'));
  EXPECT_TRUE(Shown(kDrxCreateTick));
  EXPECT_EQ(DRX_Wizard.AutocalHold, 0);
  // The new coefficients are in use: Vc from lines 47-50.
  EXPECT_NEAR(DRX_CalCoefficients.Vc.Gain, (141.47 - 147.49) / (144.48 - 150.5), 1e-12);

  Press(C.DefaultValues);
  EXPECT_EQ(FieldTexts(), DRX_DefaultCalTexts());
  Press(C.ExistingValues);
  EXPECT_EQ(FieldTexts(), texts);
}

TEST_F(WizardStorageTest, DefaultValuesAreTheBuiltInTable) {
  Press(C.DefaultValues);
  const std::vector<std::string> want = {
      "10.000", "5810",   "10.000", "5810",   "-10.000", "650",      "-10.000",  "650",      "1.250",    "3555",
      "-1500",  "-1.250", "2905",   "1500",   "20.00",   "4630",     "20.00",    "4630",     "-20.00",   "1845",
      "-20.00", "1845",   "2.000",  "4595",   "2.000",   "4595",     "-2.000",   "1870",     "-2.000",   "1870",
      "200.0",  "4490",   "200.0",  "4490",   "-200.0",  "1965",     "-200.0",   "1965",     "20.00",    "4610",
      "20.00",  "4610",   "-20.00", "1855",   "-20.00",  "1855",     "9.90",     "662000",   "-9.90",    "-662000",
      "563600", "22000",  "1650000", "1350000", "-1650000", "-1350000", "2700",   "1220000",  "1350000",  "-1220000",
      "-1350000", "150",  "2360000", "1350000", "-2360000", "-1350000", "33",     "900000",   "1350000",  "-900000",
      "-1350000"};
  EXPECT_EQ(FieldTexts(), want);
  EXPECT_TRUE(plat::isHidden(kDrxCreateTick));
}

TEST_F(WizardStorageTest, CreateRefusesTextsBeyondTheInstrumentsBlock) {
  // 71 lines of one character and CR LF take 213 bytes; one field makes up
  // the rest.
  struct Case {
    std::size_t total;
    bool written;
  };
  for (const Case c : {Case{1024, true}, Case{1025, false}}) {
    SCOPED_TRACE(c.total);
    ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, "old"));
    std::vector<std::string> texts(71, "1");
    texts[70] = std::string(c.total - 213 + 1, '9');
    SetFields(texts);
    dialogs.clear();
    Press(kDrxCreateButton);
    EXPECT_EQ(File().size(), c.written ? 1024u : 3u);
    EXPECT_EQ(Shown(kDrxCreateTick), c.written);
    EXPECT_EQ(Messages().size(), c.written ? 0u : 1u);
    if (!c.written) {
      EXPECT_EQ(Messages()[0], "cannot create file|calibration values exceed 1024 bytes - 'DRX_cal.txt' not written");
    }
  }
}

// The file or its backup cannot be written: the box names which, and the
// file and the coefficients stay.
TEST_F(WizardStorageTest, ACreateThatCannotWriteSaysSoAndKeepsTheCoefficients) {
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, "old"));
  Press(C.DefaultValues);
  const DRX_Pair before = DRX_CalCoefficients.Vc;
  for (const std::string name : {"DRX_cal.txt", "DRX_cal.txt.bak"}) {
    SCOPED_TRACE(name);
    dialogs.clear();
    plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, name);
    Press(kDrxCreateButton);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(Messages(), std::vector<std::string>{"cannot create file|cannot create '" + name + "' file"});
    EXPECT_EQ(File(), "old");
    EXPECT_TRUE(plat::isHidden(kDrxCreateTick));
    EXPECT_EQ(DRX_CalCoefficients.Vc.Gain, before.Gain);
  }
}

TEST_F(WizardStorageTest, ExistingValuesTakesWhatTheFileHolds) {
  // No file: a box, and the fields keep their texts.
  const std::vector<std::string> initial = FieldTexts();
  Press(C.ExistingValues);
  EXPECT_EQ(Messages(), std::vector<std::string>{"cannot find file|cannot find 'DRX_cal.txt' file"});
  EXPECT_EQ(FieldTexts(), initial);

  // Sixty lines and the zero bytes after them: fields 61-71 come out empty.
  std::string file;
  for (int i = 1; i <= 60; ++i) {
    file += "L" + std::to_string(i) + "\r\n";
  }
  file.resize(1024, '\0');
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, file));
  Press(C.ExistingValues);
  const std::vector<std::string> texts = FieldTexts();
  EXPECT_EQ(texts[0], "L1");
  EXPECT_EQ(texts[59], "L60");
  for (int i = 60; i < 71; ++i) {
    EXPECT_EQ(texts[static_cast<std::size_t>(i)], "") << i + 1;
  }
}

TEST_F(WizardStorageTest, UploadSendsTheFileFourBytesAPass) {
  Press(C.DefaultValues);
  Press(kDrxCreateButton);
  const std::string file = File();
  const int before = SettledBlocks();
  DRX_Wizard.AutocalHold = 1;
  Press(kDrxUploadButton); // the first chunk goes out in the same pass
  EXPECT_EQ(plat::getState(C.Progress), 4);
  std::vector<int> progress = RunUpload();
  progress.insert(progress.begin(), 4);
  ASSERT_EQ(progress.size(), 256u);
  for (int k = 0; k < 255; ++k) {
    EXPECT_EQ(progress[static_cast<std::size_t>(k)], 4 * (k + 1));
  }
  // The bar full, then the read-back's text in its place.
  EXPECT_EQ(plat::getState(C.Progress), 1023);
  EXPECT_EQ(progress.back(), -1);
  EXPECT_TRUE(Shown(C.CheckText));
  EXPECT_EQ(plat::getText(C.CheckText), "Checking: waiting for byte 0 (read 1 of 2)");
  EXPECT_FALSE(Shown(kDrxUploadTick));
  EXPECT_EQ(DRX_Wizard.AutocalHold, 1);
  EXPECT_TRUE(FileExists("DRX_cal.txt.partial"));
  EXPECT_EQ(StoredBytes(), file) << "the entry keeps the bytes sent";
  // The text advances with the passes, through both reads.
  std::vector<std::string> texts;
  PresentCalMemory([&](velk_sim::DrxCalMemory&) {
    const std::string t = plat::getText(C.CheckText);
    if (Shown(C.CheckText) && (texts.empty() || texts.back() != t)) {
      texts.push_back(t);
    }
  });
  ASSERT_EQ(texts.size(), 1u + 511 + 1 + 512);
  EXPECT_EQ(texts[1], "Checking byte 2 of 1024 (read 1 of 2)");
  EXPECT_EQ(texts[511], "Checking byte 1022 of 1024 (read 1 of 2)");
  EXPECT_EQ(texts[512], "Checking: waiting for byte 0 (read 2 of 2)");
  EXPECT_EQ(texts.back(), "Checking byte 1024 of 1024 (read 2 of 2)");
  EXPECT_FALSE(Shown(C.Progress));
  EXPECT_FALSE(Shown(C.CheckText)) << "gone once the check has ended";
  EXPECT_TRUE(Shown(kDrxUploadTick));
  EXPECT_EQ(DRX_Wizard.AutocalHold, 0);
  EXPECT_FALSE(FileExists("DRX_cal.txt.partial"));
  EXPECT_EQ(waits, std::vector<int>(256, 50));

  ASSERT_TRUE(WaitBlocks(before + 256));
  std::vector<velk_sim::DrxRegisters> blocks = sim->blocks();
  int uploads = 0;
  EXPECT_EQ(UploadedBytes(blocks, &uploads), file);
  EXPECT_EQ(uploads, 256);
  EXPECT_EQ(static_cast<int>(blocks.size()), before + 256); // bit 15 in exactly these blocks
  const velk_sim::DrxCalMemory memory = sim->calMemory();
  EXPECT_EQ(std::string(memory.begin(), memory.end()), file);

  // A short file goes with zeros in the missing places, and the entry keeps
  // it so.
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, "1.5\r\n"));
  drx_test::FileIsUnitsOwn(); // made for this unit, so not asked about
  Press(kDrxUploadButton);
  RunUpload();
  EXPECT_EQ(StoredBytes(), std::string("1.5\r\n") + std::string(1019, '\0'));
  PresentCalMemory();
  EXPECT_TRUE(Shown(kDrxUploadTick));
  const velk_sim::DrxCalMemory shortMemory = sim->calMemory();
  EXPECT_EQ(std::string(shortMemory.begin(), shortMemory.end()), std::string("1.5\r\n") + std::string(1019, '\0'));
}

// A file UPLOAD cannot send is refused with a box, before anything is
// asked about it.
TEST_F(WizardStorageTest, UploadRefusesAFileItCannotSendWhole) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* box;
  };
  const Case cases[] = {
      {"no file", [] {}, "cannot find file|cannot find 'DRX_cal.txt' file"},
      {"a file that cannot be read", [] { std::filesystem::create_directory(kDrxCalFileName); },
       "cannot read file|'DRX_cal.txt' cannot be read - not uploaded"},
      {"a file longer than the block", [] { ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, std::string(1025, '1'))); },
       "cannot upload file|'DRX_cal.txt' is longer than 1024 bytes - not uploaded"},
  };
  const int blocks = sim->blockCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(kDrxCalFileName);
    c.make();
    DRX_SetCalFileState(DRX_CalFileUse::Unread); // were it sendable, it would be asked about
    dialogs.clear();
    Press(kDrxUploadButton);
    Pass();
    EXPECT_EQ(Messages(), std::vector<std::string>{c.box});
    EXPECT_EQ(DRX_Wizard.UploadActive, 0);
    EXPECT_TRUE(plat::isHidden(kDrxUploadTick));
    EXPECT_TRUE(plat::isHidden(C.Progress));
  }
  EXPECT_EQ(SettledBlocks(), blocks);
}

// The upload's record cannot be written (a full disk): nothing is sent,
// and the box names the record.
TEST_F(WizardStorageTest, AnUploadWithoutItsRecordSendsNothing) {
  Press(C.DefaultValues);
  Press(kDrxCreateButton);
  const int blocks = SettledBlocks();
  dialogs.clear();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Write, "DRX_cal.txt.partial");
  Press(kDrxUploadButton);
  Pass();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"cannot create file|cannot create 'DRX_cal.txt.partial' file - nothing uploaded"});
  EXPECT_EQ(DRX_Wizard.UploadActive, 0);
  EXPECT_TRUE(plat::isHidden(C.Progress));
  EXPECT_FALSE(FileExists("DRX_cal.txt.partial"));
  EXPECT_EQ(SettledBlocks(), blocks);
}

TEST_F(WizardStorageTest, ALinkLostDuringAnUploadStopsIt) {
  Press(C.DefaultValues);
  Press(kDrxCreateButton);
  const int before = SettledBlocks();
  Press(kDrxUploadButton);
  for (int i = 0; i < 9; ++i) {
    Pass();
  }
  LinkRunning = 0;
  Pass();
  EXPECT_EQ(MessagesWith("No USB detected"), 0);
  EXPECT_EQ(MessagesWith("Error #0067|"), 1);
  EXPECT_EQ(MessagesWith("storing DRX_cal.txt in the instrument failed at byte 40;"), 1);
  EXPECT_TRUE(FileExists("DRX_cal.txt.partial"));
  EXPECT_EQ(DRX_Wizard.UploadActive, 0);
  EXPECT_TRUE(plat::isHidden(C.Progress));
  EXPECT_TRUE(plat::isHidden(kDrxUploadTick));
  Pass();
  EXPECT_EQ(SettledBlocks(), before + 10);
}

// Closing during an UPLOAD sends the rest first; the read-back that would
// follow is left to the next connect: the window and the link close with no
// box in between, the entry keeps the bytes sent, and then one Info #0098
// says so.
TEST_F(WizardStorageTest, ClosingDuringAnUploadFinishesItAndLeavesTheCheckToTheNextConnect) {
  Press(C.DefaultValues);
  Press(kDrxCreateButton);
  const std::string file = File();
  const int before = SettledBlocks();
  Press(kDrxUploadButton);
  for (int i = 0; i < 5; ++i) {
    Pass();
  }
  WatchBoxes();
  ASSERT_TRUE(plat::testing::requestClose(kDrxWizardWindow));
  ASSERT_TRUE(Pass());
  DRX_WizardClose();
  ASSERT_TRUE(WaitBlocks(before + 257));
  const std::vector<velk_sim::DrxRegisters> blocks = sim->blocks();
  int uploads = 0;
  EXPECT_EQ(UploadedBytes(blocks, &uploads), file);
  EXPECT_EQ(uploads, 256);
  EXPECT_TRUE(Bit(blocks.back(), kDrxBitStop)); // then the closing block
  EXPECT_FALSE(Bit(blocks.back(), kDrxBitUpload));
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(DRX_UploadReadBackRunning.load(), 0);
  EXPECT_TRUE(FileExists("DRX_cal.txt.partial"));
  EXPECT_EQ(StoredBytes(), file);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Info #0098|DRX725: the calibration wizard was closed before the stored block was read "
                            "back; the check ends at the next connect, when the block the instrument holds is "
                            "compared with what was stored."});
  EXPECT_EQ(stateAtBoxes, (std::vector<std::pair<bool, bool>>{{false, false}})) << "the box came after the close";
}

// UPLOAD asks (Warning #0102) wherever DRX_cal.txt is not known to be the
// connected unit's own, saying why, and No sends nothing.  The file is the
// unit's own only while it loads the same as when it was judged so: one put
// in its place afterwards (a backup copied back) is asked about.  The
// fields carry whose values they hold into the file: Existing Values gives
// them the file's state, Default Values makes them the unit's, CREATE
// writes them, whose they are, as the file.
TEST_F(WizardStorageTest, UploadAsksUnlessTheFileIsTheUnitsOwn) {
  using Use = DRX_CalFileUse;
  enum Step { Existing, Default, Create, Swap, Repad };
  struct Case {
    const char* name;
    Use use;
    std::vector<Step> steps;
    const char* says; // what the question says; nullptr: not asked
  };
  const char* unread = "has not been read since it was connected, so its values are kept nowhere: UPLOAD replaces "
                       "them with DRX_cal.txt";
  const char* unsaved = "was put to use but could not be saved in DRX_cal.txt";
  const char* none = "has not been put to use since it was connected (it holds no calibration that could be used)";
  const char* changed = "|DRX_cal.txt has changed since it was found to hold the calibration of the instrument";
  const Case cases[] = {
      {"own", Use::UnitsOwn, {}, nullptr},
      {"unread", Use::Unread, {}, unread},
      {"unsaved", Use::UnitsUnsaved, {}, unsaved},
      {"not the unit's", Use::NotUnits, {}, none},
      {"own, another file put in its place", Use::UnitsOwn, {Swap}, changed},
      {"own, a file loading the same put in its place", Use::UnitsOwn, {Repad}, nullptr},
      {"own, another file put in its place, its values created again", Use::UnitsOwn, {Swap, Existing, Create},
       changed},
      {"unread, the file's values created again", Use::Unread, {Existing, Create}, unread},
      {"own, the file's values created again", Use::UnitsOwn, {Existing, Create}, nullptr},
      {"unsaved, default values not created", Use::UnitsUnsaved, {Default}, unsaved},
      {"unsaved, default values created", Use::UnitsUnsaved, {Default, Create}, nullptr},
      {"unread, default values then the file's created", Use::Unread, {Default, Existing, Create}, unread},
  };
  velk_sim::DrxCalLineTexts lines = velk_sim::DrxSimCalibration().lines;
  lines[0] = "10.007";
  const std::vector<uint8_t> other = velk_sim::DrxCalFileBytes(lines);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drx_test::InstallSimCalibration();
    DRX_SetCalFileState(c.use, File());
    ASSERT_TRUE(DRX_WizardStart());
    for (Step s : c.steps) {
      if (s == Swap) {
        ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, std::string(other.begin(), other.end())));
      } else if (s == Repad) {
        const std::string file = File();
        ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, file.substr(0, file.find('\0'))));
      } else {
        Press(s == Existing ? C.ExistingValues : s == Default ? C.DefaultValues : kDrxCreateButton);
      }
    }
    dialogs.clear();
    yesNoAnswer = plat::ResultNo;
    const int blocks = SettledBlocks();
    Press(kDrxUploadButton);
    const bool asks = c.says != nullptr;
    EXPECT_EQ(MessagesWith("Warning #0102|"), asks ? 1 : 0);
    if (asks) {
      EXPECT_EQ(MessagesWith(c.says), 1) << ::testing::PrintToString(Messages());
    }
    EXPECT_EQ(DRX_Wizard.UploadActive, asks ? 0 : 1);
    EXPECT_EQ(FileExists("DRX_cal.txt.partial"), !asks);
    EXPECT_EQ(SettledBlocks(), blocks + (asks ? 0 : 1)) << "No sends nothing";
    DRX_Wizard.UploadActive = 0;
    std::filesystem::remove("DRX_cal.txt.partial");
  }
}

// A verified UPLOAD makes DRX_cal.txt the unit's own, and the fields too
// where they load the same as what it sent: after Existing Values of a file
// not known to be the unit's (asked about, Yes), CREATE of the same fields
// and UPLOAD again ask nothing.  Fields edited before the upload hold
// values the unit does not: their CREATE is asked about.
TEST_F(WizardStorageTest, AVerifiedUploadMakesFieldsLoadingWhatItSentTheUnitsOwn) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "a field edited" : "the file's values");
    drx_test::InstallSimCalibration();
    DRX_SetCalFileState(DRX_CalFileUse::Unread);
    Press(C.ExistingValues);
    if (edited) {
      plat::setText(C.CalFields[0], "10.123");
    }
    dialogs.clear();
    yesNoAnswer = plat::ResultYes;
    Press(kDrxUploadButton);
    ASSERT_EQ(MessagesWith("Warning #0102|"), 1);
    RunUpload();
    PresentCalMemory();
    ASSERT_TRUE(Shown(kDrxUploadTick));
    EXPECT_EQ(DRX_CalFileState, DRX_CalFileUse::UnitsOwn);

    Press(kDrxCreateButton);
    dialogs.clear();
    yesNoAnswer = plat::ResultNo;
    Press(kDrxUploadButton);
    EXPECT_EQ(MessagesWith("Warning #0102|"), edited ? 1 : 0);
    EXPECT_EQ(DRX_Wizard.UploadActive, edited ? 0 : 1);
    DRX_Wizard.UploadActive = 0;
    std::filesystem::remove("DRX_cal.txt.partial");
  }
}

TEST_F(WizardStorageTest, EraseSendsTheKeyOnceThenTicks) {
  plat::hideControl(kDrxUploadTick, false); // as after an earlier UPLOAD
  int blocks = sim->blockCount();
  Press(kDrxEraseButton);
  const velk_sim::DrxRegisters erase = Block(++blocks);
  EXPECT_TRUE(Bit(erase, kDrxBitErase));
  EXPECT_EQ(erase[kDrxRegUploadIndex], 0xAA55);
  EXPECT_EQ(sim->state().erases, 1);
  EXPECT_EQ(waits, std::vector<int>{500});
  EXPECT_TRUE(Shown(kDrxEraseTick));
  EXPECT_TRUE(plat::isHidden(kDrxUploadTick));
  // The next block carries neither the key nor the erase bit.
  Press(C.Rows[0].Target);
  const velk_sim::DrxRegisters next = Block(++blocks);
  EXPECT_FALSE(Bit(next, kDrxBitErase));
  EXPECT_EQ(next[kDrxRegUploadIndex], 0);
  EXPECT_EQ(sim->state().erases, 1);
}

} // namespace
