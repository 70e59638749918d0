// The test API's view of a menu bar: its titles, sub-menus, numbered items
// and separators in order.
#include <QMenu>
#include <QMenuBar>

#include "platform/gui_state.h"
#include "platform/gui_testing.h"

namespace plat::testing {

namespace {

// Writes a menu bar as text by walking its actions depth first, one line per entry and two blanks
// of indent per level. An action does not carry its item number here, so the number is looked up
// by comparing action pointers in the record, and stays 0 without a match. An item 12 "Open" at
// depth 1 becomes "  12 Open".
void outline(const gui::MenuRec& m, const QList<QAction*>& actions, int depth, std::string& out) {
  const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
  for (QAction* a : actions) {
    if (a->isSeparator()) {
      out += indent + "-\n";
    } else if (a->menu() != nullptr) {
      out += indent + a->text().toStdString() + ":\n";
      outline(m, a->menu()->actions(), depth + 1, out);
    } else {
      int number = 0;
      for (const auto& [item, rec] : m.items) {
        if (rec.action.data() == a) number = item;
      }
      out += indent + std::to_string(number) + " " + a->text().toStdString() + "\n";
    }
  }
}

} // namespace

std::string menuOutline(int n) {
  if (!gui::guiThreadCheck("menuOutline")) {
    return "";
  }
  const auto it = gui::g_menus.find(n);
  // The record can outlive its bar widget, so both are tested.
  if (it == gui::g_menus.end() || it->second.bar.isNull()) {
    return "";
  }
  const gui::MenuRec* m = &it->second;
  std::string out;
  outline(*m, m->bar->actions(), 0, out);
  return out;
}

} // namespace plat::testing
