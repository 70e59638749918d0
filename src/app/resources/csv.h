// Comma-separated tables (no quoting: a "," always separates fields) and the
// field cutter.  Everything here is used on the GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A table of texts addressed as (column, row), columns 0..65535 and rows
// 0..100; the readers fill from column 1 and row 1.  Rows are stored as they
// come; a cell outside what was stored reads as "".
class CsvTable {
public:
  static constexpr int64_t kMaxColumn = 65535;
  static constexpr int64_t kMaxRow = 100;

  const std::string& operator()(int64_t column, int64_t row) const;
  // Appends one character to a cell; cells outside the bounds are ignored.
  void appendChar(int64_t column, int64_t row, char c);
  void clear();
  int64_t storedRows() const { return int64_t(rows_.size()); }

private:
  std::vector<std::vector<std::string>> rows_; // rows_[row][column]
};

// Filled by ReadStockListCsv (semiconductors.csv) and
// ReadMeasurementFunctionsCsv (measurementfunctions.csv), each once per run.
extern CsvTable StockListTable;
extern CsvTable& SemiconductorTable; // the same table
extern CsvTable MeasurementFunctionsTable;
extern CsvTable& MeasurementFunctionTable; // the same table

// Number of lines (a last line without line end counts), -1 when the file
// cannot be opened.
int64_t CountFileLines(const std::string& file);
// Commas of the first line + 1 (an empty file gives 1), -1 when unreadable.
int64_t CountCsvFields(const std::string& file);
// Read the first `lineCount` lines into the table, line r into row r and
// field c into column c, appending to the cells.  `columnCount` is not used.
// Lines past row 100 and fields past column 65535 are not stored.
void ReadStockListCsv(const std::string& file, int64_t columnCount, int64_t lineCount);
void ReadMeasurementFunctionsCsv(const std::string& file, int64_t columnCount, int64_t lineCount);

// Cuts the next field off CsvLine into CsvField: 1 when a field was produced,
// 0 when CsvLine was empty.  A line ending in "," yields no empty last field.
extern std::string CsvLine;
extern std::string CsvField;
int64_t NextCsvField();
