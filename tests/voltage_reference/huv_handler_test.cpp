// The voltage reference's handler steps and panel controls on the real
// window (offscreen): frames through the finder and the queue to the
// readouts and the EEPROM mirror, the read-location edit, the steppers,
// Send, Set / Clear, Graph, and Program with the link closed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "voltage_reference/huv_fixture.h"

namespace {

HUV_FrameBytes Frame(int mode, int adc, int address, int data, int pwm) {
  HUV_FrameBytes b = {static_cast<uint8_t>(mode), static_cast<uint8_t>(adc & 0xFF), static_cast<uint8_t>(adc >> 8),
                      static_cast<uint8_t>(address), static_cast<uint8_t>(data), static_cast<uint8_t>(pwm & 0xFF),
                      static_cast<uint8_t>(pwm >> 8), 0};
  b[7] = HUV_FrameChecksum(b.data());
  return b;
}

// The bytes of frames back to back.
std::vector<uint8_t> Stream(std::initializer_list<HUV_FrameBytes> frames) {
  std::vector<uint8_t> out;
  for (const HUV_FrameBytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// What the communication thread does with received bytes: every frame the
// finder accepts goes into the queue.  Returns the frames queued.
int Receive(HUV_RxStream& rx, const std::vector<uint8_t>& bytes) {
  HUV_RxAppend(rx, bytes.data(), bytes.size());
  HUV_FrameBytes f;
  int queued = 0;
  for (int r; (r = HUV_RxNextFrame(rx, f)) != 0;) {
    if (r > 0) {
      HUV_PublishFrame(f);
      ++queued;
    }
  }
  return queued;
}

class HuvHandler : public huv_test::WindowTest {
protected:
  HUV_RxStream rx;
  void SetUp() override {
    WindowTest::SetUp();
    HUV_RxReset(rx);
  }
  void SetRow(int n, const char* adc, const char* pwm, const char* volts = "", const char* temp = "") {
    plat::setText(HUV_RowControl(n, 1), adc);
    plat::setText(HUV_RowControl(n, 2), pwm);
    plat::setText(HUV_RowControl(n, 3), volts);
    plat::setText(HUV_RowControl(n, 4), temp);
  }
  std::vector<std::string> AdcColumn() {
    std::vector<std::string> out;
    for (int n = 1; n <= 10; ++n) out.push_back(Text(HUV_RowControl(n, 1)));
    return out;
  }
};

TEST_F(HuvHandler, ReaderTakesWholeFramesOnePerPass) {
  const std::vector<uint8_t> two = Stream({Frame(1, 564, 0, 90, 10000), Frame(2, 565, 1, 91, 10001)});
  // Seven bytes: nothing yet.
  EXPECT_EQ(Receive(rx, std::vector<uint8_t>(two.begin(), two.begin() + 7)), 0);
  Pass();
  EXPECT_EQ(Text(kHuvModeText), "--");
  EXPECT_EQ(FrameValid.load(), 0);
  // The rest: two frames, shown in two passes, in order.
  EXPECT_EQ(Receive(rx, std::vector<uint8_t>(two.begin() + 7, two.end())), 2);
  EXPECT_EQ(FrameValid.load(), 1);
  Pass();
  EXPECT_EQ(Text(kHuvModeText), "1");
  EXPECT_EQ(Text(kHuvAdcText), "564");
  EXPECT_EQ(Text(kHuvAddressText), "0");
  EXPECT_EQ(Text(kHuvDataText), "90");
  EXPECT_EQ(Text(kHuvPwmText), "10000");
  EXPECT_EQ(Text(kHuvChecksumText), std::to_string(Frame(1, 564, 0, 90, 10000)[7]));
  EXPECT_EQ(Text(kHuvCountsText), "0 / 0"); // the count before this frame
  EXPECT_EQ(FrameValid.load(), 1);          // the second still waits
  Pass();
  EXPECT_EQ(Text(kHuvModeText), "2");
  EXPECT_EQ(Text(kHuvCountsText), "1 / 0");
  EXPECT_EQ(FrameValid.load(), 0);
  EXPECT_EQ(FrameCount.load(), 2);
}

TEST_F(HuvHandler, BadFramesAreCountedNeverShownAndASlipRecovers) {
  HUV_FrameBytes bad = Frame(3, 100, 5, 5, 5);
  bad[7] ^= 1;
  // A damaged frame between two good ones: counted once, the good ones stay.
  EXPECT_EQ(Receive(rx, Stream({Frame(1, 1, 0, 0, 1), bad, Frame(2, 2, 1, 0, 2)})), 2);
  EXPECT_EQ(RxErrorCount.load(), 1);
  Pass();
  Pass();
  EXPECT_EQ(Text(kHuvModeText), "2");

  // A lost byte: the next frame fails, then a single good-looking window at
  // the new alignment is not enough...
  HUV_FrameBytes short7 = Frame(4, 4, 2, 0, 4);
  std::vector<uint8_t> slipped(short7.begin(), short7.begin() + 7);
  EXPECT_EQ(Receive(rx, slipped), 0);
  EXPECT_EQ(Receive(rx, Stream({Frame(5, 5, 3, 0, 5)})), 0);
  EXPECT_EQ(RxErrorCount.load(), 2);
  // ...the second good frame in a row confirms it, and both arrive.
  EXPECT_EQ(Receive(rx, Stream({Frame(6, 6, 4, 0, 6), Frame(7, 7, 5, 0, 7)})), 3);
  EXPECT_EQ(RxErrorCount.load(), 2);
  for (const char* mode : {"5", "6", "7"}) {
    Pass();
    EXPECT_EQ(Text(kHuvModeText), mode);
  }
  EXPECT_EQ(Text(kHuvCountsText), "4 / 2");
}

// A wrong baud rate or a bad cable: 8000 bytes of line noise are a thousand
// frame lengths that never became frames, and the readout says so.
TEST_F(HuvHandler, NoiseCountsOneBadFramePerFrameLength) {
  std::mt19937 random(11u); // fixed seed: the same noise every run
  std::vector<uint8_t> noise(8000);
  for (auto& b : noise) b = static_cast<uint8_t>(random() >> 24);
  EXPECT_EQ(Receive(rx, Stream({Frame(1, 1, 0, 0, 1)})), 1);
  Receive(rx, noise);
  EXPECT_EQ(Receive(rx, Stream({Frame(2, 2, 1, 0, 2), Frame(3, 3, 2, 0, 3)})), 2);
  const int64_t bad = RxErrorCount.load();
  EXPECT_GE(bad, 900);
  EXPECT_LE(bad, 1100);
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_EQ(Text(kHuvModeText), "3");
  EXPECT_EQ(Text(kHuvCountsText), "2 / " + std::to_string(bad));
}

TEST_F(HuvHandler, MirrorFillsFromFramesAndTheReadoutFollows) {
  Pass();
  EXPECT_EQ(Text(kHuvLocationText), "0"); // from "--" on the first pass
  HUV_ReadLocation = 3;
  Receive(rx, Stream({Frame(0, 0, 7, 0x12, 0), Frame(0, 0, 6, 0x34, 0), Frame(0, 0, 200, 0x77, 0),
                      Frame(0, 0, 255, 0x66, 0)}));
  for (int i = 0; i < 4; ++i) Pass();
  EXPECT_EQ(Text(kHuvLocationText), "4660");
  EXPECT_EQ(HUV_EepromImage[200], 0x77);
  EXPECT_EQ(HUV_EepromImage[255], 0x66);
  EXPECT_EQ(HUV_MirrorLocation(HUV_EepromImage, 3), 0x1234);
}

TEST_F(HuvHandler, ReadLocationEditIsLimitedAndRewrittenWithoutAnEvent) {
  HUV_EepromImage[126] = 1;
  HUV_EepromImage[127] = 2;
  struct Case {
    const char *typed, *shown;
  };
  for (const Case& c : {Case{"70", "63"}, Case{"x", "0"}, Case{"-4", "0"}, Case{"12abc", "12"}, Case{"63", "63"}}) {
    plat::setText(kHuvReadLocationEdit, c.typed);
    HUV_HandleGadget(kHuvReadLocationEdit);
    EXPECT_EQ(Text(kHuvReadLocationEdit), c.shown) << c.typed;
    EXPECT_EQ(HUV_ReadLocation, std::stoi(c.shown));
  }
  EXPECT_TRUE(plat::testing::takeEvents(plat::EventControl).empty());
  Pass();
  EXPECT_EQ(Text(kHuvLocationText), "513");
}

TEST_F(HuvHandler, SteppersStayInsideTheirRanges) {
  struct Case {
    int edit, button;
    const char *before, *after;
  };
  const Case cases[] = {
      {kHuvPwmEdit, kHuvPwmUp, "65535", "65535"},   {kHuvPwmEdit, kHuvPwmDown, "0", "0"},
      {kHuvPwmEdit, kHuvPwmUp, "41", "42"},         {kHuvPwmEdit, kHuvPwmDown, "x", "0"},
      {kHuvPwmEdit, kHuvPwmUp, "99999999999999999999", "65535"},
      {kHuvLocationEdit, kHuvLocationUp, "63", "63"}, {kHuvLocationEdit, kHuvLocationDown, "0", "0"},
      {kHuvLocationEdit, kHuvLocationDown, "70", "63"}, {kHuvLocationEdit, kHuvLocationUp, "7", "8"},
  };
  for (const Case& c : cases) {
    plat::setText(c.edit, c.before);
    HUV_HandleGadget(c.button);
    EXPECT_EQ(Text(c.edit), c.after) << c.before;
    if (c.edit == kHuvLocationEdit) {
      // The read location follows, so the readout shows what is about to go.
      EXPECT_EQ(Text(kHuvReadLocationEdit), c.after);
      EXPECT_EQ(HUV_ReadLocation, std::stoi(c.after));
    }
  }
}

TEST_F(HuvHandler, SendBuildsTheControlWordAndUnticksProgram) {
  EXPECT_EQ(plat::getState(kHuvCommsBox), 1); // ticked at start
  plat::setState(kHuvProgramBox, 1);
  plat::setText(kHuvLocationEdit, "5");
  plat::setText(kHuvPwmEdit, "1000");
  HUV_HandleGadget(kHuvSendButton);
  EXPECT_EQ(HUV_ControlWord, 0x03E805ADu);
  EXPECT_EQ(RegisterImage[1], 0x03E805AD);
  EXPECT_EQ(plat::getState(kHuvProgramBox), 0);

  // Out-of-range edits are limited in the word only.
  plat::setState(kHuvManualBox, 1);
  plat::setText(kHuvLocationEdit, "99");
  plat::setText(kHuvPwmEdit, "-7");
  HUV_HandleGadget(kHuvSendButton);
  EXPECT_EQ(RegisterImage[1], 0x3F03);
  EXPECT_EQ(Text(kHuvLocationEdit), "99");
  EXPECT_EQ(Text(kHuvPwmEdit), "-7");
  EXPECT_TRUE(Messages().empty()); // with the link closed Send says nothing
}

TEST_F(HuvHandler, SetCapturesTheLiveReadingClearEmptiesIt) {
  HUV_HandleGadget(HUV_RowControl(1, 0));
  EXPECT_EQ(Text(HUV_RowControl(1, 1)), "--"); // no frame yet
  Receive(rx, Stream({Frame(1, 612, 0, 0, 30123)}));
  Pass();
  SetRow(3, "", "", "5.0012", "23.5");
  HUV_HandleGadget(HUV_RowControl(3, 0));
  EXPECT_EQ(Text(HUV_RowControl(3, 1)), "612");
  EXPECT_EQ(Text(HUV_RowControl(3, 2)), "30123");
  EXPECT_EQ(Text(HUV_RowControl(3, 3)), "5.0012");
  HUV_HandleGadget(HUV_RowControl(3, 5));
  EXPECT_EQ(Text(HUV_RowControl(3, 1)), "");
  EXPECT_EQ(Text(HUV_RowControl(3, 2)), "");
  EXPECT_EQ(Text(HUV_RowControl(3, 3)), "5.0012");
  EXPECT_EQ(Text(HUV_RowControl(3, 4)), "23.5");
  EXPECT_EQ(Text(HUV_RowControl(1, 1)), "--"); // other rows untouched
}

TEST_F(HuvHandler, GenerateThenGraphHandsTheTableOverAndOrdersTheRows) {
  SetRow(1, "300", "3000", "3V", "30");
  SetRow(2, "", "9", "xV", "x");
  SetRow(3, "100", "1000", "1V", "10");
  SetRow(4, "200", "2000", "2V", "20");
  HUV_HandleGadget(kHuvGenerateButton);
  EXPECT_EQ(HUV_CalTable[150], 1500);
  EXPECT_EQ(HUV_GraphTablePending, 0); // Generate shows nothing
  HUV_HandleGadget(kHuvGraphButton);
  EXPECT_EQ(TraceLength[0], 1023);
  EXPECT_EQ(TraceX(1023, 0), 1023);
  EXPECT_EQ(TraceY(150, 0), 1500);
  EXPECT_EQ(TraceY(1023, 0), 3000);
  EXPECT_EQ(HUV_GraphTablePending, 1);
  EXPECT_EQ(HUV_PointAdcMin, 100);
  EXPECT_EQ(HUV_PointAdcMax, 300);
  EXPECT_EQ(AdcColumn(), (std::vector<std::string>{"100", "200", "300", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Text(HUV_RowControl(3, 3)), "3V");
  EXPECT_EQ(Text(HUV_RowControl(4, 2)), "9");
  // Graph uses the last Generate: rows edited since change nothing in it.
  SetRow(1, "100", "5000");
  HUV_HandleGadget(kHuvGraphButton);
  EXPECT_EQ(TraceY(0, 0), 1000);
}

TEST_F(HuvHandler, ProgramWithTheLinkClosedStartsNothing) {
  SetRow(1, "100", "1000");
  plat::setText(kHuvStatusText, "");
  HUV_HandleGadget(kHuvProgramButton);
  EXPECT_EQ(HUV_ProgramStep.Active, 0);
  EXPECT_EQ(Text(kHuvStatusText), "");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Info #xxxx No USB detected - Please connect to device and retry"});
  nowMs += 1000;
  Pass();
  EXPECT_EQ(Text(kHuvStatusText), "");
}

} // namespace
