// Recording of converted readings and the CSV export.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "picoammeter/jot_fixture.h"

namespace {

// Checks how readings become recorded lines and how the recording is exported as CSV. The tests
// put a reading into the meter's globals, have the engine record it, save to a file in the current
// directory and compare the bytes read back. Reading in binary keeps each \r\n visible, and a file
// that cannot be opened reads as an empty string, which fails against the expected header. The
// path and failure tests instead look at the stored file name, the dialog request and the last
// message.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kHeader = "Record, Current(A), Range(A), Unstable, Time(hh:mm:ss)\r\n";

class JotRecording : public jot_test::EngineTest {
protected:
  // The engine takes its reading from globals, so all three must be set before the append call.
  // They stay set afterwards.
  void Append(double amps, int range, const char* stability) {
    JOT_Current = amps;
    JOT_Range = range;
    JOT_StabilityText = stability;
    JOT_RecordAppend();
  }
  std::string Export(const std::string& name = "out.csv") {
    JOT_RecordFileName = name;
    JOT_SaveRecording();
    return ReadFile(name);
  }
};

TEST_F(JotRecording, HeaderAndLinesByteExact) {
  EXPECT_EQ(Export(), kHeader); // nothing recorded: the header alone

  // The third column is the full scale of the range, a decade less per step: range 1 gives 0.002
  // and range 4 gives 0.000002. The fourth column is 1 for "Unstable" alone, so "Off" exports 0
  // just as "Stable" does.
  Append(1.235e-6, 4, "Stable");
  Append(-2.5e-10, 8, "Unstable");
  Append(0.0015, 1, "Off");
  EXPECT_EQ(Export(), kHeader +
                          "0,0.000001235000000000,0.000002000000000000,0,14:03:27\r\n"
                          "1,-0.000000000250000000,0.000000000200000000,1,14:03:27\r\n"
                          "2,0.001500000000000000,0.002000000000000000,0,14:03:27\r\n");
  EXPECT_FALSE(std::filesystem::exists("out.csv.tmp"));

  // Recording off: nothing is appended.
  JOT_RecordOn = 0;
  Append(1.0, 1, "Stable");
  EXPECT_EQ(JOT_RecordCount, 3);
}

TEST_F(JotRecording, NumbersDoNotFollowTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The returned pointer may be overwritten by the next setlocale call, so the name is copied
  // before the locale changes.
  const std::string saved = old ? old : "C";
  // Without the German locale installed, setlocale returns null and changes nothing, and the
  // numbers are then checked under "C".
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    std::setlocale(LC_NUMERIC, "C");
  }
  Append(1.235e-6, 4, "Stable");
  const std::string csv = Export();
  // The locale belongs to the whole process, so it is put back as soon as the export is done.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NE(csv.find("0,0.000001235000000000,0.000002000000000000,0,14:03:27"), std::string::npos);
}

TEST_F(JotRecording, WrappedRecordingExportsEverythingOldestFirst) {
  JOT_SetRecordCapacityForTest(4);
  // Six records go into four places: 5 mA and 6 mA displace 1 mA and 2 mA. The count restarts at
  // the wrap and ends at 2, while four records are held. The export starts at 3 mA and numbers its
  // lines from 0 again.
  for (int i = 1; i <= 6; ++i) {
    Append(i * 1e-3, 1, "Stable");
  }
  EXPECT_EQ(JOT_RecordCount, 2); // records since the wrap
  EXPECT_EQ(JOT_RecordWrapped, 1);
  EXPECT_EQ(JOT_RecordsHeld(), 4);
  const std::string csv = Export();
  const std::string expected = kHeader +
                               "0,0.003000000000000000,0.002000000000000000,0,14:03:27\r\n"
                               "1,0.004000000000000000,0.002000000000000000,0,14:03:27\r\n"
                               "2,0.005000000000000000,0.002000000000000000,0,14:03:27\r\n"
                               "3,0.006000000000000000,0.002000000000000000,0,14:03:27\r\n";
  EXPECT_EQ(csv, expected);
  JOT_ClearRecording();
  EXPECT_EQ(Export(), kHeader);
}

TEST_F(JotRecording, SaveAsChoosesThePath) {
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    std::string chosen;
    std::string stored;
  };
  // A leading current directory is stripped, and .csv is added only if the file name itself has no
  // extension: the dot in "v1.2" belongs to a directory and does not count.
  const Case cases[] = {
      {here + "/x", "x.csv"},
      {"/elsewhere/out.txt", "/elsewhere/out.txt"},
      {"/data/v1.2/out", "/data/v1.2/out.csv"},
      // The directory text inside a longer path is not touched.
      {here + "/sub" + here + "/a.csv", "sub" + here + "/a.csv"},
      {"/other" + here + "/a.csv", "/other" + here + "/a.csv"},
  };
  for (const Case& c : cases) {
    filePath = c.chosen;
    JOT_SaveRecordingAs();
    EXPECT_EQ(JOT_RecordFileName, c.stored) << c.chosen;
  }
  const auto d = Dialogs().back();
  EXPECT_EQ(d.kind, plat::DialogSaveFile);
  EXPECT_EQ(d.title, "Save as:");
  EXPECT_EQ(d.defaultFile, "*.csv");
  EXPECT_EQ(d.filter, "CSV (*.csv)|*.csv|All files (*.*)|*.*");

  filePath = ""; // cancelled: the name is emptied and Save says so
  JOT_SaveRecordingAs();
  EXPECT_EQ(JOT_RecordFileName, "");
  JOT_SaveRecording();
  EXPECT_EQ(Messages().back(),
            "No file selected Use File/SaveAs to save data in the first instance.");
}

TEST_F(JotRecording, FailuresAreReported) {
  Append(1e-3, 1, "Stable");
  JOT_RecordFileName = "/nonexistent-dir/x.csv";
  JOT_SaveRecording();
  EXPECT_EQ(Messages().back(), "Cannot create file Cannot create file to save results, check if "
                               "file is already open elsewhere.");

  // A disk that fills up part-way: the older export stays as it was and the
  // failure is reported, not taken for success.
  std::ofstream("old.csv", std::ios::binary) << "older export\r\n";
  JOT_RecordFileName = "old.csv";
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Write);
  JOT_SaveRecording();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  // rfind with position 0 matches only at the start of the message, so the text after this prefix
  // is left open.
  EXPECT_EQ(Messages().back().rfind("Cannot write file", 0), 0u);
  EXPECT_EQ(ReadFile("old.csv"), "older export\r\n");

  // A directory standing where the file should go makes the rename fail.
  std::filesystem::create_directory("taken.csv");
  JOT_RecordFileName = "taken.csv";
  JOT_SaveRecording();
  EXPECT_EQ(Messages().back().rfind("Cannot write file", 0), 0u);
  // No temporary file is left behind by either.
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

} // namespace
