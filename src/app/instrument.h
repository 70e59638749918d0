// The eight instrument models, the instrument menu and the stored choice.
// GUI thread only.
#pragma once

#include <string>

struct InstrumentModel {
  const char* model; // "ORM310" ...
  int item;          // menu item 230..237
  const char* group; // group sub-menu of "Change Instrument"
  const char* kind;  // "Analog Signature Analyser" ... (window title)
};

// In menu order: ORM310, ORM311B, ORM420, ORM460, WEL310, DRX725, JOT310,
// HUV72Z (item 237 is JOT310, 236 HUV72Z).
constexpr int kInstrumentModelCount = 8;
extern const InstrumentModel kInstrumentModels[kInstrumentModelCount];

// Exact, case-sensitive match against the eight models; nullptr otherwise.
const InstrumentModel* FindInstrumentModel(const std::string& model);
// "Vantorix Instrument Control (VELK) - <model> <kind>" ("" for no model).
std::string InstrumentBaseTitle(const std::string& model);

// Builds the sub-menu "Change Instrument" with its group sub-menus into the
// menu being built (after menuTitle("Instrument")).  withPicoammeter false
// leaves out the group "JOT - Source Picoammeters" (the power analyser).
void BuildInstrumentSubMenu(bool withPicoammeter = true);

// On a menu event of items 230..237: stores the model for the next start
// (DateOfLastUpdateCheck "01/01/2021" first, then ActiveInstrument), sets
// ChosenInstrument, re-marks the menu and shows the "Info" box.  Any other
// event: nothing.
void ChangeInstrument();
// Check mark on the item of ChosenInstrument, off on the other seven.
void MarkInstrumentMenu();
