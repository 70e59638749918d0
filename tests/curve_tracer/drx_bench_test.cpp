// The wizard's bench equipment rows against the fake SCPI multimeter and
// relay fixture: Connect, the reply parser, measurements and their
// failures, relay commands, links that break and reconnect.
#include <gtest/gtest.h>

#include <cmath>

#include "curve_tracer/drx_wizard_fixture.h"
#include "platform/tcp.h"
#include "sim/bench_servers.h"
#include "sim/sim_actions.h"

namespace {

using velk_sim::ScpiDmmServer;

TEST(DmmReplyParser, ReadsTheFixedFormatAndRefusesEverythingElse) {
  struct Case {
    const char* reply;
    bool valid;
    double value;
  };
  const Case cases[] = {
      {"+1.23456789E-03", true, 0.00123456789}, {"-9.90000000E+00", true, -9.9},
      {"+1.00000000E+12", true, 1e12},          {"-1.00000000E-15", true, -1e-15},
      {"+1.23456789E-03\r", true, 0.00123456789}, {"+9.90000000E+37", false, 0},
      {"+1.23456789E+13", false, 0},            {"+1.23456789E-00", false, 0},
      {"+1.23456789E-16", false, 0},            {"1.23456789E+00", false, 0},
      {"", false, 0},                           {"+1.2345X789E-03", false, 0},
      {"+1.23456789E-0Z", false, 0},            {"+1.23456789X+03", false, 0},
      {"+1.23456789E+03junk", false, 0},        {"+1.234E+0003", false, 0},
      {"+-1.2345678E+00", false, 0},            {"+1.234567e2E+00", false, 0},
  };
  for (const Case& c : cases) {
    const std::optional<double> v = DRX_ParseDmmReply(c.reply);
    EXPECT_EQ(v.has_value(), c.valid) << c.reply;
    if (v && c.valid) {
      EXPECT_NEAR(*v, c.value, std::fabs(c.value) * 1e-12) << c.reply;
    }
  }
}

TEST(DmmReplyParser, ServerNumbersReadBack) {
  for (double v : {0.0199876, -9.87654, 1.25, -0.000199876, 1e-15, 123456789012.0}) {
    const std::string text = velk_sim::ScpiNumber(v);
    ASSERT_EQ(text.size(), 15u) << text;
    const std::optional<double> back = DRX_ParseDmmReply(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_NEAR(*back, v, std::fabs(v) * 1e-8) << text;
  }
}

class BenchTest : public drx_test::WizardTest {
protected:
  void SetUp() override {
    WizardTest::SetUp();
    ASSERT_TRUE(bench.ok());
    plat::setText(C.DmmAddress, bench.address);
    plat::setText(C.FixtureAddress, bench.address);
  }
  void TearDown() override {
    plat::tcpClose(DmmConnection);
    plat::tcpClose(FixtureConnection);
    DmmConnection = FixtureConnection = 0;
    DmmLastRange.clear();
    DRX_DmmReading = 0.0;
    WizardTest::TearDown();
  }
  // Both connected, and both servers have taken their connection (a drop
  // asked before that would find nobody to drop).
  void ConnectBoth() {
    const int dmmBefore = bench.dmm->accepted();
    const int fixtureBefore = bench.fixture->accepted();
    Press(C.DmmConnect);
    Press(C.FixtureConnect);
    ASSERT_TRUE(bench.dmm->waitAccepted(dmmBefore + 1));
    ASSERT_TRUE(bench.fixture->waitAccepted(fixtureBefore + 1));
    ASSERT_NE(DmmConnection, 0);
    ASSERT_NE(FixtureConnection, 0);
    ASSERT_EQ(plat::getText(C.DmmConnect), "Connected");
    ASSERT_EQ(plat::getText(C.FixtureConnect), "Connected");
  }
  // A pass that performs one action code, as the factory sequence issues it.
  void Act(int code) {
    DRX_Wizard.WizardControl = code;
    DRX_BenchEquipmentStep();
    DRX_Wizard.WizardControl = 0;
  }
  // What the multimeter and the fixture have received, once they have taken
  // all the program sent them (and every connection it made).
  std::vector<std::string> DmmLines() {
    EXPECT_TRUE(bench.dmm->sync()) << "the multimeter never took what was sent";
    return bench.dmm->lines();
  }
  int DmmAccepted() {
    EXPECT_TRUE(bench.dmm->sync()) << "the multimeter never took its connections";
    return bench.dmm->accepted();
  }
  std::string FixtureBytes() {
    EXPECT_TRUE(bench.fixture->sync()) << "the fixture never took what was sent";
    return bench.fixture->bytes();
  }

  velk_sim::BenchServers bench;
};

TEST_F(BenchTest, FirstMeasurementConfiguresTheRangeAndLaterOnesOnlyRead) {
  ConnectBoth();
  bench.dmm->setValue(-9.87654);
  waits.clear();
  Press(C.Measure); // "10V" is selected at creation
  EXPECT_EQ(DmmLines(), (std::vector<std::string>{"CONFigure:VOLTage:DC", "VOLTage:DC:RANGe 10V", "READ?"}));
  EXPECT_EQ(waits, (std::vector<int>{500, 500}));
  EXPECT_DOUBLE_EQ(DRX_DmmReading, -9.87654);
  EXPECT_EQ(plat::getText(C.DmmValue), "-9.87654");

  bench.dmm->clearObservations();
  waits.clear();
  Press(C.Measure);
  EXPECT_EQ(DmmLines(), (std::vector<std::string>{"READ?"}));
  EXPECT_EQ(waits, (std::vector<int>{500}));

  // A range code (as the factory sequence issues it) measures and shows its
  // range in the list; a current range configures the current function.
  bench.dmm->clearObservations();
  bench.dmm->setValue(0.0199876);
  Act(1708);
  EXPECT_EQ(DmmLines(), (std::vector<std::string>{"CONFigure:CURRent:DC", "CURRent:DC:RANGe 100mA", "READ?"}));
  EXPECT_EQ(plat::getState(C.DmmRange), 7);
  EXPECT_EQ(plat::getText(C.DmmValue), "0.0199876");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(BenchTest, FailedReadingsKeepTheOldValueAndSaySo) {
  ConnectBoth();
  bench.dmm->setValue(1.5);
  Act(1703);
  ASSERT_EQ(plat::getText(C.DmmValue), "1.5");
  bench.dmm->setLateMs(400);
  for (ScpiDmmServer::Reply r : {ScpiDmmServer::Reply::Silent, ScpiDmmServer::Reply::Malformed,
                                 ScpiDmmServer::Reply::Overload, ScpiDmmServer::Reply::Late}) {
    SCOPED_TRACE(static_cast<int>(r));
    dialogs.clear();
    bench.dmm->setValue(7.0);
    bench.dmm->setReply(r);
    EXPECT_FALSE(DRX_DmmMeasure("10V"));
    EXPECT_DOUBLE_EQ(DRX_DmmReading, 1.5);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Error|No valid reading from DMM"}));
  }
  // The range code leaves the value field as it was.
  bench.dmm->setReply(ScpiDmmServer::Reply::Overload);
  Act(1703);
  EXPECT_EQ(plat::getText(C.DmmValue), "1.5");

  // Once the late reply (7.0) has come, the next reading drains it and takes
  // its own.
  ASSERT_TRUE(velk_sim::WaitUntil([&] { return bench.dmm->repliesDue() == 0; }));
  bench.dmm->setValue(2.25);
  EXPECT_TRUE(DRX_DmmMeasure("10V"));
  EXPECT_DOUBLE_EQ(DRX_DmmReading, 2.25);
}

TEST_F(BenchTest, AReplySplitAcrossSegmentsIsJoined) {
  ConnectBoth();
  bench.dmm->setValue(0.00199876);
  bench.dmm->setReply(ScpiDmmServer::Reply::Split, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(DRX_DmmMeasure("10mA"));
    EXPECT_DOUBLE_EQ(DRX_DmmReading, 0.00199876);
  }
}

TEST_F(BenchTest, ALinkTheInstrumentClosedOffersConnectAgain) {
  ConnectBoth();
  bench.dmm->setValue(3.0);
  ASSERT_TRUE(DRX_DmmMeasure("10V"));
  ASSERT_TRUE(bench.dmm->dropConnection()); // each returns once its end is closed
  ASSERT_TRUE(bench.fixture->dropConnection());

  EXPECT_FALSE(DRX_DmmMeasure("10V"));
  EXPECT_EQ(DmmConnection, 0);
  EXPECT_EQ(plat::getText(C.DmmConnect), "Connect");
  Act(1714);
  EXPECT_EQ(FixtureConnection, 0);
  EXPECT_EQ(plat::getText(C.FixtureConnect), "Connect");

  // The multimeter dropping the link in answer to "READ?" is noticed too.
  bench.dmm->clearObservations();
  bench.fixture->clearObservations();
  ConnectBoth();
  EXPECT_EQ(DmmAccepted(), 2);
  bench.dmm->setValue(4.0);
  EXPECT_TRUE(DRX_DmmMeasure("10V"));
  EXPECT_EQ(DmmLines().front(), "CONFigure:VOLTage:DC") << "a new link is configured afresh";
  Act(1714);
  EXPECT_EQ(FixtureBytes(), "#010A01\r#010B00\r");
  bench.dmm->setReply(ScpiDmmServer::Reply::Drop);
  EXPECT_FALSE(DRX_DmmMeasure("10V"));
  EXPECT_EQ(DmmConnection, 0);
  EXPECT_EQ(plat::getText(C.DmmConnect), "Connect");
}

TEST_F(BenchTest, RelayCodesSendTheirCommandWhenConnected) {
  // Not connected: nothing, and no box.
  Act(1718);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(plat::getState(C.RelayList), -1);

  ConnectBoth();
  ASSERT_TRUE(plat::testing::selectItem(C.RelayList, 4, true)); // "CE Range 2" by the user
  EXPECT_FALSE(DRX_WizardPass());
  EXPECT_EQ(FixtureBytes(), "#010A20\r#010B00\r");
  EXPECT_EQ(bench.fixture->mask(), 0x20);
  EXPECT_EQ(bench.fixture->latches(), 1);

  const char* const commands[] = {"#010A01", "#010A03", "#010A04", "#010A10",
                                  "#010A20", "#010A40", "#010A80", "#010A00"};
  for (int item = 0; item < 8; ++item) {
    bench.fixture->clearObservations();
    Act(1714 + item);
    EXPECT_EQ(FixtureBytes(), std::string(commands[item]) + "\r#010B00\r") << item;
    EXPECT_EQ(plat::getState(C.RelayList), item);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(BenchTest, ConnectFailuresSayWhichInstrument) {
  const std::string nobody = velk_sim::UnlistenedLoopbackAddress();
  plat::setText(C.DmmAddress, nobody);
  plat::setText(C.FixtureAddress, nobody);
  Press(C.DmmConnect);
  Press(C.FixtureConnect);
  EXPECT_EQ(DmmConnection, 0);
  EXPECT_EQ(FixtureConnection, 0);
  EXPECT_EQ(plat::getText(C.DmmConnect), "Connect");
  EXPECT_EQ(plat::getText(C.FixtureConnect), "Connect");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Error|Can't connect with DMM over TCP",
                                                  "Error|Can't connect with FIXTURE over TCP"}));
  dialogs.clear();
  Press(C.Measure);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Error|DMM not connected"}));
  EXPECT_EQ(plat::getText(C.DmmValue), "0") << "the field shows the unchanged reading";
  EXPECT_EQ(plat::getState(C.DmmRange), 2);
  DRX_DmmReading = 1.25; // a reading taken earlier stays the value shown
  Act(1704);
  EXPECT_EQ(plat::getText(C.DmmValue), "1.25");
  EXPECT_EQ(plat::getState(C.DmmRange), 3);
  EXPECT_DOUBLE_EQ(DRX_DmmReading, 1.25);

  // A Connect while connected does nothing: the recorded link stays.
  plat::setText(C.DmmAddress, bench.address);
  Press(C.DmmConnect);
  const int link = DmmConnection;
  ASSERT_NE(link, 0);
  Press(C.DmmConnect);
  EXPECT_EQ(DmmConnection, link);
  EXPECT_EQ(DmmAccepted(), 1);
}

// Each Connect shows "Connecting..." while it waits, and waits up to 10 s
// for its instrument on the instrument's own port.
TEST_F(BenchTest, ConnectShowsConnectingAndWaitsUpToTenSeconds) {
  struct Attempt {
    std::string host;
    int port, timeoutMs;
    std::string dmmButton, fixtureButton;
  };
  std::vector<Attempt> attempts;
  plat::setTcpConnectObserverForTest([&](const std::string& host, int port, int timeoutMs) {
    attempts.push_back({host, port, timeoutMs, plat::getText(C.DmmConnect), plat::getText(C.FixtureConnect)});
  });
  EXPECT_EQ(plat::getText(C.DmmConnect), "Connect");
  Press(C.DmmConnect);
  Press(C.FixtureConnect);
  plat::setTcpConnectObserverForTest(nullptr);
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].host, bench.address);
  EXPECT_EQ(attempts[0].port, 5025);
  EXPECT_EQ(attempts[0].timeoutMs, 10000);
  EXPECT_EQ(attempts[0].dmmButton, "Connecting...");
  EXPECT_EQ(attempts[0].fixtureButton, "Connect");
  EXPECT_EQ(attempts[1].port, 10002);
  EXPECT_EQ(attempts[1].timeoutMs, 10000);
  EXPECT_EQ(attempts[1].dmmButton, "Connected");
  EXPECT_EQ(attempts[1].fixtureButton, "Connecting...");
  EXPECT_EQ(plat::getText(C.FixtureConnect), "Connected");
}

} // namespace
