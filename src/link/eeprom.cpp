// The FTDI chip's EEPROM: the descriptor words the signature analyser checks
// and the user area (words 128..1023) that holds a calibration file, two
// bytes a word, low byte first, a 0 byte standing for no character.
//
// Each word is read or written under the transport mutex on its own, so the
// communication thread keeps running between words, and a close on another
// thread (which goes before the next word) only makes the following words
// fail.  A file is replaced only after every word has been read, whole
// (WriteFileAtomic).  A store takes the calibration's text itself: its
// record and the file go to disk first, and where either cannot be written
// nothing is sent.
#include "link/link.h"
#include "link/cal_mirror.h"

#include "app/resources/text.h"
#include "platform/ftdi.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

int16_t EepromWords[65536] = {};

namespace {

constexpr int kDescriptorWords = 129; // words 0..128
constexpr int kUserWords = kEepromUserLastWord - kEepromUserFirstWord + 1;

// One transfer's word accesses.  A close that waits for the transport mutex
// goes first; should it not get in (the caller holds the mutex itself), the
// rest of the transfer no longer waits for it.
struct WordAccess {
  bool letClosesIn = true;

  // `op` on the open device's driver, after any close waiting to get in.
  template <typename Op> bool word(Op op) {
    if (letClosesIn) {
      letClosesIn = Link_LetPendingCloseIn();
    }
    std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
    const int64_t handle = FtdiHandle.load();
    return handle != 0 && op(plat::ftdi::backend(), handle) == plat::ftdi::Ok;
  }
  bool read(int offset, uint16_t* value) {
    return word([&](auto& ftdi, int64_t h) { return ftdi.readEE(h, static_cast<uint32_t>(offset), value); });
  }
  bool write(int offset, uint16_t value) {
    return word([&](auto& ftdi, int64_t h) { return ftdi.writeEE(h, static_cast<uint32_t>(offset), value); });
  }
};

std::string textOf(const int16_t* words, int first, int count) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    int code = words[i];
    out += static_cast<char>(code >= 33 && code <= 125 ? code : 32);
  }
  return out;
}

} // namespace

UsbDescriptorText DecodeUsbDescriptorText(const int16_t* words) {
  return {textOf(words, 81, 14), textOf(words, 95, 25)};
}

UsbDescriptorText ReadUsbDescriptorText() { return DecodeUsbDescriptorText(EepromWords); }

int Link_ReadEeprom() {
  if (LinkRunning.load() == 0) {
    return 0;
  }
  WordAccess words;
  for (int w = 0; w < kDescriptorWords; ++w) {
    uint16_t value = 0;
    // A word that cannot be read keeps its last value rather than taking
    // the previous word's.
    if (words.read(w, &value)) {
      EepromWords[w] = static_cast<int16_t>(value);
    }
  }
  return 0;
}

CalTaken Link_SaveEepromFile(const std::string& fileName, CalCopyRule rule) {
  if (LinkRunning.load() == 0) {
    return {};
  }
  rule.fileName = fileName;
  std::string bytes;
  WordAccess words;
  for (int w = kEepromUserFirstWord; w <= kEepromUserLastWord; ++w) {
    uint16_t value = 0;
    if (!words.read(w, &value)) {
      return CalMirror_Take(rule, std::nullopt, "EEPROM read failed at word " + std::to_string(w));
    }
    if ((value & 0xFF) != 0) {
      bytes += static_cast<char>(value & 0xFF);
    }
    if ((value >> 8) != 0) {
      bytes += static_cast<char>(value >> 8);
    }
  }
  return CalMirror_Take(rule, bytes);
}

namespace {

// What a read of the user area gives back once `text` is stored: at most
// its first 1792 bytes, without the 0 bytes (they stand for no character).
std::string storedOf(std::string_view text) {
  std::string stored;
  for (const char c : text.substr(0, static_cast<std::size_t>(kEepromUserBytes))) {
    if (c != 0) stored += c;
  }
  return stored;
}

// Every word is written, then read back.  The marker's entry went first,
// keeping what a read of the stored words gives back: whatever ends the
// store before it verifies, the next connect settles it by that.
bool storeWords(const std::string& fileName, std::string_view text, const CalStoreEntry& store) {
  std::vector<unsigned char> bytes(kEepromUserBytes, 0); // bytes past the file's end stay 0
  const size_t length = std::min(text.size(), bytes.size());
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), bytes.begin());
  const auto failed = [&](const std::string& detail) {
    CalMirror_StoreFailed(fileName, store, CalMirror_StoreCutText(fileName, detail));
    return false;
  };
  WordAccess words;
  auto wordOf = [&bytes](int k) { return static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)); };
  for (int k = 0; k < kUserWords; ++k) {
    if (!words.write(kEepromUserFirstWord + k, wordOf(k))) {
      // The device has gone: further words would fail the same way.
      return failed("at word " + std::to_string(kEepromUserFirstWord + k));
    }
  }
  for (int k = 0; k < kUserWords; ++k) {
    uint16_t back = 0;
    if (!words.read(kEepromUserFirstWord + k, &back)) {
      return failed("(word " + std::to_string(kEepromUserFirstWord + k) + " could not be read back)");
    }
    if (back != wordOf(k)) {
      return failed("(word " + std::to_string(kEepromUserFirstWord + k) + " reads back differently)");
    }
  }
  CalMirror_StoreFinished(fileName, store);
  return true;
}

} // namespace

EepromSave Link_LoadEepromFile(const CalCopyRule& rule, std::string_view text, std::string& unwritable) {
  unwritable.clear();
  if (LinkRunning.load() == 0) {
    return CalMirror_WriteKeepingBackup(rule, text, &unwritable) ? EepromSave::SavedOnly : EepromSave::NotWritten;
  }
  const std::optional<CalStoreEntry> store = CalMirror_StoreStarting(rule, text, storedOf(text), unwritable);
  if (!store.has_value()) {
    return EepromSave::NotWritten;
  }
  return storeWords(rule.fileName, text, *store) ? EepromSave::Stored : EepromSave::Failed;
}
