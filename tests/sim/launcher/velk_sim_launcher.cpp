// Runs the real program (the velk_main library's entry, as the velk
// executable does) against a simulated instrument, for demonstrations
// (scripts/demo), manual runs and screenshots, e.g. under Xvfb:
//
//   velk_sim_launcher --list
//   velk_sim_launcher [--instrument NAME] [--model MODEL] [--connect]
//                     [--report] [--seconds S] [--until-readings] [--auto]
//                     [--store] [instrument options]
//
// The program works in the current directory, as velk does: start it in a
// directory seeded from data/ (cp -rn data/. DIR).  --model sets the
// ActiveInstrument the program starts as (the instrument's own model when
// not given; settings.txt's when neither names one).  A simulated FTDI
// device (--instrument) replaces the FTDI driver for the whole run;
// COM-port instruments are reached as ever through VELK_COM<n>, with no
// --instrument.  Instruments and their options are listed by --list.
//
//   --connect    opens the link once the window is up, as a click on the
//                link indicator does
//   --report     prints a line on the terminal whenever what the running
//                family shows changes (its link, calibration stage and
//                readings as the window shows them, also while a
//                calibration window holds the loop, and the message box
//                that is open, by its number and first words, while it
//                waits for an answer): a new stage at once,
//                however short, other changes at most one a second; and
//                the same line again, with the counters that move on their
//                own (frames, records), after five seconds without a change
//   --seconds S  ends the program S seconds after it started (S above 0),
//                with the last report, also while a message box waits for
//                an answer (it says so and names the box); exit code 0 only
//                when readings are coming then (calibrated ones where the
//                family calibrates; with --store once the link has opened
//                again after the store; with --auto when Auto Test gave
//                the expected verdicts); the last line says whether they
//                came: "demo: readings arrived", "demo: no calibrated
//                readings arrived" where frames came but the calibration
//                that makes readings of them did not, otherwise "demo: no
//                readings arrived"
//   --until-readings  ends as soon as readings have come for two seconds
//                (with --auto: at the verdicts)
//   --auto       signature analyser: runs Auto Capture on the good board,
//                then Auto Test on the board under test, and reports the
//                verdicts; the window stays open on them unless --seconds
//                or --until-readings ends the run there
//   --store      picoammeter and curve tracer: once calibrated readings
//                have come, opens Utilities -> Calibrate -> Calibrate
//                DAC/ADC and presses STORE (UPLOAD), says how long its tick
//                took, closes the window (which closes the link) and
//                connects again; --until-readings then ends the run once
//                calibrated readings come again (demo_store.h)
// A bad option gets one line naming it and what it takes (sim/sim_options.h)
// and exit code 2; with VELK_SIM_CHECK_ONLY=1 the options are only checked
// (exit code 0 when they are good), and nothing starts.
// With --instrument orm and --probe walk (its default) the demonstration
// operator moves the probe over the demonstration board (orm_demo_walk.h).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "app/settings/settings.h"
#include "demo_report.h"
#include "demo_store.h"
#include "link/link.h"
#include "main/main.h"
#include "orm_demo_walk.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "sim/ftdi_sim.h"
#include "sim_instruments.h"

namespace {

// --help: the usage on standard output, exit code 0.
int Usage(const char* self) {
  std::printf("usage: %s [--instrument NAME] [--model MODEL] [--connect] [--report] [--seconds S] "
              "[--until-readings] [--auto] [--store] [instrument options]\n       %s --list   (the instruments "
              "and their options)\n",
              self, self);
  return 0;
}

void List() {
  for (const SimInstrument& s : SimInstruments()) {
    std::printf("%-12s %-8s %s\n", s.name, s.model != nullptr ? s.model : "-", s.summary);
    if (s.options[0] != '\0') {
      std::printf("%-21s options: %s\n", "", s.options);
    }
  }
}

struct Run {
  std::string model;
  bool connect = false, report = false, autoRun = false, walk = false, untilReadings = false, store = false;
  bool autoReported = false;
  double seconds = 0;
  int64_t startMs = 0, lastReportMs = 0, readingsSinceMs = 0;
  std::string lastLine, lastStage;
  bool connected = false;
  // A pass of the main loop has run since the demonstration last opened the
  // link: the window shows the family and its link as they are.  Between
  // the connect (after a pass) and the next pass it still shows them closed.
  bool shown = false;
};
Run g_run;

// The report line with its counters, as the five-second repeat and the last
// line show it.
std::string WithCounters(const DemoReport& report) {
  return report.counters.empty() ? report.line : report.line + " (" + report.counters + ")";
}

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Auto Test's verdicts, and whether they are the expected ones.
void PrintVerdicts(const std::string& summary, bool expected) {
  Print(summary);
  Print(expected ? "demo: the verdicts expected" : "demo: not the verdicts expected");
}

// 45, 2.5: as the user gave it.
std::string SecondsText(double seconds) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, seconds);
  return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

[[noreturn]] void Finish(int code) {
  std::fflush(stdout);
  std::_Exit(code); // communication threads end with the process
}

// The report line: a new stage at once, another change at most one a second,
// the line again with its counters after five seconds without a change.
void ReportLine(int64_t now) {
  Run& r = g_run;
  const DemoReport report = DemoReportNow(r.model);
  const bool stageChanged = report.stage != r.lastStage;
  const bool changed = report.line != r.lastLine;
  if (stageChanged || (changed && now - r.lastReportMs >= 1000) || now - r.lastReportMs >= 5000) {
    r.lastStage = report.stage;
    r.lastLine = report.line;
    r.lastReportMs = now;
    Print(changed || stageChanged ? report.line : WithCounters(report));
  }
}

// How often the line, its repeat and the time limit are looked at, at
// least, whatever loop holds the program: one that hands it no event, such
// as a message box's own, included.
constexpr int kFollowEveryMs = 200;

// Whenever the program takes its next event, in whichever loop (GUI thread):
// the main loop's, a calibration window's, a wait inside a pass; and every
// kFollowEveryMs in any other (a message box's, a file dialog's).  Only
// looks and clicks: what opens or closes a link waits for the main loop.
void Follow() {
  Run& r = g_run;
  const int64_t now = plat::msNow();
  if (r.startMs == 0) {
    r.startMs = now;
  }
  if (r.seconds > 0 && now - r.startMs >= static_cast<int64_t>(r.seconds * 1000)) {
    const DemoReport report = DemoReportNow(r.model);
    Print(WithCounters(report));
    if (const std::string box = DemoOpenBox(); !box.empty()) {
      // Nobody answered it: the run ends all the same, and says with what.
      Print("demo: " + SecondsText(r.seconds) + " s are up with a box open, unanswered: " + box);
    }
    if (r.autoRun) {
      Print("demo: Auto Test did not end in time");
      Finish(1);
    }
    if (r.store && !DemoStore_Reconnected()) {
      Print("demo: the store did not end in time");
      Finish(1);
    }
    Print(report.readings             ? "demo: readings arrived"
          : report.uncalibratedFrames ? "demo: no calibrated readings arrived"
                                      : "demo: no readings arrived");
    Finish(report.readings ? 0 : 1);
  }
  if (r.report && r.shown) {
    ReportLine(now);
  }
  if (r.store) {
    DemoStore_Watch(now);
  }
}

// What follows a pass of the main loop (see AfterPass).
void AfterPassSteps() {
  Run& r = g_run;
  const int64_t now = plat::msNow();
  if (r.connect && !r.connected) {
    r.connected = true;
    DemoConnect(r.model);
  }
  if (r.walk) {
    OrmDemoWalk_Pass();
  }
  const bool ends = r.seconds > 0 || r.untilReadings;
  std::string summary;
  bool expected = false;
  if (r.autoRun && !r.autoReported && OrmDemoWalk_AutoRunPass(summary, expected)) {
    r.autoReported = true;
    const DemoReport report = DemoReportNow(r.model);
    Print(report.line);
    r.lastLine = report.line;
    r.lastStage = report.stage;
    r.lastReportMs = now;
    PrintVerdicts(summary, expected);
    if (ends) {
      Finish(expected ? 0 : 1);
    }
    Print("demo: the window shows the verdicts until you close it");
  }
  if (r.autoRun) {
    return;
  }
  // Readings that have kept coming for two seconds.
  const DemoReport report = DemoReportNow(r.model);
  if (!report.readings) {
    r.readingsSinceMs = 0;
  } else if (r.readingsSinceMs == 0) {
    r.readingsSinceMs = now;
  }
  const bool steady = r.readingsSinceMs != 0 && now - r.readingsSinceMs >= 2000;
  if (r.store) {
    DemoStore_AfterPass(steady);
  }
  if (r.untilReadings && steady && (!r.store || DemoStore_Reconnected())) {
    Print(WithCounters(report));
    Print("demo: readings arrived");
    Finish(0);
  }
}

// After every pass of the main loop (GUI thread).  A link the steps open
// (the first connect, the store's reconnect) shows from the next pass on:
// until then the report waits, rather than print the link open beside the
// status of a closed one.
void AfterPass() {
  g_run.shown = true;
  const int linkBefore = LinkRunning.load();
  AfterPassSteps();
  if (LinkRunning.load() != linkBefore) {
    g_run.shown = false;
  }
}

// "silent, wel310 or orm".
std::string InstrumentNames() {
  const auto all = SimInstruments();
  std::string names;
  for (std::size_t k = 0; k < all.size(); ++k) {
    names += k == 0 ? "" : k + 1 == all.size() ? " or " : ", ";
    names += all[k].name;
  }
  return names;
}

} // namespace

int main(int argc, char** argv) {
  std::string name;
  std::vector<std::string> rest; // the instrument's options
  velk_sim::SimOptions o(std::vector<std::string>(argv + 1, argv + argc), argv[0], "--list");
  while (o.next()) {
    if (o.is("--list")) {
      List();
      return 0;
    } else if (o.is("--help") || o.is("-h")) {
      return Usage(argv[0]);
    } else if (o.is("--instrument")) {
      if (o.text(name, "an instrument name") && FindSimInstrument(name) == nullptr) {
        o.fail("--instrument needs " + InstrumentNames() + ", not '" + name + "'");
      }
    } else if (o.is("--model")) {
      o.text(g_run.model, "a model such as ORM310");
    } else if (o.is("--seconds")) {
      // 0 would be no end at all: a run that wants none leaves --seconds out.
      o.number(g_run.seconds, "a positive number of seconds such as 30", std::numeric_limits<double>::min());
    } else if (o.is("--connect")) {
      g_run.connect = true;
    } else if (o.is("--until-readings")) {
      g_run.untilReadings = true;
    } else if (o.is("--report")) {
      g_run.report = true;
    } else if (o.is("--auto")) {
      g_run.autoRun = g_run.connect = true;
    } else if (o.is("--store")) {
      g_run.store = g_run.connect = true;
    } else {
      rest.push_back(o.current());
    }
  }
  if (o.failed()) {
    return o.report();
  }
  velk_sim::SimOptions options(rest, argv[0], "--list");
  if (!name.empty()) {
    const SimInstrument* instrument = FindSimInstrument(name);
    if (!options.checkOnly()) {
      velk_sim::ftdisim::install();
    }
    if (!instrument->start(options)) {
      return options.report();
    }
    if (g_run.model.empty() && instrument->model != nullptr) {
      g_run.model = instrument->model;
    }
  } else if (options.next()) {
    options.unknown(); // the COM-port instruments take their options in their own simulators
    return options.report();
  }
  bool walkProbe = name == "orm";
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
    if (rest[i] == "--probe" && rest[i + 1] != "walk") {
      walkProbe = false;
    }
  }
  g_run.walk = walkProbe;
  if (g_run.autoRun && !g_run.walk) {
    o.fail(name == "orm" ? "--auto needs the walking probe (--probe walk)" : "--auto needs --instrument orm");
    return o.report();
  }
  if (o.checkOnly()) {
    // Nothing is started, nor settings.txt read: the model is --model's.
  } else if (!g_run.model.empty()) {
    // A first start has no settings.txt yet: reading the key writes it.
    Settings_ReadString("settings.txt", "ActiveInstrument", g_run.model);
    Settings_Write("settings.txt", "ActiveInstrument", g_run.model);
  } else {
    g_run.model = Settings_ReadString("settings.txt", "ActiveInstrument", "ORM310");
  }
  if (g_run.store && !g_run.model.empty() && DemoStoreWindowOf(g_run.model) == nullptr) {
    o.fail("--store is for the picoammeter and the curve tracer (JOT310, DRX725)");
    return o.report();
  }
  if (o.checkOnly()) {
    return 0;
  }
  if (g_run.store) {
    DemoStore_Start(g_run.model, Print);
  }
  SetPassHookForTest(AfterPass);
  plat::testing::setEventWatcher(Follow, kFollowEveryMs);
  char* programArgs[] = {argv[0], nullptr};
  RunProcessAndExit(1, programArgs);
}
