// Replays a fixed sequence on a Display Colours window and describes what it
// showed after each step: every numbered control (number, kind, place, size,
// text alignment, text or swatch colour) and the family's colour lines of
// settings.txt at the end.  The stored descriptions in tests/fixtures hold
// what the windows showed before the window took its numbers from a table.
#pragma once

#include <string>

#include "app/resources/colour_window.h"
#include "app/settings/settings.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/test_dir.h"

namespace velk_test {

inline std::string DescribeWindow(int window) {
  std::string out = "window " + std::to_string(window) + " '" + plat::windowTitle(window) + "' " +
                    std::to_string(plat::windowWidth(window)) + "x" + std::to_string(plat::windowHeight(window)) +
                    "\n";
  for (int n : plat::testing::windowControls(window)) {
    if (n >= 100000) {
      continue; // free numbers depend on what else exists
    }
    const char a = plat::testing::textAlignment(n);
    out += std::to_string(n) + " type=" + std::to_string(plat::controlType(n)) + " at " +
           std::to_string(plat::controlX(n)) + "," + std::to_string(plat::controlY(n)) + " " +
           std::to_string(plat::controlWidth(n)) + "x" + std::to_string(plat::controlHeight(n)) +
           " align=" + (a != 0 ? std::string(1, a) : "-");
    if (plat::controlType(n) == plat::CtlImage) {
      out += " pixel=" + std::to_string(plat::testing::shownPixel(n, 5, 5));
    } else {
      out += " text='" + plat::getText(n) + "'";
    }
    out += "\n";
  }
  return out;
}

// Starts from a complete settings.txt with the rows' colours set to 1000 +
// row index, opens the window, presses the second preset, row 9's default
// button and the first preset, and closes the window again.
inline std::string ReplayColourWindow(const ColourWindowTable& t) {
  writeFile("settings.txt", "");
  Settings_Load();
  for (int i = 0; i < kColourRows; ++i) {
    *t.rows[i].colour = 1000 + i;
  }
  plat::openWindow(1, 0, 0, 600, 400, "main", plat::WinNormal);
  if (!OpenColourWindow(t)) {
    return "window did not open";
  }
  plat::testing::settle();
  std::string out = "# opened\n" + DescribeWindow(t.window);
  for (int control : {t.presets[1].button, t.rows[8].defaultButton, t.presets[0].button}) {
    plat::Event ev;
    ev.kind = plat::EventControl;
    ev.window = t.window;
    ev.control = control;
    HandleColourWindowEvent(t, ev);
    plat::testing::settle();
    out += "# after " + std::to_string(control) + "\n" + DescribeWindow(t.window);
  }
  CloseColourWindow(t);
  out += "# settings.txt\n";
  const std::string prefix = std::string(t.rows[0].key).substr(0, 4) + "Colour";
  const std::string all = readFile("settings.txt");
  for (size_t i = 0; i < all.size();) {
    size_t end = all.find("\r\n", i);
    end = end == std::string::npos ? all.size() : end;
    const std::string line = all.substr(i, end - i);
    if (line.rfind(prefix, 0) == 0) {
      out += line + "\n";
    }
    i = end + 2;
  }
  return out;
}

// The stored description with the one change made on purpose since: the
// " < set to default" buttons' text is aligned left.
inline std::string StoredColourWindow(const std::string& fixture) {
  std::string text = readFile((sourceDir() / "tests/fixtures" / fixture).string());
  const std::string from = "align=C text=' < set to default'";
  const std::string to = "align=L text=' < set to default'";
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

} // namespace velk_test
