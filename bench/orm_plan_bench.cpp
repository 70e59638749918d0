// The signature analyser's test plan: memory of a plan of a thousand
// records with golden and board-under-test signatures, and of the largest
// plans the reader accepts; time to write and read a plan file; the field
// reads and writes of the station (a stored signature, a tree fill).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"

namespace {

constexpr int kRecords = 1000;

// Resident memory of this process (VmRSS) and the heap in use, in bytes.
int64_t ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      int64_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}
int64_t HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// One block of a record as the station stores it: the generator head and
// 64 points in the float text form.
void StoreSignature(ORM_PlanTable& t, int row, int block, int seed) {
  const int base = block == 0 ? 0 : kOrmDutBlockOffset;
  t.setIntegerField(row, base + kOrmFieldRecord, row);
  t.setIntegerField(row, base + kOrmFieldGenVoltage, 1000);
  t.setField(row, base + kOrmFieldVoltageUnit, "mVpk");
  t.setIntegerField(row, base + kOrmFieldGenResistance, 10000);
  t.setField(row, base + kOrmFieldResistanceUnit, "ohms");
  t.setIntegerField(row, base + kOrmFieldGenFrequency, 50);
  t.setField(row, base + kOrmFieldFrequencyUnit, "Hz");
  t.setIntegerField(row, base + kOrmFieldPointCount, 64);
  for (int i = 1; i <= 64; ++i) {
    const float theta = static_cast<float>(i + seed) * 0.0981748f;
    t.setFloatField(row, ORM_PointVoltageField(i, block), 0.8f * std::sin(theta));
    t.setFloatField(row, ORM_PointCurrentField(i, block), 0.00008f * std::cos(theta + 0.3f));
  }
}

// A plan of `records` records, each with both signatures, as the station
// leaves it after a capture and a test.
ORM_PlanTable FullPlan(int records) {
  ORM_PlanTable t(records + 1, 577);
  t.setField(1, kOrmHeaderPicture, "testplans\\images\\board.png");
  for (int r = 2; r <= records + 1; ++r) {
    t.setField(r, kOrmFieldDescription, "IC" + std::to_string(r / 16) + ", Pin " + std::to_string(r % 16));
    t.setField(r, kOrmFieldStatus, r % 7 == 0 ? "Bad" : "Good");
    t.setField(r, kOrmFieldComponent, "IC" + std::to_string(r / 16));
    t.setIntegerField(r, kOrmFieldPin, r % 16);
    t.setIntegerField(r, kOrmFieldTestX, 100 + r);
    t.setIntegerField(r, kOrmFieldTestY, 200 + r);
    t.setFloatField(r, kOrmFieldZoom, 2.5f);
    t.setField(r, kOrmFieldSignature, "Yes");
    StoreSignature(t, r, 0, r);
    StoreSignature(t, r, 1, r + 3);
  }
  return t;
}

// Memory of the table: the heap it holds and the growth of the resident set.
void BM_MemoryOf1000RecordPlan(benchmark::State& state) {
  for (auto _ : state) {
    const int64_t rss0 = ResidentBytes(), heap0 = HeapBytes();
    ORM_PlanTable* t = new ORM_PlanTable(FullPlan(kRecords));
    const int64_t rss1 = ResidentBytes(), heap1 = HeapBytes();
    state.counters["heap_MB"] = static_cast<double>(heap1 - heap0) / 1e6;
    state.counters["rss_MB"] = static_cast<double>(rss1 - rss0) / 1e6;
    state.counters["rss_total_MB"] = static_cast<double>(rss1) / 1e6;
    ORM_WritePlanTable(*t, "bench_plan.qtp");
    std::ifstream f("bench_plan.qtp", std::ios::ate | std::ios::binary);
    state.counters["file_MB"] = static_cast<double>(f.tellg()) / 1e6;
    delete t;
  }
}
BENCHMARK(BM_MemoryOf1000RecordPlan)->Iterations(1)->Unit(benchmark::kMillisecond);

// The largest files the reader accepts: records like the ones above up to
// the size limit; as many one-letter fields as the cell limit allows; and
// the most rows of plain text up to the size limit (the most memory a file
// of that size can take).
enum class Largest { Records, Cells, RowsOfText };
void WriteLargest(const char* name, Largest kind) {
  std::ofstream out(name, std::ios::binary);
  if (kind == Largest::Records) {
    ORM_WritePlanTable(FullPlan(1), "one.qtp");
    std::ifstream in("one.qtp", std::ios::binary);
    std::string header, record;
    std::getline(in, header);
    std::getline(in, record);
    out << header << '\n';
    const int64_t step = static_cast<int64_t>(record.size()) + 1;
    for (int64_t size = 0; size + step < kOrmPlanMaxFileBytes; size += step) out << record << '\n';
  } else if (kind == Largest::Cells) {
    const int perLine = 10000;
    std::string line;
    for (int i = 0; i < perLine; ++i) line += i ? ",a" : "a";
    for (int64_t i = 0; i < kOrmPlanMaxCells / perLine; ++i) out << line << '\n';
  } else {
    const std::string line(static_cast<std::size_t>(kOrmPlanMaxFileBytes / kOrmPlanMaxRows - 2), 'x');
    for (int i = 0; i < kOrmPlanMaxRows; ++i) out << line << '\n';
  }
}

void ReadLargest(benchmark::State& state, Largest kind) {
  const char* name = "largest.qtp";
  WriteLargest(name, kind);
  for (auto _ : state) {
    ORM_TestPlan = ORM_PlanTable();
    malloc_trim(0);
    const int64_t rss0 = ResidentBytes(), heap0 = HeapBytes();
    if (!ORM_ReadTestPlan(name)) state.SkipWithError("refused");
    state.counters["rows"] = ORM_TestPlan.lastRow();
    state.counters["fields"] = ORM_TestPlan.lastField();
    state.counters["heap_MB"] = static_cast<double>(HeapBytes() - heap0) / 1e6;
    state.counters["rss_MB"] = static_cast<double>(ResidentBytes() - rss0) / 1e6;
    state.counters["rss_total_MB"] = static_cast<double>(ResidentBytes()) / 1e6;
    ORM_TestPlan = ORM_PlanTable();
  }
  std::ifstream f(name, std::ios::ate | std::ios::binary);
  state.counters["file_MB"] = static_cast<double>(f.tellg()) / 1e6;
  std::remove(name);
}
void BM_ReadLargestRecordPlan(benchmark::State& state) { ReadLargest(state, Largest::Records); }
void BM_ReadLargestCellPlan(benchmark::State& state) { ReadLargest(state, Largest::Cells); }
void BM_ReadLargestTextPlan(benchmark::State& state) { ReadLargest(state, Largest::RowsOfText); }
BENCHMARK(BM_ReadLargestRecordPlan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLargestCellPlan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLargestTextPlan)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Write1000RecordPlan(benchmark::State& state) {
  ORM_TestPlan = FullPlan(kRecords);
  for (auto _ : state) {
    if (!ORM_WriteTestPlan("bench_plan.qtp")) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_Write1000RecordPlan)->Unit(benchmark::kMillisecond);

void BM_Read1000RecordPlan(benchmark::State& state) {
  ORM_WritePlanTable(FullPlan(kRecords), "bench_plan.qtp");
  for (auto _ : state) {
    if (!ORM_ReadTestPlan("bench_plan.qtp")) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_Read1000RecordPlan)->Unit(benchmark::kMillisecond);

// Storing one signature block into a full record (ORM_StoreSignature's work).
void BM_StoreOneSignature(benchmark::State& state) {
  ORM_PlanTable t = FullPlan(10);
  int seed = 0;
  for (auto _ : state) StoreSignature(t, 5, 1, ++seed);
}
BENCHMARK(BM_StoreOneSignature)->Unit(benchmark::kMicrosecond);

// Reading the 128 golden values of a record, as the comparison does.
void BM_ReadGoldenPoints(benchmark::State& state) {
  const ORM_PlanTable t = FullPlan(10);
  for (auto _ : state) {
    float sum = 0;
    for (int i = 1; i <= 64; ++i) {
      sum += t.floatField(5, ORM_PointVoltageField(i, 0)) + t.floatField(5, ORM_PointCurrentField(i, 0));
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadGoldenPoints)->Unit(benchmark::kMicrosecond);

// The fields a tree fill reads from every record of a 1000-record plan.
void BM_TreeFillReads(benchmark::State& state) {
  const ORM_PlanTable t = FullPlan(kRecords);
  for (auto _ : state) {
    std::size_t n = 0;
    for (int r = 2; r <= t.lastRow(); ++r) {
      for (int f : {kOrmFieldStatus, kOrmFieldComponent, kOrmFieldPin, kOrmFieldUserText, kOrmFieldSignature}) {
        n += t.field(r, f).size();
      }
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_TreeFillReads)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  // Message boxes are answered at once (a refused file would show one).
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove("bench_plan.qtp");
  std::remove("one.qtp");
  return 0;
}
