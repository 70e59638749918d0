// The test-plan table and its one accessor.
//
// A row is kept as its fields 1..k, k being its last non-empty field, one
// after the other, each as its length (7 bits a byte, low bits first, the
// top bit saying that another byte follows) and its bytes.  Fields after k
// are empty and take no room; F is the table's, not the row's.
#include "signature_analyser/plans/plans.h"

#include <algorithm>

#include "app/resources/numbers.h"

ORM_PlanTable ORM_TestPlan;
int ORM_CurrentRecord = 1;

namespace {

void appendLength(std::string& out, std::size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// The field starting at `pos`: its text, and the position after it.  A row
// is only ever built by appendLength and its bytes, so it always decodes.
std::size_t decodeField(const std::string& row, std::size_t pos, std::string_view& text) {
  std::size_t n = 0;
  int shift = 0;
  while (true) {
    const auto b = static_cast<unsigned char>(row[pos++]);
    n |= static_cast<std::size_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
    shift += 7;
  }
  text = std::string_view(row).substr(pos, n);
  return pos + n;
}

// Where field `field` (1-based) starts, with `start` the position of its
// length; false when the row stores fewer fields, `stored` then saying how
// many it stores.
bool findField(const std::string& row, int field, std::size_t& start, int& stored) {
  std::size_t pos = 0;
  std::string_view text;
  for (stored = 0; stored + 1 < field; ++stored) {
    if (pos >= row.size()) return false;
    pos = decodeField(row, pos, text);
  }
  start = pos;
  return pos < row.size();
}

// Drops empty fields at the end of a row, so that a row of empty fields
// holds nothing.
void trimEmptyTail(std::string& row) {
  std::size_t pos = 0;
  std::size_t keep = 0;
  std::string_view text;
  while (pos < row.size()) {
    pos = decodeField(row, pos, text);
    if (!text.empty()) keep = pos;
  }
  row.resize(keep);
  if (row.empty()) row.shrink_to_fit();
}

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Revisions of every table of the run (GUI thread, as the tables).
uint64_t g_lastRevision = 0;
uint64_t nextRevision() { return ++g_lastRevision; }

} // namespace

ORM_PlanTable::ORM_PlanTable() : ORM_PlanTable(1, kOrmPlanStartFields) {}

ORM_PlanTable::ORM_PlanTable(int lastRow, int lastField) {
  lastRow = clampInt(lastRow, 1, kOrmPlanMaxRows);
  lastField = clampInt(lastField, 1, static_cast<int>(kOrmPlanMaxCells / lastRow));
  rows_.resize(static_cast<std::size_t>(lastRow) + 1);
  lastField_ = lastField;
  revision_ = nextRevision();
  stamp_ = revision_;
}

std::string ORM_PlanTable::field(int row, int field) const {
  if (row < 1 || row > lastRow() || field < 1 || field > lastField_) return {};
  const std::string& r = rows_[static_cast<std::size_t>(row)];
  std::size_t start = 0;
  int stored = 0;
  if (!findField(r, field, start, stored)) return {};
  std::string_view text;
  decodeField(r, start, text);
  return std::string(text);
}

int64_t ORM_PlanTable::integerField(int row, int f) const { return ORM_LeadingInteger(field(row, f)); }

float ORM_PlanTable::floatField(int row, int f) const { return ORM_FloatValue(field(row, f)); }

bool ORM_PlanTable::setField(int row, int field, std::string_view text) {
  // The width is the file's: only reading a plan changes it.
  if (row < 1 || row > lastRow() || field < 1 || field > lastField_) return false;
  stamp_ = nextRevision();
  std::string& r = rows_[static_cast<std::size_t>(row)];
  std::size_t start = 0;
  int stored = 0;
  if (!findField(r, field, start, stored)) {
    if (text.empty()) return true; // fields past the stored ones are empty already
    // Pad with empty fields up to this one.
    r.append(static_cast<std::size_t>(field - 1 - stored), '\0');
    appendLength(r, text.size());
    r.append(text);
    return true;
  }
  std::string_view old;
  const std::size_t end = decodeField(r, start, old);
  std::string encoded;
  appendLength(encoded, text.size());
  encoded.append(text);
  r.replace(start, end - start, encoded);
  if (text.empty() && start + encoded.size() == r.size()) trimEmptyTail(r);
  return true;
}

bool ORM_PlanTable::setIntegerField(int row, int field, int64_t value) {
  return setField(row, field, FormatInteger(value));
}

bool ORM_PlanTable::setFloatField(int row, int field, float value) {
  return setField(row, field, ORM_FloatText(value));
}

bool ORM_PlanTable::insertRows(int at, int count) {
  const int64_t newRows = static_cast<int64_t>(lastRow()) + count;
  if (at < 1 || at > lastRow() + 1 || count < 1 || newRows > kOrmPlanMaxRows ||
      newRows * lastField_ > kOrmPlanMaxCells) {
    return false;
  }
  rows_.insert(rows_.begin() + at, static_cast<std::size_t>(count), std::string());
  revision_ = nextRevision();
  stamp_ = revision_;
  return true;
}

bool ORM_PlanTable::eraseRows(int first, int count) {
  if (first < 2 || count < 1 || first > lastRow() - count + 1) return false;
  rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
  revision_ = nextRevision();
  stamp_ = revision_;
  return true;
}

std::size_t ORM_PlanTable::nextStoredField(int row, std::size_t pos, std::string_view& text) const {
  text = {};
  if (row < 1 || row > lastRow()) return std::string::npos;
  const std::string& r = rows_[static_cast<std::size_t>(row)];
  if (pos >= r.size()) return std::string::npos;
  return decodeField(r, pos, text);
}

void ORM_PlanTable::RowBuilder::addField(std::string_view text) {
  ++fields_;
  if (text.empty()) {
    ++pendingEmpty_;
    return;
  }
  bytes_.append(static_cast<std::size_t>(pendingEmpty_), '\0');
  pendingEmpty_ = 0;
  appendLength(bytes_, text.size());
  bytes_.append(text);
}

void ORM_PlanTable::RowBuilder::clear() {
  bytes_.clear();
  fields_ = 0;
  pendingEmpty_ = 0;
}

bool ORM_PlanTable::putRow(int row, RowBuilder& builder) {
  if (row < 1 || row > lastRow() || builder.fields_ > lastField_) {
    builder.clear();
    return false;
  }
  // The row takes a buffer of its own size: the builder's grows to the
  // longest line and is reused.
  rows_[static_cast<std::size_t>(row)].assign(builder.bytes_);
  stamp_ = nextRevision();
  builder.clear();
  return true;
}
