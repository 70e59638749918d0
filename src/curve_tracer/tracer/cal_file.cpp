// DRX_cal.txt and the calibration pairs in use: 71 lines of one decimal
// number each, ended by CR LF, then zero bytes up to 1024 bytes (the same
// bytes the instrument keeps).
#include <algorithm>

#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "curve_tracer/tracer/drx.h"
#include "platform/platform.h"

DRX_CalCoefficientsType DRX_CalCoefficients;

DRX_CalNumbers DRX_CalNumbersFromLines(const std::vector<std::string>& lines) {
  DRX_CalNumbers numbers{};
  for (int i = 1; i <= kDrxCalLines && i <= static_cast<int>(lines.size()); ++i) {
    numbers[static_cast<std::size_t>(i)] = DRX_CalLineNumber(lines[static_cast<std::size_t>(i - 1)]);
  }
  return numbers;
}

int DRX_InstallCoefficients(const DRX_CalCoefficientsType& derived) {
  // A pair that is not finite or has no gain would reach DAC codes, limit
  // codes and every reading: keep the one in use and say which it was.
  DRX_CalCoefficientsType from = derived;
  const auto source = DRX_PairList(from);
  const auto target = DRX_PairList(DRX_CalCoefficients);
  int installed = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (DRX_PairUsable(*source[i].Pair)) {
      *target[i].Pair = *source[i].Pair;
      ++installed;
    } else {
      WriteLog(std::string("DRX_cal.txt: the ") + source[i].Name +
               " calibration cannot be used, keeping the one in use");
    }
  }
  return installed;
}

DRX_CalCoefficientsType DRX_CoefficientsFromBytes(std::string_view bytes) {
  return DRX_DeriveCoefficients(DRX_CalNumbersFromLines(SplitTextLines(bytes)));
}

CalCopyKind DRX_JudgeCalBytes(std::string_view bytes) {
  const auto same = [&](char c) { return std::all_of(bytes.begin(), bytes.end(), [c](char b) { return b == c; }); };
  if (same('\xFF') || same('\0')) {
    return CalCopyKind::Blank;
  }
  DRX_CalCoefficientsType c = DRX_CoefficientsFromBytes(bytes);
  for (const DRX_NamedPair& p : DRX_PairList(c)) {
    if (!DRX_PairUsable(*p.Pair)) {
      return CalCopyKind::Invalid;
    }
  }
  return CalCopyKind::Valid;
}

CalCopyRule DRX_CalCopyRule() {
  CalCopyRule rule;
  rule.fileName = kDrxCalFileName;
  rule.check = DRX_JudgeCalBytes;
  rule.placeholder = kDrxCalPlaceholder;
  // The calibration is the numbers of the 71 lines: what the load takes,
  // what the wizard's Existing Values starts from, and all a store writes.
  rule.loadsSame = [](std::string_view a, std::string_view b) {
    return DRX_CalNumbersFromLines(SplitTextLines(a)) == DRX_CalNumbersFromLines(SplitTextLines(b));
  };
  // The file caches the instrument's 1024 bytes when it begins with them
  // and its lines give the same numbers (a file whose lines run on past the
  // 1024 bytes may load otherwise).
  rule.caches = [loadsSame = rule.loadsSame](std::string_view file, std::string_view copy) {
    const std::size_t n = kDrxCalFileBytes;
    return file.size() >= n && copy.size() >= n && file.substr(0, n) == copy.substr(0, n) && loadsSame(file, copy);
  };
  return rule;
}

int DRX_LoadCalCoefficients() {
  std::vector<std::string> lines;
  if (!ReadTextLines(kDrxCalFileName, lines)) {
    plat::messageBox("Cannot find DRX_cal.txt", "DRX_cal.txt will be rebuilt automatically", plat::MsgIconInfo);
    return 0;
  }
  DRX_InstallCoefficients(DRX_DeriveCoefficients(DRX_CalNumbersFromLines(lines)));
  return 0;
}
