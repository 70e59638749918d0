// The .qtp file: reading it into a table in two passes (its shape, then its
// texts) and writing a table whole or not at all.
#include "signature_analyser/plans/plans.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/messages/messages.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kChunk = 65536;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openForReading(const std::string& file) { return File(std::fopen(plat::nativePath(file).c_str(), "rb")); }

// Splits the bytes of a plan file into field texts, field ends and line
// ends for a sink: sink.text(c) for a character of a field ("£" already
// turned into ","), sink.comma(), sink.lineEnd().  CR LF, a lone LF and a
// lone CR each end a line; a last line without a line end still ends one.
template <class Sink>
class PlanScanner {
public:
  explicit PlanScanner(Sink& sink) : sink_(sink) {}

  void feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) byte(data[i]);
  }

  void finish() {
    if (pendingC2_) {
      pendingC2_ = false;
      sink_.text('\xC2');
    }
    if (lineOpen_) sink_.lineEnd();
    lineOpen_ = false;
  }

private:
  void byte(char c) {
    if (pendingC2_) {
      pendingC2_ = false;
      if (c == '\xA3') {
        sink_.text(',');
        return;
      }
      sink_.text('\xC2');
    }
    const bool afterCr = afterCr_;
    afterCr_ = false;
    switch (c) {
    case '\n':
      if (afterCr) return; // the second half of CR LF
      [[fallthrough]];
    case '\r':
      afterCr_ = c == '\r';
      lineOpen_ = false;
      sink_.lineEnd();
      return;
    case ',':
      lineOpen_ = true;
      sink_.comma();
      return;
    case '\xC2':
      lineOpen_ = true;
      pendingC2_ = true;
      return;
    default:
      lineOpen_ = true;
      sink_.text(c);
    }
  }

  Sink& sink_;
  bool pendingC2_ = false;
  bool afterCr_ = false;
  bool lineOpen_ = false;
};

// Pass 1: lines and the largest field count of a line.
struct ShapeSink {
  int64_t lines = 0;
  int64_t commas = 0;    // in the current line
  int64_t maxFields = 1; // commas + 1 of the widest line
  void text(char) {}
  void comma() { ++commas; }
  void lineEnd() {
    ++lines;
    maxFields = std::max(maxFields, commas + 1);
    commas = 0;
  }
};

// Pass 2: the texts, row by row.
struct FillSink {
  ORM_PlanTable& table;
  ORM_PlanTable::RowBuilder row;
  std::string field;
  int rowNo = 0;
  bool ok = true; // false when the file changed between the passes
  void text(char c) { field.push_back(c); }
  void comma() {
    row.addField(field);
    field.clear();
  }
  void lineEnd() {
    comma();
    ok = ok && table.putRow(++rowNo, row);
    row.clear();
  }
};

// Feeds the whole file to a scanner; false on a read error or when the
// file passes the size limit.
template <class Sink>
bool scanFile(std::FILE* f, PlanScanner<Sink>& scanner) {
  std::unique_ptr<char[]> buf(new char[kChunk]);
  int64_t total = 0;
  std::size_t got = 0;
  while ((got = std::fread(buf.get(), 1, kChunk, f)) > 0) {
    total += static_cast<int64_t>(got);
    if (total > kOrmPlanMaxFileBytes) return false;
    scanner.feed(buf.get(), got);
  }
  if (std::ferror(f) != 0) return false;
  scanner.finish();
  return true;
}

bool readPlan(const std::string& file) {
  File f = openForReading(file);
  if (!f) return false;
  ShapeSink shape;
  PlanScanner<ShapeSink> shapeScanner(shape);
  if (!scanFile(f.get(), shapeScanner)) return false;
  const int64_t rows = std::max<int64_t>(shape.lines, 1);
  if (rows > kOrmPlanMaxRows || rows * shape.maxFields > kOrmPlanMaxCells) return false;
  ORM_PlanTable table(static_cast<int>(rows), static_cast<int>(shape.maxFields));
  std::rewind(f.get());
  FillSink fill{table, {}, {}, 0, true};
  PlanScanner<FillSink> fillScanner(fill);
  if (!scanFile(f.get(), fillScanner)) return false;
  if (!fill.ok || fill.rowNo != shape.lines) return false; // changed while it was read
  ORM_TestPlan = std::move(table);
  return true;
}

// Collects the file's bytes and hands them to the file in pieces.
class PlanWriter {
public:
  explicit PlanWriter(const std::string& file) : out_(file) { buf_.reserve(kChunk + 256); }

  void fieldText(std::string_view text) {
    for (char c : text) {
      if (c == ',') {
        buf_ += "\xC2\xA3"; // "£"
      } else if (c == '\r' || c == '\n') {
        buf_ += ' '; // a line end inside a field would split the row
      } else {
        buf_ += c;
      }
      if (buf_.size() >= kChunk) flush();
    }
  }
  void commas(std::size_t n) {
    while (n > 0) {
      const std::size_t part = std::min(n, kChunk);
      buf_.append(part, ',');
      n -= part;
      if (buf_.size() >= kChunk) flush();
    }
  }
  void lineEnd() {
    buf_ += "\r\n";
    if (buf_.size() >= kChunk) flush();
  }
  bool commit() {
    flush();
    return out_.commit();
  }

private:
  void flush() {
    out_.write(buf_);
    buf_.clear();
  }
  plat::AtomicFile out_;
  std::string buf_;
};

} // namespace

bool ORM_ReadTestPlan(const std::string& file) {
  // The numbered message is the one log line of a failed read.
  if (readPlan(file)) return true;
  ShowMessage("Error #0065 Cannot open .qtp file");
  return false;
}

bool ORM_WritePlanTable(const ORM_PlanTable& table, const std::string& file) {
  PlanWriter out(file);
  const int fields = table.lastField();
  for (int r = 1; r <= table.lastRow(); ++r) {
    std::string_view text;
    std::size_t pos = 0;
    int written = 0;
    while ((pos = table.nextStoredField(r, pos, text)) != std::string::npos) {
      if (written > 0) out.commas(1);
      out.fieldText(text);
      ++written;
    }
    // The empty fields after the last stored one.
    out.commas(static_cast<std::size_t>(fields - std::max(written, 1)));
    out.lineEnd();
  }
  if (out.commit()) return true;
  ShowMessage("Error #0064 File cannot be created");
  return false;
}

bool ORM_WriteTestPlan(const std::string& file) { return ORM_WritePlanTable(ORM_TestPlan, file); }

bool ORM_PlanFileReadable(const std::string& file) {
  File f = openForReading(file);
  if (!f) return false;
  char c = 0;
  std::fread(&c, 1, 1, f.get());
  return std::ferror(f.get()) == 0;
}
