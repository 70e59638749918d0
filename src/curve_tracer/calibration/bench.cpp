// The factory panel's bench equipment: the SCPI multimeter ("DMM>" row, TCP
// 5025) and the relay fixture ("Fixture>" row, TCP 10002), their Connect
// buttons, the multimeter's range codes 1701-1713 and the relay codes
// 1714-1721 through which the factory sequence acts.
//
// A reading is taken only from a complete reply of the multimeter's fixed
// format; anything else is a failed measurement that leaves DRX_DmmReading
// as it was, so no stale or garbled value reaches a DMM field.  A link that
// breaks (a send fails, the peer closed) is closed and its button offers
// "Connect" again.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/resources/numbers.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "platform/platform.h"
#include "platform/tcp.h"

int DmmConnection = 0;
int FixtureConnection = 0;
double DRX_DmmReading = 0.0;
std::string DmmLastRange;

namespace {

// The reply block, allocated once for the run.
std::array<char, kDrxDmmReplyBytes> DmmReplyBuffer;

struct DmmRange {
  const char* Text;
  bool Current;
};
constexpr DmmRange kRanges[13] = {{"1000V", false}, {"100V", false}, {"10V", false},   {"1V", false},
                                  {"100mV", false}, {"3A", true},    {"1A", true},     {"100mA", true},
                                  {"10mA", true},   {"1mA", true},   {"100uA", true},  {"10uA", true},
                                  {"1uA", true}};
constexpr const char* kRelayCommands[8] = {"#010A01", "#010A03", "#010A04", "#010A10",
                                           "#010A20", "#010A40", "#010A80", "#010A00"};
constexpr const char* kRelayLatch = "#010B00";

void errorBox(const char* text) { plat::messageBox("Error", text, plat::MsgOk); }

// Closes a broken link and offers "Connect" again.  A new connection may be
// a restarted multimeter, which has forgotten its range: configure again.
void dropDmm() {
  plat::tcpClose(DmmConnection);
  DmmConnection = 0;
  DmmLastRange.clear();
  plat::setText(DRX_WizardControls.DmmConnect, "Connect");
}

void dropFixture() {
  plat::tcpClose(FixtureConnection);
  FixtureConnection = 0;
  plat::setText(DRX_WizardControls.FixtureConnect, "Connect");
}

// Reads what waits without blocking; false when the peer has closed.
bool receiveWaiting(int connection, std::string* into) {
  while (plat::tcpReadable(connection)) {
    const int64_t n = plat::tcpReceive(connection, DmmReplyBuffer.data(), DmmReplyBuffer.size());
    if (n == 0) {
      return false;
    }
    if (n < 0) {
      break;
    }
    if (into != nullptr) {
      into->append(DmmReplyBuffer.data(), static_cast<std::size_t>(n));
    }
  }
  return true;
}

void connectRow(int& connection, int button, int address, int port, const char* failure) {
  if (connection != 0) {
    return;
  }
  plat::setText(button, "Connecting...");
  plat::delayKeepingEvents(1); // shows the text before the connect blocks
  const int c = plat::tcpConnect(plat::getText(address), port, kDrxBenchConnectTimeoutMs);
  if (c == 0) {
    plat::setText(button, "Connect");
    errorBox(failure);
    return;
  }
  connection = c;
  plat::setText(button, "Connected");
}

// Sends one command with its terminator; a failure closes the link.
bool sendDmm(const std::string& command) {
  if (plat::tcpSend(DmmConnection, command + "\n")) {
    return true;
  }
  dropDmm();
  return false;
}

// The multimeter's reply: read until a line feed arrives or the wait after
// the first poll ends; empty when none came or the peer closed.
std::string readReply() {
  using Clock = std::chrono::steady_clock;
  std::string reply;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kDrxDmmReplyWaitMs);
  for (;;) {
    if (!receiveWaiting(DmmConnection, &reply)) {
      dropDmm();
      return "";
    }
    if (reply.find('\n') != std::string::npos || Clock::now() > end) {
      return reply;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kDrxDmmPollMs));
  }
}

// The last complete line of a reply (without CR), "" when there is none.
std::string lastLine(const std::string& reply) {
  const std::size_t end = reply.rfind('\n');
  if (end == std::string::npos) {
    return "";
  }
  const std::size_t previous = end == 0 ? std::string::npos : reply.rfind('\n', end - 1);
  const std::size_t begin = previous == std::string::npos ? 0 : previous + 1;
  std::string line = reply.substr(begin, end - begin);
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<double> DRX_ParseDmmReply(std::string_view line) {
  // "+1.23456789E-03": sign, ten-character mantissa, "E", exponent sign and
  // two digits.  Only "+" 00-12 and "-" 01-15 are readings; "+9.9E+37"
  // (overload) and every other shape are not.
  if (line.size() < 15 || (line[0] != '+' && line[0] != '-') || line[11] != 'E' ||
      (line[12] != '+' && line[12] != '-') || !isDigit(line[13]) || !isDigit(line[14])) {
    return std::nullopt;
  }
  const std::optional<double> mantissa = ParseNumber(line.substr(1, 10));
  if (!mantissa || line.substr(1, 10).find_first_of("eE+-") != std::string_view::npos) {
    return std::nullopt;
  }
  // Anything after the number other than blanks is no reply of this format.
  if (line.substr(15).find_first_not_of(" \t\r") != std::string_view::npos) {
    return std::nullopt;
  }
  const int n = (line[13] - '0') * 10 + (line[14] - '0');
  const double sign = line[0] == '+' ? 1.0 : -1.0;
  if (line[12] == '+' && n <= 12) {
    return *mantissa * sign * std::pow(10.0, n);
  }
  if (line[12] == '-' && n >= 1 && n <= 15) {
    return *mantissa * sign / std::pow(10.0, n);
  }
  return std::nullopt;
}

bool DRX_DmmMeasure(const std::string& rangeText) {
  if (DmmConnection == 0) {
    errorBox("DMM not connected");
    return false;
  }
  for (const DmmRange& r : kRanges) {
    if (rangeText == r.Text && rangeText != DmmLastRange) {
      DmmLastRange = rangeText;
      const std::string function = r.Current ? "CURRent:DC" : "VOLTage:DC";
      if (!sendDmm("CONFigure:" + function) || !sendDmm(function + ":RANGe " + rangeText)) {
        errorBox(kDrxNoDmmReadingText);
        return false;
      }
      DRX_WizardWait(kDrxDmmSettleMs);
    }
  }
  // A reply that came after an earlier wait ended is not this reading's.
  if (!receiveWaiting(DmmConnection, nullptr)) {
    dropDmm();
  }
  if (DmmConnection == 0 || !sendDmm("READ?")) {
    errorBox(kDrxNoDmmReadingText);
    return false;
  }
  DRX_WizardWait(kDrxDmmSettleMs);
  const std::optional<double> value = DRX_ParseDmmReply(lastLine(readReply()));
  if (!value) {
    errorBox(kDrxNoDmmReadingText);
    return false;
  }
  DRX_DmmReading = *value;
  return true;
}

// Pass step 3: the DMM and fixture rows, in the order the loop tests them.
void DRX_BenchEquipmentStep() {
  DRX_WizardState& W = DRX_Wizard;
  const DRX_WizardControlsType& C = DRX_WizardControls;
  if (DRX_WizardActs(C.DmmConnect)) {
    connectRow(DmmConnection, C.DmmConnect, C.DmmAddress, kDrxDmmPort, "Can't connect with DMM over TCP");
  }
  if (DRX_WizardActs(C.FixtureConnect)) {
    connectRow(FixtureConnection, C.FixtureConnect, C.FixtureAddress, kDrxFixturePort,
               "Can't connect with FIXTURE over TCP");
  }
  if (DRX_WizardActs(C.Measure)) {
    W.WizardControl = kDrxDmmRangeFirstCode + std::max(0, plat::getState(C.DmmRange));
  }
  const int range = W.WizardControl - kDrxDmmRangeFirstCode;
  if (range >= 0 && range < 13) {
    if (!DRX_DmmMeasure(kRanges[range].Text)) {
      DRX_AutocalStop(); // no reading: nothing stale may reach a DMM field
    }
    // The field shows the reading in force: a failed measurement leaves it
    // as it was, so the field shows the last good reading (0 before any).
    plat::setText(C.DmmValue, FormatShortestFixed(DRX_DmmReading));
    plat::setState(C.DmmRange, range);
  }
  if (DRX_WizardActs(C.RelayList) && plat::getState(C.RelayList) >= 0) {
    W.WizardControl = kDrxRelayFirstCode + plat::getState(C.RelayList);
  }
  const int relay = W.WizardControl - kDrxRelayFirstCode;
  if (relay >= 0 && relay < 8) {
    DRX_SetRelays(relay);
  }
}

bool DRX_SetRelays(int item) {
  const bool sequenceRunning = DRX_Wizard.AutocalStep != 0;
  // The fixture never answers: input waiting means it has closed the link.
  if (FixtureConnection != 0 && !receiveWaiting(FixtureConnection, nullptr)) {
    dropFixture();
  }
  if (FixtureConnection != 0 && (!plat::tcpSend(FixtureConnection, std::string(kRelayCommands[item]) + "\r") ||
                                 !plat::tcpSend(FixtureConnection, std::string(kRelayLatch) + "\r"))) {
    dropFixture();
  }
  if (FixtureConnection == 0) {
    if (sequenceRunning) {
      DRX_AutocalStop();
      errorBox(kDrxFixtureNotConnectedText);
    }
    return false;
  }
  plat::setState(DRX_WizardControls.RelayList, item);
  return true;
}
