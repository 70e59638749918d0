// Comma-separated tables: counting, reading into the two tables, and the
// field cutter.
#include "app/resources/csv.h"

#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "platform/platform.h"

#include <algorithm>

CsvTable StockListTable;
CsvTable& SemiconductorTable = StockListTable;
CsvTable MeasurementFunctionsTable;
CsvTable& MeasurementFunctionTable = MeasurementFunctionsTable;
std::string CsvLine;
std::string CsvField;

namespace {

// operator() returns a reference to this for cells that are not stored, so it needs static
// lifetime; a local string would leave the caller with a dangling reference.
const std::string kEmpty;

// Fills `table` from the first `lineCount` lines of an already read file.
void fillTable(CsvTable& table, const std::vector<std::string>& lines, int64_t lineCount) {
  // The smallest of the three bounds wins: lineCount 250 with a file of 180 lines stops at row
  // 100. A lineCount of -1, as CountFileLines gives on failure, makes the loop run zero times.
  const int64_t last = std::min<int64_t>({lineCount, CsvTable::kMaxRow, int64_t(lines.size())});
  for (int64_t row = 1; row <= last; ++row) {
    // An empty field still advances the column: "a,,b" fills columns 1 and 3, and column 2 reads
    // as "".
    int64_t column = 1;
    for (char c : lines[size_t(row - 1)]) {
      if (c == ',')
        ++column;
      else
        table.appendChar(column, row, c);
    }
  }
}

} // namespace

const std::string& CsvTable::operator()(int64_t column, int64_t row) const {
  if (row < 0 || row >= int64_t(rows_.size())) return kEmpty;
  const std::vector<std::string>& r = rows_[size_t(row)];
  if (column < 0 || column >= int64_t(r.size())) return kEmpty;
  return r[size_t(column)];
}

void CsvTable::appendChar(int64_t column, int64_t row, char c) {
  if (row < 0 || row > kMaxRow || column < 0 || column > kMaxColumn) return;
  // Storage grows only as far as needed, so rows differ in length: a first write to column 3, row
  // 5 creates rows 0..5 but cells only in row 5. Growth can move the strings, so a reference from
  // operator() must not be kept across it.
  if (row >= int64_t(rows_.size())) rows_.resize(size_t(row + 1));
  std::vector<std::string>& r = rows_[size_t(row)];
  if (column >= int64_t(r.size())) r.resize(size_t(column + 1));
  r[size_t(column)] += c;
}

void CsvTable::clear() { rows_.clear(); }

int64_t CountFileLines(const std::string& file) {
  std::vector<std::string> lines;
  if (!ReadTextLines(file, lines)) return -1;
  return int64_t(lines.size());
}

int64_t CountCsvFields(const std::string& file) {
  std::vector<std::string> lines;
  if (!ReadTextLines(file, lines)) return -1;
  if (lines.empty()) return 1;
  int64_t commas = 0;
  for (char c : lines[0])
    if (c == ',') ++commas;
  return commas + 1;
}

void ReadStockListCsv(const std::string& file, int64_t columnCount, int64_t lineCount) {
  std::vector<std::string> lines;
  if (!ReadTextLines(file, lines)) {
    plat::messageBox("Cannot open stocklist file", "canna do it capt'n", plat::MsgOk);
    return;
  }
  // The cells are appended to, not replaced: a second read without clear() would turn "NPN" into
  // "NPNNPN".
  fillTable(StockListTable, lines, lineCount);
}

void ReadMeasurementFunctionsCsv(const std::string& file, int64_t columnCount, int64_t lineCount) {
  std::vector<std::string> lines;
  if (!ReadTextLines(file, lines)) {
    ShowMessage("Info #00xx Cannot open 'measurementfunctions.csv' file");
    return;
  }
  fillTable(MeasurementFunctionsTable, lines, lineCount);
}

int64_t NextCsvField() {
  CsvField.clear();
  if (CsvLine.empty()) return 0;
  // "a,,b" gives "a", "" and "b" in three calls that return 1, then 0. Test the return value for
  // the end, since an empty CsvField can be a real field.
  const size_t comma = CsvLine.find(',');
  if (comma == std::string::npos) {
    CsvField = CsvLine;
    CsvLine.clear();
  } else {
    CsvField = CsvLine.substr(0, comma);
    CsvLine.erase(0, comma + 1);
  }
  return 1;
}
