// Texts, states and item lists of controls: combos, list boxes and trees.
//
// Every change made here runs under a QSignalBlocker, so that only the
// user's own actions raise control events.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "platform/gui_state.h"
#include "platform/internal.h"

namespace plat::gui {
namespace {

// Reads and changes the contents of controls addressed by number. A public call fetches the
// control's record through a GUI-thread check, branches on its type and casts the widget to the
// matching Qt class. Combos and list boxes keep their items in the widget alone. A tree also has a
// flat vector in its record, and positions in that vector are the item indices callers use. The
// vector holds plain pointers to items the widget owns, so both have to change together. Inserting
// in the middle of a tree relinks the widget's items from the vector.
template <typename T>
T* as(ControlRec* c, int type) {
  // The cast is unchecked, so the type number alone vouches for the widget's class. A null record
  // gives null, which lets callers pass on a failed lookup without testing it first.
  return (c != nullptr && c->type == type) ? static_cast<T*>(c->widget.data()) : nullptr;
}

// The thread check comes first, so the control table is not consulted when it fails; callers see
// the same null as for an unknown number.
ControlRec* rec(int n, const char* what) { return guiThreadCheck(what) ? controlRec(n) : nullptr; }

bool validIndex(int index, int count) { return index >= 0 && index < count; }

QTreeWidgetItem* selectedTreeItem(QTreeWidget* t);

// Tree items are kept as a flat list in display order with a depth each;
// an item's parent is the nearest earlier item one level up.
void attachTreeItem(QTreeWidget* t, std::vector<TreeEntry>& entries, std::size_t i) {
  // Walks back to the nearest entry with a lower level. With levels 0, 1, 2, 1, the last entry
  // skips the 2 and the 1 and goes under the first. A gap is accepted too: in 0, 1, 0, 2 the last
  // entry goes under the second 0. Children are added at the end of their parent, so entries must
  // be attached in list order to be displayed in that order.
  TreeEntry& e = entries[i];
  for (std::size_t j = i; j-- > 0;) {
    if (entries[j].level < e.level) {
      entries[j].item->addChild(e.item);
      return;
    }
  }
  t->addTopLevelItem(e.item);
}

// Rebuilds the parent links after an insertion in the middle of the list.
void rebuildTree(QTreeWidget* t, std::vector<TreeEntry>& entries) {
  // Expansion, current item and selection belong to the view and are lost when items are taken
  // out, so they are noted first and put back at the end.
  std::vector<bool> expanded(entries.size());
  QTreeWidgetItem* current = t->currentItem();
  QTreeWidgetItem* selected = selectedTreeItem(t);
  // Runs from the back so that descendants leave before their ancestors. Taking an ancestor out
  // first would take its children out of the view with it, and their expanded state would read as
  // false.
  for (std::size_t i = entries.size(); i-- > 0;) {
    QTreeWidgetItem* item = entries[i].item;
    expanded[i] = item->isExpanded();
    if (QTreeWidgetItem* p = item->parent()) {
      p->removeChild(item);
    } else {
      // The entry just inserted has neither a parent nor a top-level row yet: the index is -1 and
      // there is nothing to detach.
      const int top = t->indexOfTopLevelItem(item);
      if (top >= 0) {
        t->takeTopLevelItem(top);
      }
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    attachTreeItem(t, entries, i);
  }
  // An item can only be expanded while it is in the view, so this waits until the links are back.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].item->setExpanded(expanded[i]);
  }
  // NoUpdate moves the current item without touching the selection, which is restored separately
  // because the two can differ.
  t->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  if (selected != nullptr) {
    selected->setSelected(true);
  }
}

// The selected row of a list box, -1 when none.  The list's current row is
// not used: the toolkit moves it by itself (a list taking the keyboard
// focus makes its first row current without selecting it).
int selectedRow(QListWidget* l) {
  const QList<QListWidgetItem*> sel = l->selectedItems();
  return sel.isEmpty() ? -1 : l->row(sel.first());
}

QTreeWidgetItem* selectedTreeItem(QTreeWidget* t) {
  const QList<QTreeWidgetItem*> sel = t->selectedItems();
  return sel.isEmpty() ? nullptr : sel.first();
}

// Item data and pictures ride on the items themselves, so they move with
// them when items are inserted or removed around them.
constexpr int DataRole = Qt::UserRole;

// A copy of a picture for an item, and the view's icon size grown to show
// it at its own size.  Null when the image does not exist.
QIcon itemIcon(QAbstractItemView* view, int image) {
  const QImage img = plat::internal::imageSnapshot(image);
  if (img.isNull()) {
    return {};
  }
  // The icon size is shared by the whole view and only grows: 16x16 with a 32x12 picture becomes
  // 32x16. Smaller pictures set later do not shrink it.
  const QSize size = view->iconSize().expandedTo(img.size());
  if (size != view->iconSize()) {
    view->setIconSize(size);
  }
  return QIcon(QPixmap::fromImage(img));
}

// Linear search by pointer. A null item, meaning no selection, matches no entry and gives -1.
int treeIndexOf(const ControlRec& c, const QTreeWidgetItem* item) {
  for (std::size_t i = 0; i < c.tree.size(); ++i) {
    if (c.tree[i].item == item) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

} // namespace
} // namespace plat::gui

namespace plat {

using namespace plat::gui;

void setText(int n, const std::string& text) {
  ControlRec* c = rec(n, "setText");
  if (c == nullptr) {
    return;
  }
  QWidget* w = c->widget;
  QSignalBlocker block(w);
  switch (c->type) {
  // A label or button given the text it already shows is left alone: no
  // re-layout, no repaint (live readouts are set on every frame).
  case CtlText: {
    auto* label = static_cast<QLabel*>(w);
    const QString q = qs(text);
    if (label->text() != q) {
      label->setText(q);
      fitLabel(label);
    }
    break;
  }
  case CtlButton:
  case CtlToggle:
  case CtlCheckBox: {
    auto* button = static_cast<QAbstractButton*>(w);
    const QString q = qs(text);
    if (button->text() != q) {
      button->setText(q);
    }
    break;
  }
  // Runs even when the text is unchanged; QLineEdit then moves the cursor to the end and drops its
  // selection and undo history.
  case CtlEdit: static_cast<QLineEdit*>(w)->setText(qs(text)); break;
  case CtlCombo: {
    // A drop-down list cannot show free text: select the matching item.
    auto* cb = static_cast<QComboBox*>(w);
    // The first of several equal items wins, and a text that matches none leaves the selection as
    // it was.
    const int i = cb->findText(qs(text), Qt::MatchExactly);
    if (i >= 0) {
      cb->setCurrentIndex(i);
    }
    break;
  }
  default: break;
  }
}

// List boxes and trees answer with the text of the selected item. No selection and an item with
// empty text both give an empty string; getState tells them apart.
std::string getText(int n) {
  ControlRec* c = rec(n, "getText");
  if (c == nullptr) {
    return "";
  }
  QWidget* w = c->widget;
  switch (c->type) {
  case CtlText: return ss(static_cast<QLabel*>(w)->text());
  case CtlButton:
  case CtlToggle:
  case CtlCheckBox: return ss(static_cast<QAbstractButton*>(w)->text());
  case CtlEdit: return ss(static_cast<QLineEdit*>(w)->text());
  case CtlCombo: return ss(static_cast<QComboBox*>(w)->currentText());
  case CtlListBox: {
    auto* l = static_cast<QListWidget*>(w);
    const int row = selectedRow(l);
    return row >= 0 ? ss(l->item(row)->text()) : "";
  }
  case CtlTree: {
    QTreeWidgetItem* item = selectedTreeItem(static_cast<QTreeWidget*>(w));
    return item != nullptr ? ss(item->text(0)) : "";
  }
  default: return "";
  }
}

void setState(int n, int state) {
  ControlRec* c = rec(n, "setState");
  if (c == nullptr) {
    return;
  }
  QWidget* w = c->widget;
  QSignalBlocker block(w);
  switch (c->type) {
  case CtlToggle:
  case CtlCheckBox: static_cast<QAbstractButton*>(w)->setChecked(state != 0); break;
  case CtlCombo: {
    auto* cb = static_cast<QComboBox*>(w);
    // An index outside the list, such as -1, clears the selection.
    cb->setCurrentIndex(validIndex(state, cb->count()) ? state : -1);
    break;
  }
  case CtlListBox: {
    auto* l = static_cast<QListWidget*>(w);
    if (validIndex(state, l->count())) {
      l->setCurrentRow(state, QItemSelectionModel::ClearAndSelect);
    } else {
      // Current row and selection are separate in Qt, so both are reset.
      l->setCurrentRow(-1);
      l->clearSelection();
    }
    break;
  }
  case CtlTree: {
    auto* t = static_cast<QTreeWidget*>(w);
    if (validIndex(state, static_cast<int>(c->tree.size()))) {
      t->setCurrentItem(c->tree[state].item, 0, QItemSelectionModel::ClearAndSelect);
    } else {
      t->setCurrentItem(nullptr);
      t->clearSelection();
    }
    break;
  }
  case CtlProgress: {
    auto* p = static_cast<QProgressBar*>(w);
    // QProgressBar ignores a value outside its range, so it is clamped first: 130 in a range of 0
    // to 100 shows as 100.
    p->setValue(std::clamp(state, p->minimum(), p->maximum()));
    break;
  }
  default: break;
  }
}

// For lists and trees -1 means no selection. An unknown control gives 0, which is also the index
// of a first item.
int getState(int n) {
  ControlRec* c = rec(n, "getState");
  if (c == nullptr) {
    return 0;
  }
  QWidget* w = c->widget;
  switch (c->type) {
  case CtlToggle:
  case CtlCheckBox: return static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0;
  case CtlCombo: return static_cast<QComboBox*>(w)->currentIndex();
  case CtlListBox: return selectedRow(static_cast<QListWidget*>(w));
  case CtlTree: return treeIndexOf(*c, selectedTreeItem(static_cast<QTreeWidget*>(w)));
  case CtlProgress: return static_cast<QProgressBar*>(w)->value();
  default: return 0;
  }
}

void setProgressRange(int n, int minimum, int maximum) {
  if (auto* p = as<QProgressBar>(rec(n, "setProgressRange"), CtlProgress)) {
    // QProgressBar resets a value outside the new range to minimum - 1
    // (shown as empty, read back out of range): clamp it instead.
    const int value = p->value();
    // A maximum below the minimum collapses the range, so 10 to 5 becomes 10 to 10; std::clamp
    // needs bounds in order. With a value of 80, a new range of 0 to 50 leaves 50.
    p->setRange(minimum, std::max(minimum, maximum));
    p->setValue(std::clamp(value, p->minimum(), p->maximum()));
  }
}

// A position outside the existing items, such as -1 or the count itself, appends. The level
// matters to trees only.
void addItem(int n, int pos, const std::string& text, int level) {
  ControlRec* c = rec(n, "addItem");
  if (c == nullptr) {
    return;
  }
  QWidget* w = c->widget;
  QSignalBlocker block(w);
  if (auto* cb = as<QComboBox>(c, CtlCombo)) {
    const int before = cb->currentIndex();
    cb->insertItem(validIndex(pos, cb->count()) ? pos : cb->count(), qs(text));
    // QComboBox selects its first item by itself; a list starts unselected.
    if (before < 0) {
      cb->setCurrentIndex(-1);
    }
  } else if (auto* l = as<QListWidget>(c, CtlListBox)) {
    l->insertItem(validIndex(pos, l->count()) ? pos : l->count(), qs(text));
  } else if (auto* t = as<QTreeWidget>(c, CtlTree)) {
    const int count = static_cast<int>(c->tree.size());
    const bool append = !validIndex(pos, count);
    const std::size_t at = append ? c->tree.size() : static_cast<std::size_t>(pos);
    // An item can be at most one level deeper than the one before it: after a level 1 item, a
    // requested 5 becomes 2, and the first entry is held at 0.
    const int maxLevel = at == 0 ? 0 : c->tree[at - 1].level + 1;
    TreeEntry e;
    e.item = new QTreeWidgetItem(QStringList{qs(text)});
    e.level = std::clamp(level, 0, maxLevel);
    // The entry must be in the vector before linking, because parents are found by looking back
    // through it.
    c->tree.insert(c->tree.begin() + static_cast<std::ptrdiff_t>(at), e);
    // A last entry has no followers, so linking it alone is enough. An insertion can change the
    // parents of later entries: putting a level 0 item between levels 0 and 1 makes the old child
    // its own.
    if (append) {
      attachTreeItem(t, c->tree, at);
    } else {
      rebuildTree(t, c->tree);
    }
  }
}

void removeItem(int n, int index) {
  ControlRec* c = rec(n, "removeItem");
  if (c == nullptr) {
    return;
  }
  QWidget* w = c->widget;
  QSignalBlocker block(w);
  if (auto* cb = as<QComboBox>(c, CtlCombo)) {
    if (validIndex(index, cb->count())) {
      cb->removeItem(index);
    }
  } else if (auto* l = as<QListWidget>(c, CtlListBox)) {
    if (validIndex(index, l->count())) {
      // takeItem hands ownership to the caller, so the item has to be deleted here.
      delete l->takeItem(index);
    }
  } else if (c->type == CtlTree && validIndex(index, static_cast<int>(c->tree.size()))) {
    // The item goes with its whole subtree (the deeper items that follow it).
    std::size_t end = static_cast<std::size_t>(index) + 1;
    // With levels 0, 1, 2, 1, 0 and index 1, the scan stops at 3, and entries 1 and 2 go.
    while (end < c->tree.size() && c->tree[end].level > c->tree[index].level) {
      ++end;
    }
    // The pointer is copied out before the erase shifts other entries into its place. Erasing
    // before deleting keeps dangling pointers out of the vector.
    QTreeWidgetItem* item = c->tree[index].item;
    c->tree.erase(c->tree.begin() + index, c->tree.begin() + static_cast<std::ptrdiff_t>(end));
    delete item; // deletes its children too
  }
}

void clearItems(int n) {
  ControlRec* c = rec(n, "clearItems");
  if (c == nullptr) {
    return;
  }
  QSignalBlocker block(c->widget.data());
  if (auto* cb = as<QComboBox>(c, CtlCombo)) {
    cb->clear();
  } else if (auto* l = as<QListWidget>(c, CtlListBox)) {
    l->clear();
  } else if (auto* t = as<QTreeWidget>(c, CtlTree)) {
    // The vector only drops its pointers; the widget's own clear deletes the items.
    c->tree.clear();
    t->clear();
  }
}

int countItems(int n) {
  ControlRec* c = rec(n, "countItems");
  if (auto* cb = as<QComboBox>(c, CtlCombo)) return cb->count();
  if (auto* l = as<QListWidget>(c, CtlListBox)) return l->count();
  if (c != nullptr && c->type == CtlTree) return static_cast<int>(c->tree.size());
  return 0;
}

std::string itemText(int n, int index) {
  ControlRec* c = rec(n, "itemText");
  if (auto* cb = as<QComboBox>(c, CtlCombo)) {
    return validIndex(index, cb->count()) ? ss(cb->itemText(index)) : "";
  }
  if (auto* l = as<QListWidget>(c, CtlListBox)) {
    return validIndex(index, l->count()) ? ss(l->item(index)->text()) : "";
  }
  if (c != nullptr && c->type == CtlTree && validIndex(index, static_cast<int>(c->tree.size()))) {
    return ss(c->tree[index].item->text(0));
  }
  return "";
}

void setItemText(int n, int index, const std::string& text) {
  ControlRec* c = rec(n, "setItemText");
  if (c == nullptr) {
    return;
  }
  QSignalBlocker block(c->widget.data());
  if (auto* cb = as<QComboBox>(c, CtlCombo)) {
    if (validIndex(index, cb->count())) cb->setItemText(index, qs(text));
  } else if (auto* l = as<QListWidget>(c, CtlListBox)) {
    if (validIndex(index, l->count())) l->item(index)->setText(qs(text));
  } else if (c->type == CtlTree && validIndex(index, static_cast<int>(c->tree.size()))) {
    c->tree[index].item->setText(0, qs(text));
  }
}

int itemLevel(int n, int index) {
  ControlRec* c = rec(n, "itemLevel");
  if (c != nullptr && c->type == CtlTree && validIndex(index, static_cast<int>(c->tree.size()))) {
    // This is the level after addItem's clamping, which can be lower than the one asked for.
    return c->tree[index].level;
  }
  return 0;
}

void setItemExpanded(int n, int index, bool expanded) {
  ControlRec* c = rec(n, "setItemExpanded");
  if (c != nullptr && c->type == CtlTree && validIndex(index, static_cast<int>(c->tree.size()))) {
    QSignalBlocker block(c->widget.data());
    c->tree[index].item->setExpanded(expanded);
  }
}

bool itemExpanded(int n, int index) {
  ControlRec* c = rec(n, "itemExpanded");
  return c != nullptr && c->type == CtlTree && validIndex(index, static_cast<int>(c->tree.size())) &&
         c->tree[index].item->isExpanded();
}

void setItemColor(int n, int index, int frontRgb, int backRgb) {
  ControlRec* c = rec(n, "setItemColor");
  if (c == nullptr || c->type != CtlTree || !validIndex(index, static_cast<int>(c->tree.size()))) {
    return;
  }
  QTreeWidgetItem* item = c->tree[index].item;
  // A negative colour leaves that side unchanged, so either can be set alone; 0 counts as a
  // colour.
  if (frontRgb >= 0) {
    item->setForeground(0, plat::internal::toQColor(frontRgb));
  }
  if (backRgb >= 0) {
    item->setBackground(0, plat::internal::toQColor(backRgb));
  }
}

void setItemData(int n, int index, int value) {
  ControlRec* c = rec(n, "setItemData");
  if (auto* cb = as<QComboBox>(c, CtlCombo)) {
    if (validIndex(index, cb->count())) cb->setItemData(index, value, DataRole);
  } else if (auto* l = as<QListWidget>(c, CtlListBox)) {
    if (validIndex(index, l->count())) l->item(index)->setData(DataRole, value);
  } else if (c != nullptr && c->type == CtlTree && validIndex(index, static_cast<int>(c->tree.size()))) {
    c->tree[index].item->setData(0, DataRole, value);
  }
}

// An item that was never given data reads as 0, the same as a bad index.
int itemData(int n, int index) {
  ControlRec* c = rec(n, "itemData");
  if (auto* cb = as<QComboBox>(c, CtlCombo)) {
    return validIndex(index, cb->count()) ? cb->itemData(index, DataRole).toInt() : 0;
  }
  if (auto* l = as<QListWidget>(c, CtlListBox)) {
    return validIndex(index, l->count()) ? l->item(index)->data(DataRole).toInt() : 0;
  }
  if (c != nullptr && c->type == CtlTree && validIndex(index, static_cast<int>(c->tree.size()))) {
    return c->tree[index].item->data(0, DataRole).toInt();
  }
  return 0;
}

void setItemImage(int n, int index, int image) {
  ControlRec* c = rec(n, "setItemImage");
  if (auto* l = as<QListWidget>(c, CtlListBox)) {
    // The icon is built only for a valid index, so a bad one cannot grow the view's icon size. An
    // image that does not exist gives an empty icon, which removes the item's picture.
    if (validIndex(index, l->count())) l->item(index)->setIcon(itemIcon(l, image));
  } else if (auto* t = as<QTreeWidget>(c, CtlTree)) {
    if (validIndex(index, static_cast<int>(c->tree.size()))) c->tree[index].item->setIcon(0, itemIcon(t, image));
  }
}

} // namespace plat
