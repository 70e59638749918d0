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
namespace sim = velk_sim::ftdisim;

TEST_F(LinkTest, StoredFileRoundTripsThroughTheUserArea) {
  openUsb();
  for (int w = 0; w < 1024; ++w) {
    sim::setEepromWord(w, 0xFFFF);
  }
  velk_test::writeFile("abc.txt", "abc");
  EXPECT_TRUE(Link_LoadEepromFile("abc.txt"));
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
  velk_test::writeFile("cal.txt", "DAC@10V=61234\r\n");
  for (const int bad : {128, 500, 1023}) {
    SCOPED_TRACE(bad);
    std::filesystem::remove(CalMirror_MarkerName("cal.txt"));
    sim::setEepromHook([bad](int offset, bool write) {
      if (!write && offset == bad) sim::setEepromWord(bad, 0x2020);
    });
    EXPECT_FALSE(Link_LoadEepromFile("cal.txt"));
    sim::setEepromHook(nullptr);
    EXPECT_EQ(CalMirror_Stores("cal.txt").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists("cal.txt.partial"));
    ASSERT_FALSE(messages().empty());
    EXPECT_NE(messages().back().find("word " + std::to_string(bad) + " reads back differently"), std::string::npos)
        << messages().back();
  }
  // The same store on a chip that keeps every word verifies.
  EXPECT_TRUE(Link_LoadEepromFile("cal.txt"));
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
    velk_test::writeFile("in.txt", c.stored);
    Link_LoadEepromFile("in.txt");
    velk_test::writeFile("out.txt", "old contents");
    Link_SaveEepromFile("out.txt");
    EXPECT_EQ(velk_test::readFile("out.txt"), c.saved) << c.stored.size();
  }
}

TEST_F(LinkTest, FailuresLeaveFilesAndEepromAloneAndAreReported) {
  velk_test::writeFile("cal.txt", "good calibration");
  // No link: nothing is read, written or created.
  EXPECT_FALSE(link_test::fileInForce(Link_SaveEepromFile("cal.txt")));
  EXPECT_FALSE(link_test::fileInForce(Link_SaveEepromFile("new.txt")));
  EXPECT_FALSE(Link_LoadEepromFile("cal.txt"));
  EXPECT_EQ(velk_test::readFile("cal.txt"), "good calibration");
  EXPECT_FALSE(std::filesystem::exists("new.txt"));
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

  // A file that does not open stores nothing (the calibration in the
  // instrument survives).
  EXPECT_FALSE(Link_LoadEepromFile("missing.txt"));
  EXPECT_TRUE(sim::eepromWriteOrder().empty());
  EXPECT_EQ(sim::eepromWord(128), 0x4141);
  EXPECT_EQ(messages().size(), 2u);

  // A store marker that cannot be written stores nothing either: no store
  // goes without its record.
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Write, "cal.txt.partial");
  EXPECT_FALSE(Link_LoadEepromFile("cal.txt"));
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  EXPECT_TRUE(sim::eepromWriteOrder().empty());
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages().back(), "Error #0103 Cannot write 'cal.txt.partial', nothing stored in the instrument.");
  EXPECT_FALSE(std::filesystem::exists("cal.txt.partial"));

  // A write fault part-way is reported too.
  sim::failEepromWriteAt(300);
  EXPECT_FALSE(Link_LoadEepromFile("cal.txt"));
  EXPECT_EQ(messages().size(), 4u);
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
// on: nothing is stored, and Error #0078 says it cannot be read.  One named
// in another letter case (made on Windows) is the file, and is stored.
TEST_F(LinkTest, AFileThatIsNoRegularFileStoresNothingAndOneInAnotherCaseIsStored) {
  openUsb();
  sim::setUserArea("old");
  ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
  std::filesystem::create_directory("folder.txt");
  for (const char* name : {"fifo.txt", "folder.txt"}) {
    SCOPED_TRACE(name);
    velk_test::FifoRelease release(name, "storing the calibration file");
    EXPECT_FALSE(Link_LoadEepromFile(name));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), std::string("Error #0078 Cannot read '") + name + "', nothing stored in the instrument.");
  }
  EXPECT_TRUE(sim::eepromWriteOrder().empty());
  velk_test::writeFile("WEL_CAL.TXT", "VRMSgain=0.0002\r\n");
  EXPECT_TRUE(Link_LoadEepromFile("WEL_cal.txt"));
  EXPECT_EQ(sim::eepromWord(128), 'V' | ('R' << 8));
}

} // namespace
