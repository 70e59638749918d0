// The record editor's window 1356: its controls from one table, the opening,
// the editor's own event loop over the one event queue, and the closing.
#include <array>

#include "app/app.h"
#include "app/messages/messages.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

// One session is shared by this window and the board panel. The button handlers arm a step in it,
// such as MovePinPending. A later click on the panel uses that step up, and Quit ends the loop.
// Its state spans many events, so ORM_OpenRecordEditor replaces the whole object at every opening
// rather than clearing single fields.
OrmEditorSession ORM_EditorSession;
// Called once before each wait of the editor's loop when it is set. Left empty it is skipped, so
// the editor runs without it.
std::function<void()> ORM_EditorPassHook;

namespace {

using K = OrmEditorKind;

// The size must hold the outermost entries of kControls: the widest is "Update Single Pin Record
// Only", ending at x = 1090 + 180 = 1270, and the lowest are the "^Update^" buttons, ending at y =
// 735 + 20 = 755. A control added beyond 1280 by 760 would be cut off until the window is
// enlarged.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 760;
// The loop only waits for the next event: the communication thread wakes it
// for its notices, and nothing in the editor runs on a clock.
constexpr int kWaitMs = 1000;

// Every control of the window, positions in pixels of the client area.
constexpr std::array kControls = {
    // 1. The board picture.
    OrmEditorControl{0, K::Label, 670, 13, 420, 20, "1. Select a PCB image to use for this testplan.", ""},
    OrmEditorControl{kOrmEditorSelectImage, K::Button, 670, 35, 120, 20, "Select Image", ""},
    OrmEditorControl{kOrmEditorImageFileText, K::ReadOnlyEdit, 790, 35, 360, 20, "/testplans/images", ""},
    // 2. Records.
    OrmEditorControl{0, K::Label, 670, 75, 240, 30,
                     "2. Select record (any new Component will be inserted AFTER current record):", ""},
    OrmEditorControl{0, K::Label, 910, 75, 180, 30, "2a. Manual insert/delete controls:", ""},
    OrmEditorControl{kOrmEditorPrevious, K::Button, 670, 110, 60, 20, "<",
                     "Goto PREVIOUS record/pin in the sequence"},
    OrmEditorControl{kOrmEditorNext, K::Button, 730, 110, 60, 20, ">", "Goto NEXT record/pin in the sequence"},
    OrmEditorControl{kOrmEditorInsertBefore, K::Button, 910, 110, 120, 20, "< Manual Insert Before",
                     "Inserts single pin record BEFORE the current record/pin"},
    OrmEditorControl{kOrmEditorInsertAfter, K::Button, 1030, 110, 120, 20, "Manual Insert After >",
                     "Inserts single pin record AFTER the current record/pin"},
    OrmEditorControl{kOrmEditorPrevComponent, K::Button, 670, 135, 60, 20, "<<",
                     "Goto PREVIOUS Component in the sequence"},
    OrmEditorControl{kOrmEditorNextComponent, K::Button, 730, 135, 60, 20, ">>",
                     "Goto NEXT Component in the sequence"},
    OrmEditorControl{kOrmEditorDeleteComponent, K::Button, 910, 135, 240, 20, "Delete Whole Component",
                     "Deletes an entire Component from records"},
    OrmEditorControl{kOrmEditorFirst, K::Button, 670, 160, 60, 20, "First",
                     "Goto FIRST record/pin/component in the sequence (index=2)"},
    OrmEditorControl{kOrmEditorLast, K::Button, 730, 160, 60, 20, "Last",
                     "Goto LAST record/pin/component in the sequence"},
    OrmEditorControl{kOrmEditorDeleteSingle, K::Button, 910, 160, 240, 20, "Delete Single Pin Record",
                     "Deletes single record/pin"},
    // 3. The view.
    OrmEditorControl{0, K::Label, 670, 201, 480, 20,
                     "3. Adjust the image to show the Component (e.g. IC17, CONN23, PL7, U56 etc..):", ""},
    OrmEditorControl{kOrmEditorZoomIn, K::Button, 670, 223, 60, 20, "ZOOM +", ""},
    OrmEditorControl{kOrmEditorZoomWindow, K::WrappedButton, 730, 223, 60, 70, "SELECT ZOOM WINDOW", ""},
    OrmEditorControl{kOrmEditorUp, K::Button, 970, 223, 60, 20, "UP", ""},
    OrmEditorControl{kOrmEditorZoomOut, K::Button, 670, 248, 60, 20, "ZOOM -", ""},
    OrmEditorControl{kOrmEditorLeft, K::Button, 910, 248, 60, 20, "LEFT", ""},
    OrmEditorControl{kOrmEditorCentre, K::Button, 970, 248, 60, 20, "CENTRE", ""},
    OrmEditorControl{kOrmEditorRight, K::Button, 1030, 248, 60, 20, "RIGHT", ""},
    OrmEditorControl{kOrmEditorZoomAll, K::Button, 670, 273, 60, 20, "ZOOM ALL", ""},
    OrmEditorControl{kOrmEditorDown, K::Button, 970, 273, 60, 20, "DOWN", ""},
    // 4. and 5. The new component's name and package.
    OrmEditorControl{0, K::Label, 670, 313, 480, 20,
                     "4. Name the Component you want to add (e.g. IC17, CONN23, PL7, U56 etc..):", ""},
    OrmEditorControl{kOrmEditorComponentName, K::Edit, 670, 335, 180, 20, "Unknown_1", ""},
    OrmEditorControl{kOrmEditorAutoIncrement, K::CheckBox, 862, 335, 240, 20, "Auto Increment Component Number",
                     ""},
    OrmEditorControl{0, K::Label, 670, 375, 480, 20, "5. Select the Component type & quantity of pins:", ""},
    OrmEditorControl{kOrmEditorPackageList, K::DropDown, 670, 397, 180, 20, "", ""},
    OrmEditorControl{kOrmEditorCountLabel, K::RightLabel, 856, 400, 36, 20, "Row 1: ", ""},
    OrmEditorControl{kOrmEditorCountEdit, K::DigitsEdit, 893, 397, 30, 20, "?", ""},
    OrmEditorControl{kOrmEditorCountLabel + 1, K::RightLabel, 931, 400, 36, 20, "Row 2: ", ""},
    OrmEditorControl{kOrmEditorCountEdit + 1, K::DigitsEdit, 968, 397, 30, 20, "?", ""},
    OrmEditorControl{kOrmEditorCountLabel + 2, K::RightLabel, 1006, 400, 36, 20, "Row 3: ", ""},
    OrmEditorControl{kOrmEditorCountEdit + 2, K::DigitsEdit, 1043, 397, 30, 20, "?", ""},
    OrmEditorControl{kOrmEditorCountLabel + 3, K::RightLabel, 1081, 400, 36, 20, "Row 4: ", ""},
    OrmEditorControl{kOrmEditorCountEdit + 3, K::DigitsEdit, 1118, 397, 30, 20, "?", ""},
    // 6. Create, move.
    OrmEditorControl{0, K::Label, 670, 437, 180, 30, "6. New Component will be created AFTER the current Component:",
                     ""},
    OrmEditorControl{0, K::Label, 910, 437, 180, 30, "6a. Move the posistion of a single pin:", ""},
    OrmEditorControl{kOrmEditorCreateComponent, K::Button, 670, 472, 180, 40, "Create New Component", ""},
    OrmEditorControl{kOrmEditorMovePin, K::Button, 910, 472, 120, 40, "Move Pin", ""},
    // 7. Clicks and saving.
    OrmEditorControl{0, K::Label, 670, 537, 480, 20,
                     "7. Follow instructions on PCB image, use (single left mouse click) to ident pin location.", ""},
    OrmEditorControl{0, K::Label, 670, 556, 480, 20, "To create another Component record, goto step 2.", ""},
    OrmEditorControl{0, K::Label, 670, 575, 480, 20,
                     "Ensure you SAVE any changes (or to save as a different file - use the main menu):", ""},
    OrmEditorControl{kOrmEditorQuickSave, K::Button, 670, 597, 120, 40, "Quick Save", ""},
    // The grid: captions, the stored row, the "To write" row.
    OrmEditorControl{0, K::CentredLabel, 10, 663, 60, 20, "Data", ""},
    OrmEditorControl{0, K::CentredLabel, 70, 663, 60, 20, "Record", ""},
    OrmEditorControl{0, K::CentredLabel, 130, 663, 60, 20, "Status", ""},
    OrmEditorControl{0, K::CentredLabel, 190, 663, 120, 20, "Description", ""},
    OrmEditorControl{0, K::CentredLabel, 310, 663, 120, 20, "Component", ""},
    OrmEditorControl{0, K::CentredLabel, 430, 663, 60, 20, "Pin", ""},
    OrmEditorControl{0, K::CentredLabel, 490, 663, 120, 20, "User Text", ""},
    OrmEditorControl{0, K::CentredLabel, 610, 663, 60, 20, "View X", ""},
    OrmEditorControl{0, K::CentredLabel, 670, 663, 60, 20, "View Y", ""},
    OrmEditorControl{0, K::CentredLabel, 730, 663, 60, 20, "Zoom", ""},
    OrmEditorControl{0, K::CentredLabel, 790, 663, 60, 20, "Test X", ""},
    OrmEditorControl{0, K::CentredLabel, 850, 663, 60, 20, "Test Y", ""},
    OrmEditorControl{0, K::CentredLabel, 910, 663, 60, 20, "ScanSig", ""},
    OrmEditorControl{0, K::CentredLabel, 970, 663, 60, 20, "ScanCom", ""},
    OrmEditorControl{0, K::CentredLabel, 1030, 663, 60, 20, "Signature", ""},
    OrmEditorControl{0, K::RightLabel, 10, 688, 60, 20, ".QTP file > ", ""},
    OrmEditorControl{kOrmEditorRecordText, K::GridStoredEdit, 70, 685, 60, 20, "#record", ""},
    OrmEditorControl{1499, K::GridStoredEdit, 130, 685, 60, 20, "Status", ""},
    OrmEditorControl{1497, K::GridStoredEdit, 190, 685, 120, 20, "Description", ""},
    OrmEditorControl{1501, K::GridStoredEdit, 310, 685, 120, 20, "Component", ""},
    OrmEditorControl{1503, K::GridStoredEdit, 430, 685, 60, 20, "Pin", ""},
    OrmEditorControl{1505, K::GridStoredEdit, 490, 685, 120, 20, "User Text", ""},
    OrmEditorControl{1508, K::GridStoredEdit, 610, 685, 60, 20, "View X", ""},
    OrmEditorControl{1510, K::GridStoredEdit, 670, 685, 60, 20, "View Y", ""},
    OrmEditorControl{1512, K::GridStoredEdit, 730, 685, 60, 20, "Zoom", ""},
    OrmEditorControl{1514, K::GridStoredEdit, 790, 685, 60, 20, "Test X", ""},
    OrmEditorControl{1516, K::GridStoredEdit, 850, 685, 60, 20, "Test Y", ""},
    OrmEditorControl{1518, K::GridStoredEdit, 910, 685, 60, 20, "ScanSig", ""},
    OrmEditorControl{1520, K::GridStoredEdit, 970, 685, 60, 20, "ScanCom", ""},
    OrmEditorControl{1522, K::GridStoredEdit, 1030, 685, 60, 20, "Signature", ""},
    OrmEditorControl{0, K::RightLabel, 10, 713, 60, 20, "To write > ", ""},
    OrmEditorControl{1500, K::GridEdit, 130, 710, 60, 20, "Status", ""},
    OrmEditorControl{1498, K::GridEdit, 190, 710, 120, 20, "Description", ""},
    OrmEditorControl{1502, K::GridEdit, 310, 710, 120, 20, "Component", ""},
    OrmEditorControl{1504, K::GridEdit, 430, 710, 60, 20, "Pin", ""},
    OrmEditorControl{1506, K::GridEdit, 490, 710, 120, 20, "User Text", ""},
    OrmEditorControl{1509, K::GridEdit, 610, 710, 60, 20, "View X", ""},
    OrmEditorControl{1511, K::GridEdit, 670, 710, 60, 20, "View Y", ""},
    OrmEditorControl{1513, K::GridEdit, 730, 710, 60, 20, "Zoom", ""},
    OrmEditorControl{1515, K::GridEdit, 790, 710, 60, 20, "Test X", ""},
    OrmEditorControl{1517, K::GridEdit, 850, 710, 60, 20, "Test Y", ""},
    OrmEditorControl{1519, K::GridEdit, 910, 710, 60, 20, "ScanSig", ""},
    OrmEditorControl{1521, K::GridEdit, 970, 710, 60, 20, "ScanCom", ""},
    OrmEditorControl{1523, K::GridEdit, 1030, 710, 60, 20, "Signature", ""},
    OrmEditorControl{kOrmEditorUpdateSingle, K::Button, 1090, 685, 180, 45, "< Update Single Pin Record Only", ""},
    OrmEditorControl{kOrmEditorUpdateDescriptions, K::Button, 190, 735, 120, 20, "^Update^",
                     "Updates all the descriptions for the current Component"},
    OrmEditorControl{kOrmEditorUpdateComponent, K::Button, 310, 735, 120, 20, "^Update^",
                     "Updates the current Component name (will also rebuild Description record)"},
    OrmEditorControl{kOrmEditorUpdateView, K::Button, 610, 735, 180, 20, "^Update^",
                     "Updates the View/Zoom for the current Component"},
    // The board panel.
    OrmEditorControl{kOrmEditorPanel, K::Panel, 10, 10, kOrmEditorPanelSize, kOrmEditorPanelSize, "", ""},
};

// Turns one table entry into a control; the kind alone chooses the create call and its flags. A
// kind added to OrmEditorKind needs its own case here, as there is no default: without one no
// control is created, yet the tool tip line below still runs.
void createControl(const OrmEditorControl& c) {
  // Number 0 in the table marks a control that nothing addresses afterwards, such as a caption, so
  // many entries may share it. A control whose text, state or events are used needs a number of
  // its own.
  const int n = c.number != 0 ? c.number : plat::Any;
  switch (c.kind) {
    case K::Label: plat::createText(n, c.x, c.y, c.w, c.h, c.text); break;
    case K::RightLabel: plat::createText(n, c.x, c.y, c.w, c.h, c.text, plat::TextRight); break;
    case K::CentredLabel: plat::createText(n, c.x, c.y, c.w, c.h, c.text, plat::TextCenter); break;
    case K::Button: plat::createButton(n, c.x, c.y, c.w, c.h, c.text); break;
    case K::WrappedButton: plat::createButton(n, c.x, c.y, c.w, c.h, c.text, plat::ButtonWrap); break;
    case K::Edit: plat::createEdit(n, c.x, c.y, c.w, c.h, c.text); break;
    case K::ReadOnlyEdit: plat::createEdit(n, c.x, c.y, c.w, c.h, c.text, plat::EditReadOnly); break;
    case K::GridEdit: plat::createEdit(n, c.x, c.y, c.w, c.h, c.text, plat::TextCenter); break;
    // The stored row differs from the "To write" row below it only by being read-only: the user
    // edits the lower row, and an update button carries it into the plan.
    case K::GridStoredEdit:
      plat::createEdit(n, c.x, c.y, c.w, c.h, c.text, plat::TextCenter | plat::EditReadOnly);
      break;
    case K::DigitsEdit: plat::createEdit(n, c.x, c.y, c.w, c.h, c.text, plat::EditDigits); break;
    case K::CheckBox: plat::createCheckBox(n, c.x, c.y, c.w, c.h, c.text); break;
    case K::DropDown:
      plat::createCombo(n, c.x, c.y, c.w, c.h);
      // The items must be shown exactly as the package table spells them, leading blanks included:
      // ORM_PackageTemplate and ORM_PackageListChanged find the package by comparing the selected
      // text, not the index. " Custom (1 row)" without its first blank would match nothing.
      for (const char* item : ORM_PackageItems()) plat::addItem(n, -1, item);
      break;
    case K::Panel:
      // The panel starts out black. ORM_DrawEditorImage later replaces this with the painted
      // board, so the black image shows only until the first draw.
      plat::createImageControl(n, c.x, c.y, c.w, c.h, kOrmEditorBlackImage, plat::ImageClicks);
      break;
  }
  // An empty text means no tool tip. The pointer is read without a test, so a table entry must
  // give "" and not a null pointer. An entry with a tool tip also needs its own number, since n is
  // plat::Any for the unnumbered ones.
  if (*c.toolTip != '\0') plat::setToolTip(n, c.toolTip);
}

// The handlers of a control event of window 1356, each a separate test in
// the editor's order: records and view, then the package list and Create New
// Component, then Move Pin, Quick Save and the left click.
void controlEvent(const plat::Event& e) {
  // The tests are not exclusive: a button's own action runs first, and then the same event can
  // still reach the left click at the end, which redraws the panel with what the action changed.
  const int c = e.control;
  if (c == kOrmEditorSelectImage) ORM_SelectBoardImage();
  // This call, ORM_EditorMaintain and ORM_EditorZoomPan each switch on the control number and do
  // nothing for a number that is not theirs. Their results can therefore be ignored and the calls
  // made for every event.
  ORM_EditorNavigate(c);
  ORM_EditorMaintain(c);
  if (c == kOrmEditorDeleteComponent) ORM_DeleteWholeComponent();
  ORM_EditorZoomPan(c);
  // This only arms the zoom window; its corners come from later clicks on the panel, which
  // idleClick passes to ORM_ZoomWindowClick while ZoomWindowStep is not 0.
  if (c == kOrmEditorZoomWindow) ORM_StartZoomWindow();
  if (c == kOrmEditorUpdateSingle) ORM_UpdateSingleRecord();
  // The three "^Update^" buttons share one function, and the control number passed on tells it
  // which of them was pressed.
  if (c == kOrmEditorUpdateDescriptions || c == kOrmEditorUpdateComponent || c == kOrmEditorUpdateView) {
    ORM_UpdateComponentRows(c);
  }
  if (c == kOrmEditorPackageList) ORM_PackageListChanged();
  // The right click is tested without regard to the control, so it starts a component from
  // anywhere in the window that reports one. Even when the selected item has no template,
  // ORM_CreateNewComponent moves the current record to the last row of its component.
  if (c == kOrmEditorCreateComponent || e.subtype == plat::ChangeRightClick) ORM_CreateNewComponent();
  // Sets MovePinPending, which the left click below sees in this same event. The button lies
  // beside the panel, so that click is not on the panel and the pending move survives it; the next
  // click on the panel places the pin.
  if (c == kOrmEditorMovePin) ORM_StartMovePin();
  if (c == kOrmEditorQuickSave) ORM_QuickSave();
  // A plain left click on any control (a button, the check box, the panel)
  // ends with a redraw.  Only a mouse click has a position: a button pressed
  // from the keyboard places nothing, wherever the pointer rests.  Typing,
  // picking from the list, drags, right and double clicks are no plain click.
  if (e.subtype == plat::ChangeClick) {
    // The position -1, -1 fails the mx >= 0 test in ORM_EditorLeftClick, so a key press skips
    // placement, selection and pin move but still gets the redraw.
    ORM_EditorLeftClick(e.byMouse ? e.x : -1, e.byMouse ? e.y : -1);
  }
}

} // namespace

// The view refers to the constant table itself, which lasts as long as the program, so a caller
// may keep it.
std::span<const OrmEditorControl> ORM_EditorControls() { return kControls; }

// Builds the window alone: the session, the current record and the event loop are left untouched.
// It returns false before any control is created when the window does not open.
bool ORM_BuildRecordEditorWindow() {
  if (plat::openWindow(kOrmEditorWindow, 0, 0, kWindowWidth, kWindowHeight, "Edit/Add Records & Images",
                       plat::WinTitleBar | plat::WinSystemMenu | plat::WinMaximize) == 0) {
    return false;
  }
  plat::useWindow(kOrmEditorWindow);
  // This image has to exist before the loop below, because the panel's entry in the table is
  // created with it.
  plat::createImage(kOrmEditorBlackImage, kOrmEditorPanelSize, kOrmEditorPanelSize, 24, ColourBlack);
  for (const OrmEditorControl& c : kControls) createControl(c);
  return true;
}

// Opens the editor ready for its first event, and the order matters: the controls must exist
// before their states are set and the panel is drawn, and the session must be fresh before the
// first pass. On false there is nothing to close.
bool ORM_OpenRecordEditor() {
  if (!ORM_BuildRecordEditorWindow()) {
    ShowMessage("Error #xxxx Edit Image window won't start");
    return false;
  }
  // Also clears the Quit left by the previous closing; otherwise the loop of a second opening
  // would end before its first event.
  ORM_EditorSession = OrmEditorSession{};
  // The placement may have been left running when the editor closed: the
  // pass in which it ends, the first one included, names the next component.
  ORM_EditorSession.PreviousPlacementStep = ORM_PlacementStep;
  ORM_PcbZoomOut = 0;
  ORM_ReloadEditorRecord();
  // Item 0 is the heading ".... Components ....", which has no template, so Create New Component
  // starts no placement until a package is picked.
  plat::setState(kOrmEditorPackageList, 0);
  plat::setState(kOrmEditorAutoIncrement, 1);
  // The table creates all four count fields visible. Hiding them gives what ORM_PackageListChanged
  // would give for the heading, whose shown count is 0. The k offsets rely on the four edits, and
  // likewise the four labels, being numbered consecutively.
  for (int k = 0; k < 4; ++k) {
    plat::hideControl(kOrmEditorCountEdit + k, true);
    plat::hideControl(kOrmEditorCountLabel + k, true);
  }
  ORM_DrawEditorImage();
  return true;
}

// Handles one event from start to end. The notices and the component naming run in every pass,
// whatever the event was, so they do not depend on the user touching a control.
void ORM_RecordEditorPass(const plat::Event& e) {
  EventCode = e.kind;
  // Control events of other windows (the main window's) are not the
  // editor's: they are dropped, as are its menu events.
  if (e.kind == plat::EventControl && e.window == kOrmEditorWindow) controlEvent(e);
  // The communication thread goes on while the editor is open: a watchdog
  // stop is reported here, not only after the editor has closed.
  ORM_ShowLinkNotices();
  // Comes after the control event so that a click which ends a placement is noticed in the same
  // pass. For an abandoned placement ORM_EditorLeftClick has by then set PreviousPlacementStep to
  // 0, and no next name is made.
  ORM_ComponentNameIncrement();
  // A close request of any window ends the editor (and only the editor).
  if (e.kind == plat::EventClose) ORM_EditorSession.Quit = true;
}

// The trees are filled again because the editor may have inserted, deleted or renamed rows while
// it was open. ORM_PlacementStep is not reset here, so a placement still running outlives the
// window.
void ORM_CloseRecordEditor() {
  plat::closeWindow(kOrmEditorWindow);
  ORM_FillTestTree();
  ORM_FillBadTree();
}

// Returns only when the editor has closed, and gives 0 whether it opened or not. Quit is tested
// between passes, so the pass that receives the close request still runs to its end before the
// window goes.
int ORM_RecordEditorWindow() {
  if (!ORM_OpenRecordEditor()) return 0;
  while (!ORM_EditorSession.Quit) {
    // Runs before the wait, so whatever the hook does is done before the next event is taken.
    if (ORM_EditorPassHook) ORM_EditorPassHook();
    ORM_RecordEditorPass(plat::waitEvent(kWaitMs));
  }
  ORM_CloseRecordEditor();
  return 0;
}
