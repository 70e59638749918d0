// The command-line options of the simulator programs (drx_sim_main,
// jot_sim_main, huv_sim_main) and of velk_sim_launcher's instruments, read
// one after the other with every value checked whole.  The first bad one is
// reported in one line that names it and says what it takes, for example
//
//   jot_sim_main: --leak needs a current in amperes such as 123.45e-6, not 'abc'
//   jot_sim_main --help lists the options
//
// and the program exits with code 2.  scripts/demo, which starts these
// programs with options a user typed, has the messages speak in its name:
// VELK_SIM_NAME replaces the program's name at the start of the line, and
// VELK_SIM_HELP the command that lists the options ("scripts/demo JOT310
// --help").
//
//   velk_sim::SimOptions o(argc, argv);
//   while (o.next()) {
//     if (o.is("--fast")) fast = true;
//     else if (o.is("--leak")) o.number(leak, "a current in amperes such as 123.45e-6");
//     else o.unknown();
//   }
//   if (o.failed()) return o.report();
//   if (o.checkOnly()) return 0;
//
// With VELK_SIM_CHECK_ONLY=1 in the environment a program only checks its
// options and ends: exit code 0 when they are good, 2 with the complaint
// otherwise.  scripts/demo asks so before it builds, with the programs of
// an earlier build, so that a bad option is named before any build runs.
#pragma once

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace velk_sim {

class SimOptions {
public:
  // `program`: how the program is called (argv[0]: its file name is used);
  // `listOption`: the option that lists the options ("--help").
  SimOptions(std::vector<std::string> args, const std::string& program, const char* listOption = "--help");
  SimOptions(int argc, char** argv);

  // Moves to the next option; false at the end and after an error.
  bool next();
  bool is(const char* name) const { return current_ == name; }
  const std::string& current() const { return current_; }

  // The option's value, the next argument.  Each returns false, and records
  // "--name needs <what>, not '<value>'", when the value is missing or is
  // not what `what` describes: a finite number (from `min` to `max`), a
  // whole number (likewise), any text, or one of `values`.
  bool number(double& out, const char* what, double min = -std::numeric_limits<double>::max(),
              double max = std::numeric_limits<double>::max());
  bool whole(int& out, const char* what, int min, int max);
  bool text(std::string& out, const char* what);
  bool choice(std::string& out, std::initializer_list<const char*> values);

  // The option under the cursor is not one of the program's.
  void unknown();
  // Any other complaint about the options, as a whole line.
  void fail(const std::string& message);

  bool failed() const { return !error_.empty(); }
  // Prints the complaint and where the options are listed on standard
  // error; returns 2, the exit code of a bad option.
  int report() const;
  // The name the program's messages start with.
  const std::string& name() const { return name_; }
  // VELK_SIM_CHECK_ONLY=1: the options are to be checked, nothing started.
  bool checkOnly() const { return checkOnly_; }

private:
  bool value(std::string& out, const std::string& what);

  std::vector<std::string> args_;
  std::size_t at_ = 0;
  std::string current_, error_, name_, help_;
  bool checkOnly_ = false;
};

} // namespace velk_sim
