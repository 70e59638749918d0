// The EEPROM user area and the descriptor words on the simulated device.
#include "link_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include "link/cal_mirror.h"
#include "platform/files.h"
#include "support/fifo_release.h"
#include "support/files.h"

namespace {

using link_test::LinkTest;
using link_test::storeText;
namespace sim = velk_sim::ftdisim;

// "abc" stored: its file written, word 128 = 0x6261, word 129 = 0x0063 and
// every later word 0; saved back, the user area gives "abc".
TEST_F(LinkTest, StoredFileRoundTripsThroughTheUserArea) {
  openUsb();
  for (int w = 0; w < 1024; ++w) {
    sim::setEepromWord(w, 0xFFFF);
  }
  EXPECT_EQ(storeText("abc.txt", "abc"), EepromSave::Stored);
  EXPECT_EQ(velk_test::readFile("abc.txt"), "abc");
  EXPECT_FALSE(std::filesystem::exists(CalMirror_MarkerName("abc.txt"))) << "a verified store leaves no record";
  EXPECT_EQ(sim::eepromWord(128), 0x6261);
  EXPECT_EQ(sim::eepromWord(129), 0x0063);
  for (int w = 130; w <= 1023; ++w) {
    ASSERT_EQ(sim::eepromWord(w), 0) << w;
  }
  EXPECT_EQ(sim::eepromWord(127), 0xFFFF) << "the descriptor area is not touched";
  std::vector<int> order = sim::eepromWriteOrder();
  ASSERT_EQ(order.size(), 896u);
  EXPECT_EQ(order.front(), 128);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

  EXPECT_TRUE(link_test::fileInForce(Link_SaveEepromFile("back.txt")));
  EXPECT_EQ(velk_test::readFile("back.txt"), "abc");
  EXPECT_TRUE(messages().empty());
}

// A chip that does not keep one word of the store, be it the first word of
// the user area, one inside or the last: the read-back finds it, the store
// counts as failed and the marker of a partial store stays.
TEST_F(LinkTest, StoreIsReadBackToTheLastWord) {
  openUsb();
  const std::string text = "DAC@10V=61234\r\n";
  for (const int bad : {128, 500, 1023}) {
    SCOPED_TRACE(bad);
    std::filesystem::remove(CalMirror_MarkerName("cal.txt"));
    sim::setEepromHook([bad](int offset, bool write) {
      if (!write && offset == bad) sim::setEepromWord(bad, 0x2020);
    });
    EXPECT_EQ(storeText("cal.txt", text), EepromSave::Failed);
    sim::setEepromHook(nullptr);
    EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists("cal.txt.partial"));
    ASSERT_FALSE(messages().empty());
    EXPECT_NE(messages().back().find("word " + std::to_string(bad) + " reads back differently"), std::string::npos)
        << messages().back();
  }
  // The same store on a chip that keeps every word verifies.
  EXPECT_EQ(storeText("cal.txt", text), EepromSave::Stored);
  EXPECT_TRUE(CalMirror_Stores("cal.txt").empty());
}

TEST_F(LinkTest, SavedFileKeepsOnlyWhatTheAreaCanHold) {
  openUsb();
  std::string big;
  for (int i = 0; i < 2000; ++i) {
    big += static_cast<char>(1 + i % 255);
  }
  struct Case {
    std::string stored, saved;
  } cases[] = {
      {big, big.substr(0, 1792)},            // cut at 1792 bytes
      {std::string("a\0b", 3), "ab"},        // a 0 byte is "no character"
      {"", ""},                              // an empty area gives an empty file
      {"\xFF\xFE\r\n", "\xFF\xFE\r\n"},      // bytes, no text conversion
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storeText("in.txt", c.stored), EepromSave::Stored) << c.stored.size();
    velk_test::writeFile("out.txt", "old contents");
    Link_SaveEepromFile("out.txt");
    EXPECT_EQ(velk_test::readFile("out.txt"), c.saved) << c.stored.size();
  }
}

TEST_F(LinkTest, FailuresLeaveFilesAndEepromAloneAndAreReported) {
  velk_test::writeFile("cal.txt", "good calibration");
  // No link: nothing is read or stored; a copy-out creates no file, and a
  // store writes its file alone (the caller says the instrument was not).
  EXPECT_FALSE(link_test::fileInForce(Link_SaveEepromFile("cal.txt")));
  EXPECT_FALSE(link_test::fileInForce(Link_SaveEepromFile("new.txt")));
  EXPECT_EQ(velk_test::readFile("cal.txt"), "good calibration");
  EXPECT_FALSE(std::filesystem::exists("new.txt"));
  EXPECT_EQ(storeText("offline.txt", "offline calibration"), EepromSave::SavedOnly);
  EXPECT_EQ(velk_test::readFile("offline.txt"), "offline calibration");
  EXPECT_FALSE(std::filesystem::exists("offline.txt.partial"));
  EXPECT_TRUE(sim::eepromWriteOrder().empty());
  EXPECT_TRUE(messages().empty());

  openUsb();
  sim::setUserArea(std::string(1792, 'A'));
  // A read fault part-way: the local file stays as it was (and in force), no
  // temporary is left.
  sim::failEepromReadAt(600);
  EXPECT_TRUE(link_test::fileInForce(Link_SaveEepromFile("cal.txt")));
  EXPECT_EQ(velk_test::readFile("cal.txt"), "good calibration");
  EXPECT_EQ(messages().size(), 1u);
  sim::failEepromReadAt(-1);

  // The store's record, the file or the backup of the calibration it
  // replaces cannot be written: nothing is written or stored (no store goes
  // without its record and its file; the instrument keeps its calibration),
  // and the store names it for the caller's message, showing none itself.
  for (const std::string name : {"cal.txt.partial", "cal.txt", "cal.txt.bak"}) {
    SCOPED_TRACE(name);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::Write, name);
    std::string unwritable;
    EXPECT_EQ(storeText("cal.txt", "new calibration", &unwritable), EepromSave::NotWritten);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(unwritable, name);
    EXPECT_TRUE(sim::eepromWriteOrder().empty());
    EXPECT_EQ(sim::eepromWord(128), 0x4141);
    EXPECT_EQ(velk_test::readFile("cal.txt"), "good calibration");
    EXPECT_FALSE(std::filesystem::exists("cal.txt.partial"));
    EXPECT_FALSE(std::filesystem::exists("cal.txt.bak"));
    EXPECT_EQ(messages().size(), 1u);
  }

  // A write fault part-way is reported too.
  sim::failEepromWriteAt(300);
  EXPECT_EQ(storeText("cal.txt", "good calibration"), EepromSave::Failed);
  EXPECT_EQ(messages().size(), 2u);
  sim::failEepromWriteAt(-1);

  // Unplugged mid-way: the save fails cleanly too, the local file in force.
  sim::setUnplugged(true);
  EXPECT_TRUE(link_test::fileInForce(Link_SaveEepromFile("cal.txt")));
  EXPECT_EQ(velk_test::readFile("cal.txt"), "good calibration");
  // No temporary file is left; the write fault above left the marker of a
  // partial store beside cal.txt.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_TRUE(entry.path().extension() == ".txt" || entry.path().filename() == "cal.txt.partial") << entry.path();
  }
}

TEST_F(LinkTest, DescriptorWordsDecodeToTexts) {
  openUsb();
  sim::setDescriptor("Vantorix", "ORM310 Signature Analyser");
  sim::setEepromWord(86, 0x0312);  // above 125: a blank
  sim::setEepromWord(87, 0xFFC1);  // negative: a blank
  sim::setEepromWord(129, 0x4242); // beyond the words read
  EepromWords[129] = 7;
  Link_ReadEeprom();
  UsbDescriptorText t = ReadUsbDescriptorText();
  EXPECT_EQ(t.manufacturer, "Vanto  x      ");
  EXPECT_EQ(t.product, "ORM310 Signature Analyser");
  EXPECT_EQ(EepromWords[129], 7);

  int16_t words[120] = {};
  for (int i = 81; i < 120; ++i) {
    words[i] = static_cast<int16_t>(i == 81 ? 32 : i == 82 ? 33 : i == 83 ? 125 : i == 84 ? 126 : 'z');
  }
  EXPECT_EQ(DecodeUsbDescriptorText(words).manufacturer.substr(0, 4), " !} ");

  // A word that cannot be read keeps its last value.
  EepromWords[95] = 'Q';
  sim::failEepromReadAt(95);
  Link_ReadEeprom();
  EXPECT_EQ(ReadUsbDescriptorText().product.substr(0, 2), "QR");
}

// A calibration file to store that is a FIFO or a folder is never waited
// on: it is neither written nor stored, and the store names it for the
// caller's message.  One named in another letter case (made on Windows) is
// the file: it is rewritten and stored.
TEST_F(LinkTest, AFileThatIsNoRegularFileStoresNothingAndOneInAnotherCaseIsStored) {
  openUsb();
  sim::setUserArea("old");
  ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
  std::filesystem::create_directory("folder.txt");
  for (const std::string name : {"fifo.txt", "folder.txt"}) {
    SCOPED_TRACE(name);
    velk_test::FifoRelease release(name, "storing the calibration file");
    std::string unwritable;
    EXPECT_EQ(storeText(name, "VRMSgain=0.0002\r\n", &unwritable), EepromSave::NotWritten);
    EXPECT_EQ(unwritable, name);
    EXPECT_FALSE(std::filesystem::exists(name + ".partial"));
  }
  EXPECT_TRUE(std::filesystem::is_fifo("fifo.txt"));
  EXPECT_TRUE(std::filesystem::is_directory("folder.txt"));
  EXPECT_TRUE(sim::eepromWriteOrder().empty());
  EXPECT_TRUE(messages().empty());
  velk_test::writeFile("WEL_CAL.TXT", "VRMSgain=0.0001\r\n");
  EXPECT_EQ(storeText("WEL_cal.txt", "VRMSgain=0.0002\r\n"), EepromSave::Stored);
  EXPECT_EQ(sim::eepromWord(128), 'V' | ('R' << 8));
  EXPECT_EQ(velk_test::readFile("WEL_CAL.TXT"), "VRMSgain=0.0002\r\n");
}

} // namespace
