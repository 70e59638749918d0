// Test helper for menu bars: the whole tree of a bar as the user sees it.
#include "platform/gui_testing.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/gui_state.h"

namespace plat::testing {

using namespace plat::gui;

namespace {

void outline(const QList<QAction*>& actions, const std::map<QAction*, int>& numbers, const std::string& indent,
             std::vector<std::string>& out) {
  for (QAction* a : actions) {
    if (a->isSeparator()) {
      out.push_back(indent + "-");
    } else if (a->menu() != nullptr) {
      out.push_back(indent + a->text().toStdString() + " >");
      outline(a->menu()->actions(), numbers, indent + "  ", out);
    } else {
      auto it = numbers.find(a);
      out.push_back(indent + (it != numbers.end() ? std::to_string(it->second) + " " : "") + a->text().toStdString());
    }
  }
}

} // namespace

std::vector<std::string> menuOutline(int menu) {
  std::vector<std::string> out;
  auto m = onGuiThread() ? g_menus.find(menu) : g_menus.end();
  if (m == g_menus.end() || m->second.bar.isNull()) {
    return out;
  }
  std::map<QAction*, int> numbers;
  for (const auto& [item, rec] : m->second.items) {
    if (!rec.action.isNull()) {
      numbers[rec.action.data()] = item;
    }
  }
  outline(m->second.bar->actions(), numbers, "", out);
  return out;
}

} // namespace plat::testing
