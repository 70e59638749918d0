// Menu bars with titles, sub-menus, numbered items, separators and check
// marks.  The check mark belongs to the program: choosing an item raises a
// menu event and leaves the mark as the program last set it.
#include <QSignalBlocker>

#include "platform/gui_state.h"

namespace plat::gui {

std::map<int, MenuRec> g_menus;
int g_currentMenu = 0;

void forgetMenusOfWindow(int window) {
  for (auto it = g_menus.begin(); it != g_menus.end();) {
    if (it->second.window == window) {
      if (g_currentMenu == it->first) {
        g_currentMenu = 0;
      }
      it = g_menus.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

MenuRec* menuRec(int n) {
  auto it = g_menus.find(n);
  if (it == g_menus.end() || it->second.bar.isNull()) {
    return nullptr;
  }
  return &it->second;
}

MenuItemRec* itemRec(int menu, int item) {
  MenuRec* m = menuRec(menu);
  if (m == nullptr) {
    return nullptr;
  }
  auto it = m->items.find(item);
  if (it == m->items.end() || it->second.action.isNull()) {
    return nullptr;
  }
  return &it->second;
}

// The menu that new entries go into: the innermost open sub-menu of the
// current title.  nullptr before the first title.
QMenu* currentMenu(MenuRec** out) {
  MenuRec* m = menuRec(g_currentMenu);
  *out = m;
  if (m == nullptr) {
    return nullptr;
  }
  while (!m->stack.empty() && m->stack.back().isNull()) {
    m->stack.pop_back();
  }
  return m->stack.empty() ? nullptr : m->stack.back().data();
}

} // namespace
} // namespace plat::gui

namespace plat {

using namespace plat::gui;

int createMenuBar(int n, int window) {
  if (!guiThreadCheck("createMenuBar") || (n <= 0 && n != Any)) {
    return 0;
  }
  WindowRec* w = windowRec(window);
  if (w == nullptr) {
    return 0;
  }
  if (n == Any) {
    n = 100000;
    while (g_menus.count(n) != 0) {
      ++n;
    }
  }
  if (MenuRec* old = menuRec(n)) {
    delete old->bar.data();
  }
  g_menus.erase(n);
  // A window has one bar: a new one replaces the old.
  if (!w->bar.isNull()) {
    for (auto it = g_menus.begin(); it != g_menus.end();) {
      it = it->second.bar == w->bar ? g_menus.erase(it) : std::next(it);
    }
    delete w->bar.data();
  }
  auto* bar = new QMenuBar(w->top);
  bar->setNativeMenuBar(false);
  bar->show();
  w->bar = bar;
  MenuRec& m = g_menus[n];
  m.number = n;
  m.window = window;
  m.bar = bar;
  g_currentMenu = n;
  w->top->layoutChildren();
  return n;
}

bool isMenu(int n) {
  if (guiStarted() && !onGuiThread()) {
    g_offGuiThreadCalls.fetch_add(1);
    return false;
  }
  return guiStarted() && menuRec(n) != nullptr;
}

void menuTitle(const std::string& title) {
  if (!guiThreadCheck("menuTitle")) {
    return;
  }
  if (MenuRec* m = menuRec(g_currentMenu)) {
    m->stack.clear();
    m->stack.push_back(m->bar->addMenu(qs(title)));
    // An empty bar has no height: the first title gives it one, so the
    // window's client area moves down under it.
    if (WindowRec* w = windowRec(m->window)) {
      w->top->layoutChildren();
    }
  }
}

void menuItem(int item, const std::string& text) {
  if (!guiThreadCheck("menuItem")) {
    return;
  }
  MenuRec* m = nullptr;
  QMenu* menu = currentMenu(&m);
  if (menu == nullptr) {
    return;
  }
  if (MenuItemRec* old = itemRec(m->number, item)) {
    delete old->action.data();
  }
  QAction* a = menu->addAction(qs(text));
  m->items[item] = MenuItemRec{a, false};
  const int menuNo = m->number;
  const int window = m->window;
  QObject::connect(a, &QAction::triggered, [menuNo, item, window] {
    // Put back the mark the program set: a checkable action flips itself.
    if (MenuItemRec* r = itemRec(menuNo, item)) {
      QSignalBlocker block(r->action.data());
      r->action->setChecked(r->checked);
    }
    Event e;
    e.kind = EventMenu;
    e.window = window;
    e.item = item;
    pushEvent(e);
  });
}

void menuSeparator() {
  if (!guiThreadCheck("menuSeparator")) {
    return;
  }
  MenuRec* m = nullptr;
  if (QMenu* menu = currentMenu(&m)) {
    menu->addSeparator();
  }
}

void openSubMenu(const std::string& text) {
  if (!guiThreadCheck("openSubMenu")) {
    return;
  }
  MenuRec* m = nullptr;
  if (QMenu* menu = currentMenu(&m)) {
    m->stack.push_back(menu->addMenu(qs(text)));
  }
}

void closeSubMenu() {
  if (!guiThreadCheck("closeSubMenu")) {
    return;
  }
  MenuRec* m = nullptr;
  if (currentMenu(&m) != nullptr && m->stack.size() > 1) {
    m->stack.pop_back();
  }
}

void setMenuCheck(int menu, int item, bool checked) {
  if (!guiThreadCheck("setMenuCheck")) {
    return;
  }
  if (MenuItemRec* r = itemRec(menu, item)) {
    r->checked = checked;
    QSignalBlocker block(r->action.data());
    r->action->setCheckable(true);
    r->action->setChecked(checked);
  }
}

bool menuCheck(int menu, int item) {
  MenuItemRec* r = guiThreadCheck("menuCheck") ? itemRec(menu, item) : nullptr;
  return r != nullptr && r->checked;
}

void disableMenuItem(int menu, int item, bool disabled) {
  if (!guiThreadCheck("disableMenuItem")) {
    return;
  }
  if (MenuItemRec* r = itemRec(menu, item)) {
    r->action->setEnabled(!disabled);
  }
}

bool isMenuItem(int menu, int item) {
  return guiThreadCheck("isMenuItem") && itemRec(menu, item) != nullptr;
}

std::string menuItemText(int menu, int item) {
  MenuItemRec* r = guiThreadCheck("menuItemText") ? itemRec(menu, item) : nullptr;
  return r != nullptr ? ss(r->action->text()) : "";
}

void setMenuItemText(int menu, int item, const std::string& text) {
  if (MenuItemRec* r = guiThreadCheck("setMenuItemText") ? itemRec(menu, item) : nullptr) {
    r->action->setText(qs(text));
  }
}

} // namespace plat
