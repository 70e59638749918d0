// Connecting to the power analyser and writing its acquisition registers.
// GUI thread.  Each register write pauses the communication thread between
// two of its passes (Link_WriteRegisters), so an update is never split.
#include "power_analyser/application/wel.h"

#include <chrono>
#include <thread>

#include "app/messages/messages.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"

namespace {

const char* const kMsgUnableToStart =
    "Warning #0037 USB service unable to start, please check instrument is connected via USB.";
const char* const kMsgNotRunning = "Warning #0038 USB service not running - so unable to shutdown the WEL properly.";
constexpr int kArmWaitMs = 250; // run mode 1 before run mode 6

bool writeAllRegisters() { return Link_WriteRegisters(0, kWelRegisterCount, kTransportD2xx); }

} // namespace

bool WEL_WriteAcquisitionRegisters() {
  WEL_AcquisitionSettings s;
  s.UpdatePeriod = WEL_UpdatePeriod.load();
  s.ActiveIdcOffset = WEL_ActiveIdcOffset;
  s.FundamentalFreq = WEL_Scope1FundamentalFreq;
  s.DcFilter = WEL_Scope1DCFilter;
  s.IirFilter = WEL_Scope1IIRFilter;
  s.CurrentRange = WEL_Scope1CurrentRange;
  WEL_BuildAcquisitionRegisters(s, RegisterImage);
  return writeAllRegisters();
}

int WEL_StartConnection() {
  // The boxes of the connect (the calibration copy's, the scales' warning,
  // a failed open's) are shown once it has finished, with the instrument
  // streaming and its silence counted again from the thread's reads: a box
  // left up for long then never brings a reconnect.
  MessageBoxHold boxesAfterConnect;
  // The silence of the link is not counted while the instrument cannot send
  // yet; it counts afresh once it streams.
  WEL_HoldSilence();
  const bool opened = Link_OpenUsb(kWelBaudRate);
  if (!opened && LinkRunning.load() != 1) {
    WEL_ReleaseSilence();
    ShowMessage(kMsgUnableToStart);
    return 0;
  }
  WEL_LoadInstrumentCalibration(true);
  bool sent = WEL_WriteAcquisitionRegisters();
  RegisterImage[kWelRegRunMode] = kWelRunArm;
  sent = sent && Link_WriteRegisters(kWelRegRunMode, 1, kTransportD2xx);
  // A write that failed means the device has gone: the rest would fail too,
  // and the silence that follows brings the automatic reconnect.
  if (sent) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kArmWaitMs));
    RegisterImage[kWelRegRunMode] = kWelRunStreaming;
    writeAllRegisters();
  }
  WEL_ReleaseSilence();
  return 0;
}

int WEL_StopConnection() {
  if (LinkRunning.load() != 1) {
    ShowMessage(kMsgNotRunning);
    return 0;
  }
  RegisterImage[kWelRegRunMode] = kWelRunStopped;
  writeAllRegisters();
  Link_CloseUsb();
  return 0;
}
