// The recording of converted readings and its CSV export.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/messages/messages.h"
#include "app/resources/dates.h"
#include "app/resources/text.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/platform.h"

// Keeps converted readings in parallel columns used as a ring: an append writes one row at the
// next index, and reaching capacity sends that index back to 0 and raises the wrapped flag. The
// export reads both to put rows back in time order. A file name has to be chosen by the save-as
// step before the save step will write anything. Rows are built in memory blocks, handed to an
// atomic file and committed at the end.
JOT_RecordColumns JOT_RecordArrays;
// Index of the next row to write, which equals the number of rows only until the first wrap.
int64_t JOT_RecordCount = 0;
int JOT_RecordWrapped = 0;
int JOT_RecordOn = 1;
std::string JOT_RecordFileName;

namespace {

int64_t g_capacity = kJotRecordCapacity;

const char* const kHeader = "Record, Current(A), Range(A), Unstable, Time(hh:mm:ss)\r\n";

void infoBox(const std::string& title, const std::string& text) {
  plat::messageBox(title, text, plat::MsgOk | plat::MsgIconInfo);
}

// The columns grow on demand instead of being allocated at full capacity. A push lands at the
// given index only if that index equals the current size, so indexes must advance one at a time.
template <typename T> void store(std::vector<T>& column, int64_t index, T value) {
  if (static_cast<std::size_t>(index) < column.size()) {
    column[static_cast<std::size_t>(index)] = value;
  } else {
    column.push_back(value);
  }
}

// Lines are gathered into blocks of about this size before each write.
constexpr std::size_t kBlockBytes = 1 << 16;

// The printed number is the row's place in the export, not its index, so after a wrap the two
// differ. A stored range outside 1..8 takes the full scale of table entry 0.
void appendRecord(std::string& block, int64_t number, int64_t index) {
  const std::size_t i = static_cast<std::size_t>(index);
  const int range = JOT_RecordArrays.Range[i];
  block += FormatInteger(number);
  block += ',';
  block += FormatFixed(JOT_RecordArrays.Current[i], 18);
  block += ',';
  block += FormatFixed(JOT_RangeTable[range >= 1 && range <= 8 ? range : 0].FullScale, 18);
  block += JOT_RecordArrays.Unstable[i] ? ",1," : ",0,";
  block += FormatTimeOfDay(JOT_RecordArrays.TimeOfDay[i]);
  block += "\r\n";
}

} // namespace

int64_t JOT_RecordCapacity() { return g_capacity; }

void JOT_SetRecordCapacityForTest(int64_t capacity) {
  // Zero or a negative value restores the default capacity.
  g_capacity = capacity > 0 ? capacity : kJotRecordCapacity;
}

int64_t JOT_RecordsHeld() {
  const int64_t size = static_cast<int64_t>(JOT_RecordArrays.Current.size());
  if (JOT_RecordWrapped == 1) {
    return size;
  }
  // Clearing leaves the columns at their old length, so the count, not the size, tells how many
  // rows are current.
  return JOT_RecordCount < size ? JOT_RecordCount : size;
}

void JOT_RecordAppend() {
  if (JOT_RecordOn != 1) {
    return;
  }
  if (JOT_RecordCount < 0 || JOT_RecordCount >= g_capacity) {
    JOT_RecordCount = 0;
  }
  const plat::LocalTime now = plat::localNow();
  // Seconds since local midnight: 13:05:09 gives 46800 + 300 + 9 = 47109.
  const int32_t timeOfDay = now.hour * 3600 + now.minute * 60 + now.second;
  const int range = (JOT_Range >= 1 && JOT_Range <= 8) ? JOT_Range : 0;
  store(JOT_RecordArrays.Current, JOT_RecordCount, JOT_Current);
  store(JOT_RecordArrays.Range, JOT_RecordCount, static_cast<uint8_t>(range));
  store(JOT_RecordArrays.Unstable, JOT_RecordCount,
        static_cast<uint8_t>(JOT_StabilityText == "Unstable" ? 1 : 0));
  store(JOT_RecordArrays.TimeOfDay, JOT_RecordCount, timeOfDay);
  ++JOT_RecordCount;
  if (JOT_RecordCount >= g_capacity) {
    // The newest records overwrite the oldest from index 0 on; the export
    // still holds all of them.
    JOT_RecordCount = 0;
    // With a capacity of 4, the fourth append leaves count 0 and this flag at 1; the fifth
    // overwrites index 0.
    JOT_RecordWrapped = 1;
  }
}

void JOT_ClearRecording() {
  // Only the index and flag are reset; old values stay in the columns until overwritten.
  JOT_RecordCount = 0;
  JOT_RecordWrapped = 0;
}

int JOT_SaveRecordingAs() {
  // Cancelling the dialog therefore leaves no file selected, and a later save shows the "No file
  // selected" box.
  JOT_RecordFileName.clear();
  std::string path = plat::saveFileDialog("Save as:", "*.csv",
                                          "CSV (*.csv)|*.csv|All files (*.*)|*.*", 0);
  if (path.empty()) {
    return 0;
  }
  // A file inside the current directory is kept as a relative path.
  std::error_code ec;
  std::string here = std::filesystem::current_path(ec).string();
  if (!ec && !here.empty()) {
    if (here.back() != '/') {
      // The closing slash stops a sibling such as /data/runs from matching the directory
      // /data/run.
      here += '/';
    }
    if (path.size() > here.size() && path.compare(0, here.size(), here) == 0) {
      path.erase(0, here.size());
    }
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last path component is tested, so a dot in a directory name does not count as an
  // extension.
  if (!std::filesystem::path(last).has_extension()) {
    path += ".csv";
  }
  JOT_RecordFileName = path;
  return 0;
}

// Returns false as soon as a block fails to write. Committing is left to the caller.
bool JOT_WriteRecordingCsv(plat::AtomicFile& file) {
  std::string block = kHeader;
  block.reserve(kBlockBytes + 256);
  bool ok = true;
  int64_t number = 0;
  const auto add = [&](int64_t index) {
    appendRecord(block, number++, index);
    if (block.size() >= kBlockBytes) {
      ok = file.write(block);
      block.clear();
    }
  };
  if (JOT_RecordWrapped == 1) {
    // Oldest first: the part not yet overwritten since the wrap.
    const int64_t held = static_cast<int64_t>(JOT_RecordArrays.Current.size());
    // With 4 rows held and count 1, this emits indexes 1, 2, 3 and the next loop adds 0.
    for (int64_t i = JOT_RecordCount; ok && i < held; ++i) {
      add(i);
    }
  }
  const int64_t newest = std::min<int64_t>(JOT_RecordCount,
                                           static_cast<int64_t>(JOT_RecordArrays.Current.size()));
  for (int64_t i = 0; ok && i < newest; ++i) {
    add(i);
  }
  // Sends the remainder below the block size; with no records this is just the header.
  return ok && file.write(block);
}

int JOT_SaveRecording() {
  if (JOT_RecordFileName.empty()) {
    infoBox("No file selected", "Use File/SaveAs to save data in the first instance.");
    return 0;
  }
  // Written whole or not at all: a failed export never leaves a
  // half-written file, and an older export stays as it was.
  plat::AtomicFile file(JOT_RecordFileName);
  if (file.failed()) {
    WriteLog("Recording export failed: " + JOT_RecordFileName + ": " + file.errorText());
    infoBox("Cannot create file",
            "Cannot create file to save results, check if file is already open elsewhere.");
    return 0;
  }
  // The commit is attempted only after all blocks were written. Failure is reported by log and
  // message box, since the return value is 0 either way.
  if (!JOT_WriteRecordingCsv(file) || !file.commit()) {
    WriteLog("Recording export failed: " + JOT_RecordFileName + ": " + file.errorText());
    infoBox("Cannot write file",
            "Cannot write file to save results, check the free space on the disk.");
  }
  return 0;
}
