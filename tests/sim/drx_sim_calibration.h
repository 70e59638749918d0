// The simulated curve tracer's calibration: the 71 numbers of its calibration
// file (DRX_cal.txt, the same 1024 bytes the instrument keeps in its
// calibration memory) and the gain/offset pairs they stand for.
//
// The simulator turns its model's volts and amperes into ADC codes through
// the inverse of these pairs, and the step generator's DAC codes into volts
// and amperes the same way, so a host that has loaded the same file reads
// back the model's values.
//
// Lines, in file order (DMM readings in V, mA for lines 15-30, uA for 31-46):
//   1-8   Vb: +10 V on the active DAC, +10 V on the offset DAC, -10 V on
//         each (reading, DAC code)
//   9-14  Vb +1.25 V and -1.25 V on the active DAC (reading, DAC code, Vb ADC
//         code)
//   15-46 Ib ranges 3, 2, 1, 0 (20 mA, 2 mA, 200 uA, 20 uA): +active,
//         +offset, -active, -offset (reading, DAC code)
//   47-50 Vc +10 V and -10 V (reading, Vc ADC code)
//   51    parasitic resistance (ohm)
//   52-71 Ic ranges 0-3: resistor; +run Ic code, Vc code; -run Ic code, Vc
//         code
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velk_sim {

constexpr int kDrxCalLines = 71;
constexpr int kDrxCalBytes = 1024;

// ADC pairs: quantity = code x gain + offset.
// DAC pairs: code = quantity x gain + offset.
struct DrxPair {
  double gain = 1.0;
  double offset = 0.0;
};

struct DrxPairs {
  DrxPair vc;                // ADC, volts (also the ramp voltage Vr)
  DrxPair vb;                // ADC, volts
  DrxPair ic[4];             // ADC, amperes, by Ic range (register 23)
  DrxPair vbOffsetDac;       // DAC, volts (register 16 in voltage step mode)
  DrxPair vbActiveDac;       // DAC, volts (register 17 in voltage step mode)
  DrxPair ibOffsetDac[4];    // DAC, amperes, by Ib range (register 24)
  DrxPair ibActiveDac[4];    // DAC, amperes, by Ib range
};

using DrxCalLineTexts = std::array<std::string, kDrxCalLines>;

struct DrxCalibration {
  DrxCalLineTexts lines; // the file's 71 lines, without line ends
  DrxPairs pairs;        // what the lines stand for
};

// The simulator's own calibration.  Its pairs are close to these round
// values: Vc 1e-5 V/code + 0.01 V; Vb -5e-4 V/code + 0.002 V; Ic ranges 0-3
// 1e-9, 1e-8, 1e-7, 1e-6 A/code with offsets 1e-7, -2e-7, 4e-6, -2e-5 A (to
// about 1 part in 10^6); Vb DACs 258 codes/V + 3230 (active) and 260 + 3200
// (offset); Ib active DACs 7e7, 7e6, 7e5, 7e4 codes/A + 3225, 3235, 3230,
// 3240 and offset DACs the same gains + 3260, 3255, 3245, 3250 (ranges 0-3).
const DrxCalibration& DrxSimCalibration();

// The pairs that a file of these lines stands for (each line read by its
// leading decimal number; the Ib readings scaled to amperes).
DrxCalibration DrxCalibrationFromLines(const DrxCalLineTexts& lines);

// The file / calibration memory image: each line ended by CR LF, then zero
// bytes up to exactly 1024 bytes (lines longer than that are cut at 1024).
std::vector<uint8_t> DrxCalFileBytes(const DrxCalLineTexts& lines);

// The ADC code (24-bit, saturating) whose reading through `adc` is nearest to
// quantity; 0 for a quantity or pair that is not finite.
int32_t DrxAdcCode(const DrxPair& adc, double quantity);
// The quantity a DAC code stands for through `dac` (0 when gain is 0).
double DrxDacQuantity(const DrxPair& dac, double code);
// A limit code register as the host encodes it: values of 0x80000000 and
// above stand for value - 0xFFFFFFFF.
int64_t DrxDecodeLimitCode(int64_t reg);

} // namespace velk_sim
