// The voltage reference's per-pass handler and its steps: the frame display
// and EEPROM mirror, the location readout and the graph timer (the
// programming sequencer is in program.cpp).
#include <algorithm>

#include "app/app.h"
#include "app/instrument.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "voltage_reference/huv.h"

int HUV_EepromImage[kHuvEepromImageSize] = {};
int HUV_ReadLocation = 0;
int HUV_LocationValue = 0;
int HUV_LocationShown = -1;
double HUV_CalTable[kHuvTableSize] = {};
int HUV_ProgramImage[kHuvLocations + 1] = {};
uint32_t HUV_ControlWord = 0;
HUV_ProgramStepState HUV_ProgramStep;
int HUV_GraphTablePending = 0;
int64_t HUV_PointAdcMin = 0;
int64_t HUV_PointAdcMax = 0;
int HUV_GraphDirty = 1;
int HUV_MenuRefreshPending = 0;
int64_t HUV_GraphTime = 0;

const char* const kHuvNoUsbMessage = "Info #xxxx No USB detected - Please connect to device and retry";

int HUV_MirrorLocation(const int (&image)[kHuvEepromImageSize], int location) {
  const int n = std::clamp(location, 0, kHuvLastLocation);
  return image[2 * n] + 256 * image[2 * n + 1];
}

void HUV_ShowFrameStep() {
  const uint64_t seq = HUV_FrameQueue.Taken.load(); // the frame about to be taken
  if (!HUV_TakeFrame()) {
    return;
  }
  const HUV_FrameFields& f = HUV_Frame;
  plat::setText(kHuvModeText, FormatInteger(f.Mode));
  plat::setText(kHuvAdcText, FormatInteger(f.Adc()));
  plat::setText(kHuvAddressText, FormatInteger(f.EeAddress));
  plat::setText(kHuvDataText, FormatInteger(f.EeData));
  plat::setText(kHuvPwmText, FormatInteger(f.Pwm()));
  plat::setText(kHuvChecksumText, FormatInteger(f.Checksum));
  plat::setText(kHuvCountsText, FormatInteger(FrameCount.load()) + " / " + FormatInteger(RxErrorCount.load()));
  // A byte address is 0..255 and the mirror holds all of them.
  HUV_EepromImage[f.EeAddress & 0xFF] = f.EeData;
  HUV_NoteReadBack(seq, f.EeAddress & 0xFF);
  FrameCount.fetch_add(1);
}

void HUV_LocationReadoutStep() {
  HUV_LocationValue = HUV_MirrorLocation(HUV_EepromImage, HUV_ReadLocation);
  if (HUV_LocationValue != HUV_LocationShown) {
    HUV_LocationShown = HUV_LocationValue;
    plat::setText(kHuvLocationText, FormatInteger(HUV_LocationValue));
  }
}

void HUV_GraphTimerStep() {
  // At most one drawing per 100 ms, and none while nothing it shows changed.
  if (HUV_GraphDirty != 1) {
    return;
  }
  const int64_t now = plat::msNow();
  if (now <= HUV_GraphTime + kHuvGraphIntervalMs) {
    RequestPassAt(HUV_GraphTime + kHuvGraphIntervalMs + 1);
    return;
  }
  HUV_GraphTime = now;
  HUV_GraphDirty = 0;
  HUV_DrawScope();
  plat::setControlImage(kHuvGraphControl, kHuvGraphImage);
}

namespace {

void handleClicks() {
  if (LeftClickPending == 1) {
    LeftClickPending = 0;
    if (HUV_HitTest(MouseX(), MouseY()) == 11) {
      if (LinkRunning.load() == 1) {
        HUV_StopConnection();
      } else {
        HUV_StartConnection();
      }
    }
  }
  if (RightClickPending == 1) {
    RightClickPending = 0; // a right click does nothing here
  }
}

} // namespace

int HUV_HandleEvent() {
  // 1-2. The pass's menu or control event.
  if (EventCode == plat::EventMenu) {
    HUV_HandleMenu();
    ChangeInstrument();
  } else if (EventCode == plat::EventControl) {
    HUV_HandleGadget(plat::lastEvent().control);
  }
  // 3. Deferred re-layout, at most once a second.
  if (LayoutDue()) {
    HUV_LayoutView();
  }
  // 4-5. The oldest waiting frame (one per pass; another pass is requested
  //      while more wait), then the programming sequencer.
  HUV_ShowFrameStep();
  HUV_ProgrammingStep();
  // 6-7. Clicks: the link indicator toggles the link.
  handleClicks();
  // 8-9. Location readout, graph.
  HUV_LocationReadoutStep();
  HUV_GraphTimerStep();
  // 10-11. Menu marks, link indicator.
  if (HUV_MenuRefreshPending == 1) {
    HUV_MenuRefreshPending = 0;
    HUV_UpdateMenuState();
    MarkInstrumentMenu();
  }
  Link_UpdateIndicator();
  HUV_PublishAwaitingReply(); // Program begun or ended in this pass
  return 0;
}
