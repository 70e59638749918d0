// Command-line options of the simulator programs (see sim_options.h).
#include "sim_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velk_sim {

namespace {

// Walks a program's arguments with one cursor, at_, which next() moves onto an option and value()
// moves past its value. The checked readers convert the value as a whole and write the caller's
// variable only on success. The first complaint stays in error_, which ends the next() loop, and
// report() prints it. The environment can replace the program name and help command used in that
// message.
std::string FromEnvironment(const char* variable, const std::string& otherwise) {
  const char* v = std::getenv(variable);
  return v != nullptr && *v != '\0' ? std::string(v) : otherwise;
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole text as a number; from_chars, so no locale decides the decimal point.
template <typename T> bool Parse(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  // The end test refuses trailing text: "12abc" converts to 12 but stops at the a, so it fails.
  // Empty text fails too.
  return r.ec == std::errc() && r.ptr == end;
}

} // namespace

SimOptions::SimOptions(std::vector<std::string> args, const std::string& program, const char* listOption)
    : args_(std::move(args)) {
  name_ = FromEnvironment("VELK_SIM_NAME", FileName(program));
  help_ = FromEnvironment("VELK_SIM_HELP", FileName(program) + " " + listOption);
  checkOnly_ = FromEnvironment("VELK_SIM_CHECK_ONLY", "") == "1";
}

SimOptions::SimOptions(int argc, char** argv)
    : SimOptions(std::vector<std::string>(argv + 1, argv + argc), argc > 0 ? argv[0] : "") {}

bool SimOptions::next() {
  if (failed() || at_ >= args_.size()) {
    // With current_ empty, is() matches no option name once the loop has ended.
    current_.clear();
    return false;
  }
  current_ = args_[at_++];
  return true;
}

bool SimOptions::value(std::string& out, const std::string& what) {
  if (at_ >= args_.size()) {
    fail(current_ + " needs " + what);
    return false;
  }
  // The argument is taken as it stands, even with a leading dash: in "--leak --fast", --fast is
  // the value.
  out = args_[at_++];
  return true;
}

bool SimOptions::number(double& out, const char* what, double min, double max) {
  std::string v;
  if (!value(v, what)) {
    return false;
  }
  double d = 0;
  // from_chars accepts inf and nan, and nan would pass both range comparisons, hence the isfinite
  // test.
  if (!Parse(v, d) || !std::isfinite(d) || d < min || d > max) {
    fail(current_ + " needs " + what + ", not '" + v + "'");
    return false;
  }
  out = d;
  return true;
}

bool SimOptions::whole(int& out, const char* what, int min, int max) {
  std::string v;
  if (!value(v, what)) {
    return false;
  }
  int n = 0;
  if (!Parse(v, n) || n < min || n > max) {
    fail(current_ + " needs " + what + ", not '" + v + "'");
    return false;
  }
  out = n;
  return true;
}

bool SimOptions::text(std::string& out, const char* what) { return value(out, what); }

bool SimOptions::choice(std::string& out, std::initializer_list<const char*> values) {
  std::string list;
  std::size_t k = 0;
  for (const char* v : values) {
    // Values a, b and c become "a, b or c": only the last separator is " or ".
    list += k == 0 ? "" : k + 1 == values.size() ? " or " : ", ";
    list += v;
    ++k;
  }
  std::string v;
  if (!value(v, list)) {
    return false;
  }
  for (const char* allowed : values) {
    if (v == allowed) {
      out = v;
      return true;
    }
  }
  fail(current_ + " needs " + list + ", not '" + v + "'");
  return false;
}

void SimOptions::unknown() {
  fail(current_.starts_with("-") ? current_ + " is not an option" : "'" + current_ + "' is not an option");
}

void SimOptions::fail(const std::string& message) {
  // The first complaint stands. An empty message would not count as a failure, since failed()
  // looks at error_.
  if (!failed()) {
    error_ = message;
  }
}

int SimOptions::report() const {
  std::fprintf(stderr, "%s: %s\n%s lists the options\n", name_.c_str(), error_.c_str(), help_.c_str());
  return 2;
}

} // namespace velk_sim
