// The EEPROM user area both ways on the simulated FTDI device: any bytes as
// the file to store, and the same bytes as the words an instrument holds.
#include "link/link.h"
#include "sim/ftdi_sim.h"
#include "fuzz_support.h"

namespace sim = velk_sim::ftdisim;

namespace {

constexpr int kFirst = 128, kLast = 1023;

uint16_t wordAt(std::string_view bytes, size_t k) {
  const auto at = [&](size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0; };
  return static_cast<uint16_t>(at(2 * k) | (at(2 * k + 1) << 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  static bool open = false;
  if (!open) {
    sim::install();
    Link_OpenUsb(250000);
    fuzz::check(LinkRunning.load() == 1, "the simulated device did not open");
    open = true;
  }
  // The device logs every word written: 896 a store, which over a long run
  // would grow without end.
  sim::clearEepromWriteOrder();
  const std::string_view input = fuzz::asText(data, size);

  // As a calibration stored in the instrument: its file written, then every
  // word of the area.  A fresh file and log each time: a differing file would
  // be kept as in.txt.bak, and each store adds a line to log.txt.
  std::remove("in.txt");
  std::remove("log.txt");
  CalCopyRule rule;
  rule.fileName = "in.txt";
  std::string unwritable;
  fuzz::check(Link_LoadEepromFile(rule, input, unwritable) == EepromSave::Stored, "store not verified");
  for (int w = kFirst; w <= kLast; ++w) {
    fuzz::check(sim::eepromWord(w) == wordAt(input, static_cast<size_t>(w - kFirst)), "word stored wrong");
  }

  // As the words an instrument holds: saved into a file of the non-zero
  // bytes, in order.
  std::string expected;
  for (int w = kFirst; w <= kLast; ++w) {
    const uint16_t v = wordAt(input.substr(input.size() / 2), static_cast<size_t>(w - kFirst));
    sim::setEepromWord(w, v);
    if ((v & 0xFF) != 0) expected += static_cast<char>(v & 0xFF);
    if ((v >> 8) != 0) expected += static_cast<char>(v >> 8);
  }
  // A fresh file each time: a differing one would be kept as out.txt.bak
  // and the replacement told (a line in log.txt per input).
  std::remove("out.txt");
  Link_SaveEepromFile("out.txt");
  std::string saved;
  std::FILE* f = std::fopen("out.txt", "rb");
  fuzz::check(f != nullptr, "the saved file is missing");
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) saved.append(buf, got);
  std::fclose(f);
  fuzz::check(saved == expected, "saved file differs from the area");

  // The descriptor texts of any words.
  int16_t words[129] = {};
  for (size_t k = 0; k < 129; ++k) words[k] = static_cast<int16_t>(wordAt(input, k));
  const UsbDescriptorText text = DecodeUsbDescriptorText(words);
  fuzz::check(text.manufacturer.size() == 14 && text.product.size() == 25, "descriptor texts cut");
  return 0;
}
