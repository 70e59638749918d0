// The 71 calibration fields and DRX_cal.txt: Existing Values reads the file
// into the fields, Default Values fills them from the built-in table, and
// CREATE writes them as the new file (whole or not at all) and puts the new
// coefficients in use.
#include "app/resources/text.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "platform/platform.h"

namespace {

void fillFields(const std::vector<std::string>& texts) {
  const std::vector<int>& fields = DRX_WizardControls.CalFields;
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) {
    plat::setText(fields[i], texts[i]);
  }
}

void plainBox(const char* title, const std::string& text) { plat::messageBox(title, text, plat::MsgOk); }

} // namespace

std::vector<std::string> DRX_CalTextsFromFile(const std::string& bytes) {
  // The zero bytes that fill the file to 1024 bytes are not text.
  std::string text = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> lines = SplitTextLines(text);
  lines.resize(kDrxCalLines);
  return lines;
}

std::string DRX_CalFileFromTexts(const std::vector<std::string>& texts) {
  std::string file;
  for (const std::string& t : texts) {
    file += t;
    file += "\r\n";
  }
  if (file.size() > static_cast<std::size_t>(kDrxCalFileBytes)) {
    return "";
  }
  file.resize(kDrxCalFileBytes, '\0');
  return file;
}

std::string DRX_CalFieldsFile() {
  std::vector<std::string> texts;
  for (int n : DRX_WizardControls.CalFields) {
    texts.push_back(plat::getText(n));
  }
  return DRX_CalFileFromTexts(texts);
}

void DRX_ExistingValues() {
  std::string bytes;
  if (!ReadFileBytes(kDrxCalFileName, bytes)) {
    plainBox("cannot find file", "cannot find 'DRX_cal.txt' file");
    return;
  }
  fillFields(DRX_CalTextsFromFile(bytes));
  DRX_Wizard.FieldsUse = DRX_CalFileUseOf(bytes); // the file's values, whoever's they are
}

void DRX_DefaultValues() {
  fillFields(DRX_DefaultCalTexts());
  DRX_Wizard.FieldsUse = DRX_CalFileUse::UnitsOwn; // nobody else's: made for this unit from here on
}

void DRX_CreateCalFile() {
  plat::hideControl(kDrxCreateTick, true);
  // The instrument keeps exactly 1024 bytes: a longer file would be cut by
  // UPLOAD and the cut copy would replace the good file at the next download.
  const std::string file = DRX_CalFieldsFile();
  if (file.empty()) {
    DRX_AutocalStop();
    plainBox("cannot create file", "calibration values exceed 1024 bytes - 'DRX_cal.txt' not written");
    return;
  }
  // The calibration it replaces is kept as DRX_cal.txt.bak, as every write
  // of the file keeps it: an UPLOAD of this one cut short leaves it on disk.
  if (std::string unwritable; !CalMirror_WriteKeepingBackup(DRX_CalCopyRule(), file, &unwritable)) {
    DRX_AutocalStop();
    plainBox("cannot create file", "cannot create '" + unwritable + "' file");
    return;
  }
  DRX_SetCalFileState(DRX_Wizard.FieldsUse, file); // the file holds the fields' values now
  DRX_LoadCalCoefficients();
  plat::hideControl(kDrxCreateTick, false);
  DRX_Wizard.AutocalHold = 0;
}

void DRX_CalValueHandlers() {
  if (DRX_WizardActs(DRX_WizardControls.ExistingValues)) {
    DRX_ExistingValues();
  }
  if (DRX_WizardActs(DRX_WizardControls.DefaultValues)) {
    DRX_DefaultValues();
  }
}
