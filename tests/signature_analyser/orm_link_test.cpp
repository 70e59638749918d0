// Connecting the signature analyser: the descriptor check as a table, and
// the connection's failures against the simulated device.
#include "signature_analyser/orm_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using orm_test::OrmTest;
namespace sim = velk_sim::ftdisim;
namespace orm = velk_sim::ormsim;

const char* const kMsg59 = "Error #0059 USB descriptor incorrect.";
const char* const kMsg60 = "Error #0060 USB descriptor incorrect, make sure you have the correct instrument selected.";
const char* const kMsg61 =
    "Warning #0061 USB service unable to start - please check instrument is connected via USB.";
const char* const kMsg62 = "Error #0062 USB service not running - so unable to shutdown device properly";

// EEPROM words 0..119 with the two texts one character per word; `odd`
// words (offset, value) put in afterwards.
std::vector<int16_t> words(const std::string& maker, const std::string& product,
                           std::vector<std::pair<int, int16_t>> odd = {}) {
  std::vector<int16_t> w(120, 0);
  for (std::size_t i = 0; i < maker.size() && i < 14; ++i) w[81 + i] = maker[i];
  for (std::size_t i = 0; i < product.size() && i < 25; ++i) w[95 + i] = product[i];
  for (auto [at, value] : odd) w[at] = value;
  return w;
}

TEST(OrmDescriptor, AcceptedTextsPerModel) {
  struct Case {
    const char* model;
    std::vector<int16_t> words;
    int result;
  };
  const Case cases[] = {
      {"ORM310", words("Vantorix", "Vantorix ORM310"), 0},
      {"ORM310", words("Vantorix", "Vantorix ORM310xyz"), 0},
      {"ORM310", words("Vantorix", "ORM310"), 0},
      {"ORM310", words("Vantorix Ltd  ", "ORM310 rev B"), 0}, // a 14-character maker text
      {"ORM310", words("Vantorix", "Vantorix ORM311B"), 60},
      {"ORM310", words("Vantorix", "VANTORIX ORM310"), 60},
      {"ORM311B", words("Vantorix", "ORM311B"), 0},
      {"ORM311B", words("Vantorix", "ORM311"), 60},
      {"ORM420", words("Vantorix", "Vantorix ORM420"), 0},
      {"ORM420", words("Vantorix", "ORM420"), 60},
      {"ORM460", words("Vantorix", "Vantorix ORM420"), 60},
      {"ORM460", words("Vantorix", "Vantorix ORM460"), 0},
      {"ORM310", words("vantorix", "ORM310"), 59},
      {"ORM310", words("Other Co", "Vantorix ORM310"), 59},
      {"ORM310", words("", ""), 59},
      // Words outside 33..125 read as blanks: a 0 or a 300 between the maker
      // and the model is the blank the texts need; inside the maker name it
      // spoils it.
      {"ORM310", words("Vantorix", "Vantorix?ORM310", {{103, 0}}), 0},
      {"ORM310", words("Vantorix", "Vantorix?ORM310", {{103, 300}}), 0},
      {"ORM310", words("Vantorix", "Vantorix?ORM310", {{103, -5}}), 0},
      {"ORM310", words("Vantorix", "Vantorix ORM310", {{83, 126}}), 59},
      {"ORM310", words("Vantorix", "Vantorix ORM310", {{86, 0}}), 59},
      {"JOT310", words("Vantorix", "JOT310"), 60},
  };
  for (const Case& c : cases) {
    const UsbDescriptorText t = DecodeUsbDescriptorText(c.words.data());
    EXPECT_EQ(ORM_CheckDescriptor(c.model, t), c.result) << c.model << " '" << t.manufacturer << "' '" << t.product
                                                         << "'";
  }
}

std::string logText() {
  std::ifstream in("log.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(OrmTest, ConnectionFailures) {
  struct Case {
    const char* what;
    void (*arrange)();
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"no driver", [] { sim::setLibraryMissing(true); }, {"Error #0005 FTD2XX.DLL failed to open.", kMsg61}},
      {"no device",
       [] { sim::setNoDevice(true); },
       {"Info #0004 No USB. USB instrument port not detected, please check USB connection and/or powersupply for "
        "instrument.",
        kMsg61}},
      {"wrong maker", [] { sim::setDescriptor("Vantorx", "Vantorix ORM310"); }, {kMsg59}},
      {"wrong model", [] { sim::setDescriptor("Vantorix", "Vantorix ORM420"); }, {kMsg60}},
  };
  for (const Case& c : cases) {
    sim::reset();
    startSim();
    clearMessages();
    c.arrange();
    ORM_StartConnection();
    EXPECT_EQ(messages(), c.messages) << c.what;
    EXPECT_EQ(LinkRunning.load(), 0) << c.what;
    EXPECT_FALSE(sim::config().open) << c.what;
    EXPECT_TRUE(orm::packets().empty()) << c.what << ": nothing sent";
  }
  EXPECT_NE(logText().find("ORM_StartConnection()"), std::string::npos);
  EXPECT_NE(logText().find("ORM_StopConnection()"), std::string::npos) << "a failed check stops";
}

// An instrument still sending an earlier session's stream when register 1
// goes out: the connection's flush drops it, and the first frame after the
// connection is read whole and good.
TEST_F(OrmTest, TheConnectionFlushesTheStreamAheadOfIt) {
  orm::Options o;
  o.UserArea = orm::CalFileFor(o.Truth, false);
  o.OldStreamBytes = 260 + 520;
  startSim(o);
  ORM_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(sim::queued(), 0u);
  orm::step(2);
  ORM_ReceiveFrames();
  ASSERT_TRUE(ORM_TakeFrame());
  EXPECT_NE(ORM_RawAdc0[1], 123456) << "a frame of the old stream";
  EXPECT_EQ(ORM_FrameHeader[0], 1) << "the second frame the instrument made";
}

// The watchdog looks, finds the link silent, and waits for it while a frame
// comes: it leaves the link open, and no stop shows in the log.
TEST_F(OrmTest, AWatchdogThatFindsTheLinkRenewedLeavesNoTrace) {
  std::filesystem::remove("log.txt");
  startSim();
  openLink();
  constexpr int64_t kNow = 5000000;
  LastRxTime = kNow - 3000;
  int calls = 0;
  plat::setMsClockForTest([&calls] {
    if (++calls > 1) LastRxTime = kNow; // after the watchdog's look
    return kNow;
  });
  ORM_LinkWatchdog();
  plat::setMsClockForTest(nullptr);
  EXPECT_GT(calls, 1);
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(logText().find("ORM_StopConnection()"), std::string::npos);
  // Silent on through the close: closed, and logged.
  LastRxTime = 1;
  ORM_LinkWatchdog();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_NE(logText().find("ORM_StopConnection()"), std::string::npos);
}

TEST_F(OrmTest, DisconnectWithoutALinkSaysSo) {
  ORM_StopConnection();
  EXPECT_EQ(messages(), std::vector<std::string>{kMsg62});
  EXPECT_EQ(ScopeBackgroundDirty.load(), 0);

  startSim();
  openLink();
  clearMessages();
  ORM_StopConnection();
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(ScopeBackgroundDirty.load(), 1);
  EXPECT_TRUE(orm::packets().empty()) << "no register is written when stopping";
  EXPECT_EQ(RegisterImage[1], 0);
}

} // namespace
