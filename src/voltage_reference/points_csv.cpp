// The calibration-point file: the ten point rows saved to and loaded from a
// comma-separated text file (menu items 27 "Save" and 26 "Open").
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/resources/csv.h"
#include "app/resources/files.h"
#include "app/resources/text.h"
#include "platform/platform.h"
#include "voltage_reference/huv.h"

const char* const kHuvCalPointsHeader = "Cal Point,ADC,PWM,Voltage (V),Temperature (C)";

namespace {

constexpr const char* kFilter = "CSV (*.csv)|*.csv|All files (*.*)|*.*";
constexpr const char* kCannotCreate = "Cannot create file";

// The current directory with its trailing separator ("" when unknown).
std::string currentDirectory() {
  std::error_code ec;
  std::string here = std::filesystem::current_path(ec).string();
  if (ec || here.empty()) {
    return "";
  }
  if (here.back() != '/') {
    here += '/';
  }
  return here;
}

void box(const char* title, const char* text) { plat::messageBox(title, text, plat::MsgOk | plat::MsgIconInfo); }

} // namespace

// ---------------------------------------------------------------- the format

std::string HUV_FormatCalPoints(const HUV_PointRows& rows) {
  std::string out = std::string(kHuvCalPointsHeader) + "\r\n";
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const HUV_PointRow& r = rows[n];
    out += std::to_string(n + 1) + "," + r.Adc + "," + r.Pwm + "," + r.Voltage + "," + r.Temp + "\r\n";
  }
  return out;
}

bool HUV_CalPointsFitTheFile(const HUV_PointRows& rows) {
  for (const HUV_PointRow& r : rows) {
    for (const std::string* text : {&r.Adc, &r.Pwm, &r.Voltage, &r.Temp}) {
      if (text->find_first_of(",\r\n") != std::string::npos) {
        return false;
      }
    }
  }
  return true;
}

HUV_PointRows HUV_ParseCalPoints(const std::vector<std::string>& lines) {
  HUV_PointRows rows;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    CsvLine = n + 1 < lines.size() ? lines[n + 1] : std::string();
    NextCsvField(); // the point number, not looked at
    HUV_PointRow& r = rows[n];
    for (std::string* field : {&r.Adc, &r.Pwm, &r.Voltage, &r.Temp}) {
      NextCsvField();
      *field = CsvField; // empty when the line has no more fields
    }
  }
  CsvLine.clear();
  CsvField.clear();
  return rows;
}

// ---------------------------------------------------------------- paths

std::string HUV_RelativeTo(const std::string& path, const std::string& directory) {
  if (!directory.empty() && path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0) {
    return path.substr(directory.size());
  }
  return path;
}

std::string HUV_WithCsvExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > start && path.find(' ', dot) == std::string::npos;
  return hasExtension ? path : path + ".csv";
}

// ---------------------------------------------------------------- save and load

void HUV_SaveCalPoints() {
  const HUV_PointRows rows = HUV_ReadPointRows();
  if (!HUV_CalPointsFitTheFile(rows)) {
    box(kCannotCreate, "Calibration points must not contain commas or line breaks - file not saved.");
    return;
  }
  const std::string chosen = plat::saveFileDialog("Please choose file to save:", "*.csv", kFilter, 0);
  if (chosen.empty()) {
    return; // cancelled
  }
  FilePath = HUV_WithCsvExtension(HUV_RelativeTo(chosen, currentDirectory()));
  // Written whole or not at all: a failure (no such folder, no permission, a
  // full disk) leaves any old file as it was.
  if (!WriteFileAtomic(FilePath, HUV_FormatCalPoints(rows))) {
    box(kCannotCreate, "Cannot create file to save results, check if file is already open elsewhere.");
  }
}

void HUV_LoadCalPoints() {
  const std::string chosen = plat::openFileDialog("Please choose file to open", "*.csv", kFilter, 0);
  if (chosen.empty()) {
    return; // cancelled
  }
  FilePath = HUV_RelativeTo(chosen, currentDirectory());
  std::vector<std::string> lines;
  if (!ReadTextLines(FilePath, lines)) {
    box("Cannot open file", "Cannot open file to read contents.");
    return;
  }
  HUV_WritePointRows(HUV_ParseCalPoints(lines));
}
