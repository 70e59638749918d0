// Runs the real program (the velk_main library's entry, as the velk
// executable does) against a simulated instrument, for demonstrations
// (scripts/demo), manual runs and screenshots, e.g. under Xvfb:
//
//   velk_sim_launcher --list
//   velk_sim_launcher [--instrument NAME] [--model MODEL] [--connect]
//                     [--report] [--seconds S] [--auto] [instrument options]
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
//                family shows changes (at most one a second), and the same
//                line again after five seconds without a change: its
//                readings, link and calibration
//   --seconds S  ends the program after S seconds with the last report;
//                exit code 0 only when readings arrived (with --auto: when
//                Auto Test gave the expected verdicts)
//   --until-readings  with --seconds: ends as soon as readings have come
//                for two seconds
//   --auto       signature analyser: runs Auto Capture on the good board,
//                then Auto Test on the board under test, and reports the
//                verdicts
// With --instrument orm and --probe walk (its default) the demonstration
// operator moves the probe over the demonstration board (orm_demo_walk.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings/settings.h"
#include "demo_report.h"
#include "main/main.h"
#include "orm_demo_walk.h"
#include "platform/clock.h"
#include "sim/ftdi_sim.h"
#include "sim_instruments.h"

namespace {

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--instrument NAME] [--model MODEL] [--connect] [--report] [--seconds S] [--auto] "
               "[instrument options]\n       %s --list\n",
               self, self);
  return 2;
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
  bool connect = false, report = false, autoRun = false, walk = false, untilReadings = false;
  double seconds = 0;
  int64_t startMs = 0, lastReportMs = 0, readingsSinceMs = 0;
  std::string lastLine;
  bool connected = false;
};
Run g_run;

void Finish(const DemoReport& report, const std::string& summary, bool ok) {
  std::printf("%s\n", report.line.c_str());
  if (!summary.empty()) {
    std::printf("%s\n", summary.c_str());
  }
  if (summary.empty()) {
    std::printf("%s\n", ok ? "demo: readings arrived" : "demo: no readings arrived");
  } else {
    std::printf("%s\n", ok ? "demo: the verdicts expected" : "demo: not the verdicts expected");
  }
  std::fflush(stdout);
  std::_Exit(ok ? 0 : 1); // communication threads end with the process
}

// After every pass of the main loop (GUI thread).
void AfterPass() {
  Run& r = g_run;
  const int64_t now = plat::msNow();
  if (r.startMs == 0) {
    r.startMs = now;
  }
  if (r.connect && !r.connected) {
    r.connected = true;
    DemoConnect(r.model);
  }
  if (r.walk) {
    OrmDemoWalk_Pass();
  }
  std::string summary;
  bool expected = false;
  const bool autoDone = r.autoRun && OrmDemoWalk_AutoRunPass(summary, expected);
  const bool timeUp = r.seconds > 0 && now - r.startMs >= static_cast<int64_t>(r.seconds * 1000);
  bool enough = false;
  if (r.untilReadings && !r.autoRun) {
    if (!DemoReportNow(r.model).readings) {
      r.readingsSinceMs = 0;
    } else if (r.readingsSinceMs == 0) {
      r.readingsSinceMs = now;
    }
    enough = r.readingsSinceMs != 0 && now - r.readingsSinceMs >= 2000;
  }
  if (autoDone || timeUp || enough) {
    const DemoReport report = DemoReportNow(r.model);
    Finish(report, summary, r.autoRun ? autoDone && expected : report.readings);
  }
  if (r.report && now - r.lastReportMs >= 1000) {
    const DemoReport report = DemoReportNow(r.model);
    if (report.line != r.lastLine || now - r.lastReportMs >= 5000) {
      r.lastLine = report.line;
      r.lastReportMs = now;
      std::printf("%s\n", report.line.c_str());
      std::fflush(stdout);
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  std::string name;
  std::vector<std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--list") {
      List();
      return 0;
    } else if (a == "--instrument" && hasValue) {
      name = argv[++i];
    } else if (a == "--model" && hasValue) {
      g_run.model = argv[++i];
    } else if (a == "--seconds" && hasValue) {
      g_run.seconds = std::atof(argv[++i]);
    } else if (a == "--connect") {
      g_run.connect = true;
    } else if (a == "--until-readings") {
      g_run.untilReadings = true;
    } else if (a == "--report") {
      g_run.report = true;
    } else if (a == "--auto") {
      g_run.autoRun = g_run.connect = true;
    } else if (a == "--help" || a == "-h") {
      return Usage(argv[0]);
    } else {
      options.push_back(a);
    }
  }
  const SimInstrument* instrument = nullptr;
  if (!name.empty()) {
    instrument = FindSimInstrument(name);
    if (instrument == nullptr) {
      std::fprintf(stderr, "no simulated instrument '%s'; these are:\n", name.c_str());
      List();
      return Usage(argv[0]);
    }
    velk_sim::ftdisim::install();
    if (!instrument->start(options)) {
      return Usage(argv[0]);
    }
    if (g_run.model.empty() && instrument->model != nullptr) {
      g_run.model = instrument->model;
    }
  } else if (!options.empty()) {
    std::fprintf(stderr, "option not understood: %s\n", options.front().c_str());
    return Usage(argv[0]);
  }
  if (!g_run.model.empty()) {
    // A first start has no settings.txt yet: reading the key writes it.
    Settings_ReadString("settings.txt", "ActiveInstrument", g_run.model);
    Settings_Write("settings.txt", "ActiveInstrument", g_run.model);
  } else {
    g_run.model = Settings_ReadString("settings.txt", "ActiveInstrument", "ORM310");
  }
  bool walkProbe = name == "orm";
  for (std::size_t i = 0; i + 1 < options.size(); ++i) {
    if (options[i] == "--probe" && options[i + 1] != "walk") {
      walkProbe = false;
    }
  }
  g_run.walk = walkProbe;
  if (g_run.autoRun && !g_run.walk) {
    std::fprintf(stderr, "--auto needs --instrument orm with the walking probe\n");
    return 2;
  }
  SetPassHookForTest(AfterPass);
  char* programArgs[] = {argv[0], nullptr};
  RunProcessAndExit(1, programArgs);
}
