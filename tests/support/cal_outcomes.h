// Every way the calibration mirror rule can end a connection, as a table of
// cases any family with a key=value calibration file in the EEPROM (the
// signature and power analysers) runs through its own connect: what is on
// disk, what the instrument holds, what fails; then the one message shown
// and whether the calibration in force is the local file's, the
// instrument's, or none (the family's uncalibrated state).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/cal_mirror.h"
#include "platform/files.h"
#include "sim/ftdi_sim.h"
#include "support/cal_marker_file.h"
#include "support/files.h"

namespace cal_outcomes {

// Marker: a store of the local calibration into the instrument was cut
// short (the file was written before it, as every store does).
// LegacyMarker: an earlier version's marker, which names no instrument and
// keeps no bytes.  CompletedStore: the store of the instrument's
// calibration was never verified, but the instrument holds it whole.
enum class Condition { Plain, Marker, LegacyMarker, CompletedStore, BackupFails, FileFails, EveryWriteFails, ReadFails };
enum class InForce { Uncalibrated, Local, Instrument };

const std::string kNone;                  // no file
const std::string kFolder = "<folder>";   // a folder where the file should be: it cannot be read as a file
const std::string kBlank = "<erased>";    // every word of the user area 0xFFFF

struct Case {
  std::string what;
  std::string local;      // the file before: text, kNone or kFolder
  std::string instrument; // the user area: text or kBlank
  Condition condition;
  std::string said;    // the one message: all of it, or its start when saidEnd is given ("": none)
  std::string saidEnd; // how it ends, where its middle (the reason a file cannot be read) varies
  InForce inForce;
  std::string fileAfter, bakAfter; // text, kNone or kFolder
  std::string stored;              // Marker: the bytes the store cut short was given
};

// The cases for a family's calibration file, the running model and two
// valid, differing calibrations: `local` on disk, `instrument`'s in the
// instrument.
inline std::vector<Case> Cases(const std::string& file, const std::string& model, const std::string& L,
                               const std::string& I) {
  using C = Condition;
  const std::string noCal = "readings are not calibrated.";
  const std::string again = " Store the calibration again from the calibration window.";
  const std::string unreadable = "Error #0068 " + file + " cannot be read (";
  const std::string notWritten = "Error #0074 " + file + " could not be written with the calibration from " + model;
  return {
      {"Same", L, L, C::Plain, "", "", InForce::Local, L, kNone, ""},
      {"Created", kNone, I, C::Plain, "", "", InForce::Instrument, I, kNone, ""},
      {"Replaced", L, I, C::Plain,
       "Info #0075 " + model + "'s calibration differs from " + file + ": " + file +
           " now holds the instrument's calibration, and the previous file is kept as " + file + ".bak.",
       "", InForce::Instrument, I, L, ""},
      {"KeptLocal", L, kBlank, C::Plain, "Warning #0071 " + model + " holds no calibration: " + file +
                                             " was kept and is used.",
       "", InForce::Local, L, kNone, ""},
      {"NoCalibration", kNone, kBlank, C::Plain,
       "Warning #0071 " + model + " holds no calibration and there is no " + file + ": " + noCal, "", InForce::Uncalibrated,
       kNone, kNone, ""},
      {"a store cut short: the calibration being stored stays", L, I, C::Marker,
       "Warning #0070 " + model + ": the calibration store begun ",
       " did not complete: " + file + " holds the calibration being stored and is loaded." + again, InForce::Local, L, kNone, L},
      {"a store completed: the copy holds what was stored, quietly taken", L, I, C::CompletedStore, "", "",
       InForce::Instrument, I, L, ""},
      {"a store cut short, the file gone since: the calibration being stored goes on file", kNone, I, C::Marker,
       "Warning #0070 " + model + ": the calibration store begun ",
       " did not complete: " + file + " holds the calibration being stored and is loaded." + again, InForce::Local, L, kNone, L},
      {"NoCalibration after an earlier version's partial store", kNone, I, C::LegacyMarker,
       "Warning #0069 " + model + ": a calibration store did not complete and there is no " + file + ": " + noCal + again,
       "", InForce::Uncalibrated, kNone, kNone, ""},
      {"LocalUnreadable, the copy used unsaved", kFolder, I, C::Plain, unreadable,
       "): it is left as it is, and the calibration in " + model + " is used without being saved.",
       InForce::Instrument, kFolder, kNone, ""},
      {"LocalUnreadable, a blank copy", kFolder, kBlank, C::Plain, unreadable,
       "): it is left as it is, and the calibration in " + model + " is not copied into it: " + noCal,
       InForce::Uncalibrated, kFolder, kNone, ""},
      {"LocalUnreadable, a copy a partial store may have mixed", kFolder, I, C::Marker, unreadable,
       "the calibration in " + model + " is not copied into it: " + noCal, InForce::Uncalibrated, kFolder, kNone, L},
      {"WriteFailed: the backup; the instrument's calibration used unsaved", L, I, C::BackupFails,
       "Error #0073 " + model + "'s calibration differs from " + file + ", but " + file +
           ".bak could not be written: " + file + " was left as it is, and the calibration in " + model +
           " is used without being saved.",
       "", InForce::Instrument, L, kNone, ""},
      {"WriteFailed: the file; the instrument's calibration used unsaved", L, I, C::FileFails,
       notWritten + ": the file was left as it is, and the calibration is used without being saved.", "",
       InForce::Instrument, L, kNone, ""},
      {"WriteFailed: no file, the copy used unsaved", kNone, I, C::EveryWriteFails,
       notWritten + ": the calibration is used without being saved.", "", InForce::Instrument, kNone, kNone, ""},
      {"CopyFailed", L, I, C::ReadFails,
       "Error #0076 EEPROM read failed at word 500, '" + file + "' left unchanged and used.", "", InForce::Local, L,
       kNone, ""},
      {"CopyFailed: no file", kNone, I, C::ReadFails,
       "Error #0076 EEPROM read failed at word 500, '" + file + "' left unchanged: " + noCal, "",
       InForce::Uncalibrated, kNone, kNone, ""},
  };
}

// What the family's test gives the run.
struct Family {
  std::function<void(const std::string& userArea)> setInstrument; // a text, or kBlank
  // A store into the instrument on the link that never verified, given
  // `stored` (CalMirror_StoreStarting with the link open).
  std::function<void(const std::string& stored)> leaveMarker;
  std::function<void()> setBefore;          // the coefficients to a value no calibration gives
  std::function<void()> connect;            // the family's connect, messages forgotten before it
  std::function<std::vector<std::string>()> messages;
  std::function<void(InForce)> expectInForce;
  std::function<void()> disconnect;
};

inline std::string FileState(const std::string& name) {
  if (std::filesystem::is_directory(name)) return kFolder;
  return std::filesystem::exists(name) ? velk_test::readFile(name) : kNone;
}

inline void Run(const std::string& file, const std::vector<Case>& cases, const Family& f) {
  namespace fs = std::filesystem;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : {file, file + ".bak", CalMirror_MarkerName(file)}) fs::remove_all(name);
    if (c.local == kFolder) {
      fs::create_directory(file);
    } else if (c.local != kNone) {
      velk_test::writeFile(file, c.local);
    }
    f.setInstrument(c.instrument);
    if (c.condition == Condition::Marker) f.leaveMarker(c.stored);
    if (c.condition == Condition::LegacyMarker) velk_test::writeLegacyCalMarker(file);
    if (c.condition == Condition::CompletedStore) f.leaveMarker(c.instrument);
    if (c.condition == Condition::BackupFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, file + ".bak");
    if (c.condition == Condition::FileFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, file);
    if (c.condition == Condition::EveryWriteFails) plat::setFileWriteFaultForTest(plat::FileWriteFault::Write);
    if (c.condition == Condition::ReadFails) velk_sim::ftdisim::failEepromReadAt(500);
    CalMirror_ForgetRun(); // each row is a run of its own
    f.setBefore();
    f.connect();
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    velk_sim::ftdisim::failEepromReadAt(-1);

    const std::vector<std::string> said = f.messages();
    if (c.said.empty()) {
      EXPECT_TRUE(said.empty()) << said[0];
    } else if (said.size() != 1u) {
      ADD_FAILURE() << said.size() << " messages";
    } else if (c.saidEnd.empty()) {
      EXPECT_EQ(said[0], c.said);
    } else {
      EXPECT_EQ(said[0].rfind(c.said, 0), 0u) << said[0];
      EXPECT_TRUE(said[0].size() >= c.saidEnd.size() &&
                  said[0].compare(said[0].size() - c.saidEnd.size(), c.saidEnd.size(), c.saidEnd) == 0)
          << said[0];
    }
    f.expectInForce(c.inForce);
    if (c.condition == Condition::CompletedStore) {
      EXPECT_FALSE(fs::exists(CalMirror_MarkerName(file))) << "the store is settled";
    }
    EXPECT_EQ(FileState(file), c.fileAfter);
    EXPECT_EQ(FileState(file + ".bak"), c.bakAfter);
    f.disconnect();
  }
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
}

} // namespace cal_outcomes
