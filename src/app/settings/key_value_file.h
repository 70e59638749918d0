// One key=value file as the settings store works on it: read once, searched
// for any number of keys, lines appended, then written once.  GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KeyValueFile {
  std::string path;
  bool exists = false;   // the path names something
  bool readable = false; // its lines are known (a missing file has none)
  std::string whyUnreadable; // when it exists but could not be read
  std::string bytes;     // as read
  std::vector<std::string> lines;
  std::vector<std::size_t> equals; // where each line's first "=" stands (npos: none)
  std::string appended;            // lines to add, each ended by CR LF
};

KeyValueFile ReadKeyValueFile(const std::string& path);
// The same for text in memory (a calibration copied out of an instrument
// before it is judged); path empty, exists and readable.
KeyValueFile KeyValueText(std::string bytes);

// Where `key` stands in `line`: the text before the line's first "=" must
// end with the key, in any case of letters (so "MyKey=" holds "Key" but a
// value never does).  The position of the key, or npos.
std::size_t KeyPosition(const std::string& line, const std::string& key);

// The last line holding `key` (-1 when none) and its value: the line with
// the key and its "=" taken out ("note gain=3" gives "note 3" for "Gain").
int64_t FindKeyValue(const KeyValueFile& file, const std::string& key, std::string& value);

// Queues "key=value" (line ends taken out of both) as a new last line; later
// searches of this file see it.
void AppendKeyValue(KeyValueFile& file, const std::string& key, const std::string& value);

// Writes the queued lines, in one write through WriteFileAtomic: the old
// bytes stay as they were and a last line without a line end gets one.
// Nothing to do gives true.  False when they could not be written (the file
// is then as before), also when the file exists but could not be read.
bool WriteAppendedLines(KeyValueFile& file);

// After each write of `file` by the store: a failure shows the store's
// "Error #0009" message (logged, with its box); for settings.txt only the
// first failure of a run of them shows it (once per start on a full disk).
void ReportKeyValueWrite(const std::string& file, bool ok);
// After the store appended to `file` (WriteAppendedLines gave `ok`): a file
// that exists but cannot be read shows "Error #0079" naming it and the
// cause (once a start for settings.txt, as above) instead of the rename
// message; anything else as ReportKeyValueWrite.
void ReportKeyValueAppend(const KeyValueFile& file, bool ok);

// Takes CR and LF out: a key or value never adds lines to the file.
std::string WithoutLineEnds(const std::string& text);
