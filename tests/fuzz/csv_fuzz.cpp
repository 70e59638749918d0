// The comma-separated tables and the field cutter on any file.
#include "app/resources/csv.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const std::string_view input = fuzz::asText(data, size);
  fuzz::writeFile("semiconductors.csv", input);
  const int64_t columns = CountCsvFields("semiconductors.csv");
  const int64_t lines = CountFileLines("semiconductors.csv");
  // Even an empty input must count as one column, while zero lines are allowed.
  fuzz::check(columns >= 1 && lines >= 0, "a readable file counted as unreadable");
  // The tables outlive a run, so each input starts with them emptied.
  StockListTable.clear();
  MeasurementFunctionsTable.clear();
  ReadStockListCsv("semiconductors.csv", columns, lines);
  ReadMeasurementFunctionsCsv("semiconductors.csv", columns, lines);
  fuzz::check(StockListTable.storedRows() <= CsvTable::kMaxRow + 1, "rows past the table");
  (void)StockListTable(columns, 1);

  CsvLine.assign(input);
  size_t fields = 0;
  while (NextCsvField() == 1) {
    // Also bounds the loop: a cutter that consumed nothing would abort here instead of spinning.
    // Empty input may yield no field at all.
    fuzz::check(++fields <= size, "more fields than characters");
  }
  // Any result but 1 ends the loop, so leftover text shows up only here.
  fuzz::check(CsvLine.empty() && CsvField.empty(), "the cutter stopped early");
  return 0;
}
