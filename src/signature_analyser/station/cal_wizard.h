// The calibration wizard's steps, shared by its window (cal_window.cpp) and
// its handlers (cal_wizard.cpp).  GUI thread.
#pragma once

#include <cstdint>

// One output step: its Set output button, adjust group and Calibrate button,
// and what they act on.
struct OrmWizardStep {
  const char* stepText;      // left of the Set output button
  const char* calibrateText; // left of the Calibrate button
  const char* setText;       // the Set output button
  const char* voltsText;     // "+10.00V" ...
  int setButton;
  int64_t register1;         // what Set output puts in register 1
  int dacWorking;            // working value sent in register 3 by Set output
  int firstAdjust;           // six adjust buttons from here, in number order
  bool reversedLayout;       // "++Course Adj." at the right
  int calButton;
  int working;               // working value the adjust and Calibrate buttons change
  int adjustRegister;        // 3, or 20 for the DC-bias steps
  bool sendTwice;            // the adjust register goes out twice
  int shownField;            // where the adjusted register value shows
  int dacField;              // Calibrate: the working value
  int adc0Field, adc1Field;  // Calibrate: the live ADC readings (0: none)
};

// The five output steps (+10, +1, 0, -1, -10 V) and the two DC-bias steps.
constexpr int kOrmOutputSteps = 5;
constexpr int kOrmWizardStepCount = 7;
extern const OrmWizardStep kOrmWizardSteps[kOrmWizardStepCount];
extern const char* const kOrmAdjustText[6];
extern const int64_t kOrmAdjustDelta[6];

constexpr int kOrmStoreButton = 589;
constexpr int kOrmDefaultsButton = 590;
constexpr int kOrmLiveAdc0Field = 597, kOrmLiveAdc1Field = 601;
