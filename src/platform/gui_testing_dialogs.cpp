// Test helpers for the toolkit's own dialogs: read and answer the message
// box or file dialog that is open.
#include "platform/gui_testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/gui_state.h"

namespace plat::testing {

using namespace plat::gui;

namespace {

// Answers the toolkit's own dialogs by searching the application's top-level widgets for a visible
// one of the wanted class, then reading or pressing its widgets. Each helper searches afresh and
// keeps no pointer between calls, since a dialog may be gone by the next one. Off the GUI thread
// the search gives null, which the callers turn into an empty result or false.
template <typename D>
D* openDialog() {
  if (!onGuiThread()) {
    return nullptr;
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<D*>(w); d != nullptr && d->isVisible()) {
      return d;
    }
  }
  return nullptr;
}

// The file-type list of the toolkit's own file dialog.
QComboBox* fileTypeList(QFileDialog* d) {
  // Found by the object name Qt gives this box in its own dialog. A native desktop dialog has no
  // such child, so the result is null and the filter helpers return nothing.
  return d != nullptr ? d->findChild<QComboBox*>("fileTypeCombo") : nullptr;
}

} // namespace

std::string openMessageBoxText() {
  QMessageBox* box = openDialog<QMessageBox>();
  return box != nullptr ? box->text().toStdString() : "";
}

std::string openMessageBoxTitle() {
  QMessageBox* box = openDialog<QMessageBox>();
  return box != nullptr ? box->windowTitle().toStdString() : "";
}

bool answerMessageBox(int result) {
  QMessageBox* box = openDialog<QMessageBox>();
  if (box == nullptr) {
    return false;
  }
  // A result other than ResultYes or ResultNo selects OK, so a box with just Yes and No then has
  // no matching button and the answer is false.
  const QMessageBox::StandardButton which = result == ResultYes  ? QMessageBox::Yes
                                            : result == ResultNo ? QMessageBox::No
                                                                 : QMessageBox::Ok;
  QAbstractButton* b = box->button(which);
  if (b == nullptr) {
    return false;
  }
  b->click();
  return true;
}

std::vector<std::string> openFileDialogFilters() {
  std::vector<std::string> shown;
  if (QComboBox* list = fileTypeList(openDialog<QFileDialog>())) {
    for (int i = 0; i < list->count(); ++i) {
      shown.push_back(ss(list->itemText(i)));
    }
  }
  return shown;
}

std::string openFileDialogChosenFilter() {
  QComboBox* list = fileTypeList(openDialog<QFileDialog>());
  return list != nullptr ? ss(list->currentText()) : "";
}

bool answerFileDialog(const std::string& path) {
  QFileDialog* d = openDialog<QFileDialog>();
  if (d == nullptr) {
    return false;
  }
  if (path.empty()) {
    d->reject();
  } else {
    d->selectFile(qs(path));
    // accept() is protected in QFileDialog, hence the call by name.
    QMetaObject::invokeMethod(d, "accept"); // as the dialog's own Open/Save button
  }
  return true;
}

} // namespace plat::testing
