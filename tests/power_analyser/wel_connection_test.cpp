// Connecting to the simulated WEL310 and disconnecting: the calibration
// text copied from its EEPROM, the register writes of a start and a stop,
// and the failures.  No communication thread runs here.
#include "power_analyser/wel_fixture.h"

#include <filesystem>
#include <memory>

#include "sim/ftdi_sim.h"
#include "sim/wel_sim.h"
#include "support/files.h"

namespace {

namespace ftdisim = velk_sim::ftdisim;

const std::string kNoUsb =
    "Info #0004 No USB. USB instrument port not detected, please check USB connection and/or powersupply for "
    "instrument.";
const std::string kUnableToStart =
    "Warning #0037 USB service unable to start, please check instrument is connected via USB.";
const std::string kNotRunning = "Warning #0038 USB service not running - so unable to shutdown the WEL properly.";

class WelConnection : public wel_test::AcquisitionTest {
protected:
  void SetUp() override {
    // The simulated driver goes in before the WelSim that sits on it, and TearDown takes them away
    // in the opposite order.
    AcquisitionTest::SetUp();
    ftdisim::install();
    sim = std::make_unique<velk_sim::WelSim>();
  }
  void TearDown() override {
    // A test that ends connected, or stops early at a failed ASSERT, still has its link open here;
    // it is closed while the simulated instrument exists to take the call. A refused connect or a
    // test's own stop leaves LinkRunning at 0 and skips this.
    if (LinkRunning.load() == 1) {
      Link_CloseUsb();
    }
    sim.reset();
    ftdisim::reset();
    ftdisim::uninstall();
    AcquisitionTest::TearDown();
  }
  // The packets of each write call, in order.
  std::vector<std::vector<velk_sim::WelSimPacket>> Writes() {
    std::vector<std::vector<velk_sim::WelSimPacket>> out;
    for (const velk_sim::WelSimPacket& p : sim->packets()) {
      // Packets are grouped by the write number they carry: one with write 2 arriving when two
      // groups exist grows the list to three. A start thus gives groups of 16, 1 and 16 packets.
      if (out.size() <= static_cast<std::size_t>(p.write)) {
        out.resize(static_cast<std::size_t>(p.write) + 1);
      }
      out[static_cast<std::size_t>(p.write)].push_back(p);
    }
    return out;
  }
  static void ExpectFullWrite(const std::vector<velk_sim::WelSimPacket>& w, uint32_t runMode) {
    // The count is asserted before w is indexed. A failure here leaves this helper only, so the
    // calling test goes on to its next check.
    ASSERT_EQ(w.size(), 16u);
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(w[r].address, r) << "ascending";
    }
    EXPECT_EQ(w[1].value, runMode);
    // Registers 4, 5, 7, 11 and 12 are left out: a full write is not required to hold 0 there.
    for (int r : {0, 2, 3, 6, 8, 9, 10, 13, 14, 15}) {
      EXPECT_EQ(w[r].value, 0u) << "register " << r << " without calibration steps";
    }
  }

  std::unique_ptr<velk_sim::WelSim> sim;
};

TEST_F(WelConnection, ConnectCopiesTheCalibrationAndStartsTheInstrument) {
  WEL_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(ftdisim::config().baud, 2000000u);
  EXPECT_EQ(velk_test::readFile(kWelCalFile), velk_sim::WelSimCalText(sim->calibration()));
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0001f);
  EXPECT_EQ(IRMS20Again, 0.000005f);

  const auto writes = Writes();
  // Three writes make a start: all registers with run mode 0, register 1 alone with 1, then all
  // registers again with run mode 6.
  ASSERT_EQ(writes.size(), 3u);
  ExpectFullWrite(writes[0], 0);
  ASSERT_EQ(writes[1].size(), 1u);
  EXPECT_EQ(writes[1][0].address, 1);
  EXPECT_EQ(writes[1][0].value, 1u);
  ExpectFullWrite(writes[2], 6);
  // Both times are the simulator's own stamps, and only a lower bound is checked, so a slow
  // machine cannot fail this.
  EXPECT_GE(writes[2][0].atMs - writes[1][0].atMs, 250) << "run mode 1 for 250 ms first";
  EXPECT_TRUE(sim->streaming());
  EXPECT_EQ(sim->badPackets(), 0);

  // The handler's first pass with the link open applies the settings.
  WEL_ApplyCurrentRange();
  EXPECT_TRUE(WEL_WriteAcquisitionRegisters());
  EXPECT_EQ(sim->registers()[kWelRegControl], 0x30u) << "IIR on, automatic fundamental, 20 A";
  EXPECT_EQ(sim->registers()[kWelRegSamplesPerUpdate], 4000u);
  // The 20 A gain, loaded into IRMS20Again by the connect, becomes the current scale in force once
  // the range is applied.
  EXPECT_EQ(WEL_CurrentScale.load(), 0.000005f);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(WelConnection, NoInstrumentChangesNothing) {
  ftdisim::setNoDevice(true);
  velk_test::writeFile(kWelCalFile, "VRMSgain=0.5\r\n");
  WEL_StartConnection();
  EXPECT_EQ(Messages(), (std::vector<std::string>{kNoUsb, kUnableToStart}));
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(velk_test::readFile(kWelCalFile), "VRMSgain=0.5\r\n");
  // A scale of 0 and not the file's 0.5 shows that a refused connect does not even load the local
  // file.
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0f);
  EXPECT_TRUE(ftdisim::writes().empty());
}

TEST_F(WelConnection, Stop) {
  WEL_StopConnection();
  EXPECT_EQ(Messages(), std::vector<std::string>{kNotRunning});
  EXPECT_TRUE(ftdisim::writes().empty()) << "nothing sent while closed";

  WEL_StartConnection();
  WEL_StopConnection();
  EXPECT_EQ(LinkRunning.load(), 0);
  const auto writes = Writes();
  // Three writes from the start and one from the stop, which sends every register with run mode 0.
  ASSERT_EQ(writes.size(), 4u);
  ExpectFullWrite(writes[3], 0);
  EXPECT_FALSE(sim->streaming());
  // The one message is still that of the first stop, made while closed; the connect and the second
  // stop added none.
  EXPECT_EQ(Messages().size(), 1u);
}

// Nothing whole came from the instrument: the file is left as it is and is
// the calibration in force, as when the instrument's copy is blank.
TEST_F(WelConnection, AFailedCopyLeavesTheFileAloneAndInForce) {
  velk_test::writeFile(kWelCalFile, "VRMSgain=0.5\r\n");
  // Three gains tell the outcomes apart: 0.125 would mean the old scale was kept, 0.0001 the
  // instrument's copy taken, and 0.5 the local file used.
  WEL_VoltageScale = 0.125f;
  ftdisim::failEepromReadAt(500);
  WEL_StartConnection();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Error #0076 EEPROM read failed at word 500, 'WEL_cal.txt' left unchanged and used."});
  EXPECT_EQ(velk_test::readFile(kWelCalFile), "VRMSgain=0.5\r\n");
  EXPECT_EQ(WEL_VoltageScale.load(), 0.5f) << "the local file's gain";
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_TRUE(sim->streaming());
}

// Not calibrated, and said so: the scales of the instrument connected before
// are not kept for this one.
TEST_F(WelConnection, ABlankEepromIsSaidAndTakesNothing) {
  sim->setUserAreaBlank();
  // A leftover scale, so that the 0 expected below can only come from the connect clearing it.
  WEL_VoltageScale = 0.125f;
  WEL_StartConnection();
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0f);
  EXPECT_FALSE(std::filesystem::exists(kWelCalFile));
  ASSERT_EQ(Messages().size(), 1u);
  // rfind from position 0 matches only at the start of the text, so this pins the message's number
  // and leaves the wording that follows to the next check.
  EXPECT_EQ(Messages()[0].rfind("Warning #0071 ", 0), 0u) << Messages()[0];
  EXPECT_NE(Messages()[0].find("holds no calibration and there is no WEL_cal.txt: readings are not calibrated."),
            std::string::npos)
      << Messages()[0];
  EXPECT_EQ(LinkRunning.load(), 1);
}

} // namespace
