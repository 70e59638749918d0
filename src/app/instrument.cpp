// Instrument choice: the model table, the "Change Instrument" sub-menu and
// the stored choice for the next start.
#include "app/instrument.h"

#include "app/app.h"
#include "app/settings/settings.h"
#include "platform/platform.h"

// Rows of one group must stay adjacent: BuildInstrumentSubMenu starts a new group sub-menu
// whenever the group text changes, so a stray row would make its group appear twice.
const InstrumentModel kInstrumentModels[kInstrumentModelCount] = {
    {"ORM310", 230, "ORM - Analog Signature Analysers", "Analog Signature Analyser"},
    {"ORM311B", 231, "ORM - Analog Signature Analysers", "Analog Signature Analyser"},
    {"ORM420", 232, "ORM - Analog Signature Analysers", "Analog Signature Analyser"},
    {"ORM460", 233, "ORM - Analog Signature Analysers", "Analog Signature Analyser"},
    {"WEL310", 234, "WEL - Power Analysers", "Compact Power Analyser"},
    {"DRX725", 235, "DRX - Curve Tracers", "Curve Tracer"},
    {"JOT310", 237, "JOT - Source Picoammeters", "Source Picoammeter"},
    {"HUV72Z", 236, "HUV - Voltage References", "TC Voltage Reference"},
};

// The pointer refers to the static table, so it stays valid and the caller must not free it.
const InstrumentModel* FindInstrumentModel(const std::string& model) {
  for (const InstrumentModel& m : kInstrumentModels) {
    if (model == m.model) {
      return &m;
    }
  }
  return nullptr;
}

std::string InstrumentBaseTitle(const std::string& model) {
  const InstrumentModel* m = FindInstrumentModel(model);
  if (m == nullptr) {
    return "";
  }
  return std::string("Vantorix Instrument Control (VELK) - ") + m->model + " " + m->kind;
}

void BuildInstrumentSubMenu(bool withPicoammeter) {
  plat::openSubMenu("Change Instrument");
  std::string openGroup;
  for (const InstrumentModel& m : kInstrumentModels) {
    // Skipped before the group test, so the picoammeter's group, which has no other row, is never
    // opened and leaves no empty sub-menu.
    if (!withPicoammeter && m.item == 237) {
      continue;
    }
    // The four ORM rows share one sub-menu; WEL310 then closes it and opens its own. The empty
    // openGroup marks the first row, when there is nothing to close yet.
    if (openGroup != m.group) {
      if (!openGroup.empty()) {
        plat::closeSubMenu();
      }
      plat::openSubMenu(m.group);
      openGroup = m.group;
    }
    plat::menuItem(m.item, m.model);
  }
  // Closes the last group; the call after it closes "Change Instrument" itself.
  if (!openGroup.empty()) {
    plat::closeSubMenu();
  }
  plat::closeSubMenu();
}

void MarkInstrumentMenu() {
  for (const InstrumentModel& m : kInstrumentModels) {
    plat::setMenuCheck(kMainMenu, m.item, ChosenInstrument == m.model);
  }
}

void ChangeInstrument() {
  const plat::Event& e = plat::lastEvent();
  if (e.kind != plat::EventMenu) {
    return;
  }
  const InstrumentModel* chosen = nullptr;
  for (const InstrumentModel& m : kInstrumentModels) {
    if (m.item == e.item) {
      chosen = &m;
    }
  }
  // Menu events of other items end here, before anything is stored.
  if (chosen == nullptr) {
    return;
  }
  // The date goes first so that the next start runs the update check for the
  // new model even if the second write fails.
  Settings_Write("settings.txt", "DateOfLastUpdateCheck", "01/01/2021");
  Settings_Write("settings.txt", "ActiveInstrument", chosen->model);
  // Only the choice changes; activeinstrument keeps the running model until the restart. The
  // assignment must precede MarkInstrumentMenu, which compares against it.
  ChosenInstrument = chosen->model;
  MarkInstrumentMenu();
  plat::messageBox("Info", "Change will take effect when you restart VELK", plat::MsgIconInfo);
}
