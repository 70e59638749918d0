// The signature analysers' test plans: the plans folder's one header.
//
// A test plan is one table of texts, ORM_TestPlan: rows 0..R and fields
// 0..F, row 1 the plan header, rows 2..R one record per probed pin.  Row 0
// and field 0 exist but are never read, written or stored.  It is stored as
// a .qtp file: one line per row 1..R, fields 1..F joined by ",", a "," in a
// field written as "£", CR LF after every row.
//
// Threads.  Everything here runs on the GUI thread only: ORM_TestPlan,
// ORM_CurrentRecord and ORM_LastShownRecord are written and read by the plan
// commands, the record editor and the test station's handler, never by a
// communication thread, so none is guarded.
//
// Which file defines what:
//   table.cpp          ORM_PlanTable (the one bounds-checked accessor of
//                      every field), ORM_TestPlan, ORM_CurrentRecord
//   text_forms.cpp     the family's number texts: ORM_LeadingInteger,
//                      ORM_DecimalValue, ORM_FloatValue, ORM_FloatText
//   plan_file.cpp      ORM_ReadTestPlan, ORM_WriteTestPlan, ORM_WritePlanTable,
//                      ORM_PlanFileReadable and the reader's limits
//   records.cpp        the row operations (next, previous, insert, delete,
//                      renumber)
//   default_plan.cpp   ORM_PrepareDefaultPlan, the start-up step
//   commands.cpp       File > New, Open and Save, the recent list,
//                      ORM_LastShownRecord
// What the plan commands call in the test station (its state refresh and
// trees) is declared after them and defined in signature_analyser/station.
// The record editor (window 1356), in which the user builds a plan on its
// board picture:
//   editor_window.cpp  its control table, building, event loop and closing:
//                      ORM_RecordEditorWindow, the per-opening session
//   editor_grid.cpp    the working copies and their reload, the record grid
//                      and the updates from its "To write" row, Quick Save
//   editor_records.cpp navigation, insert and delete, ORM_FindComponentRows,
//                      Delete Whole Component
//   editor_view.cpp    the board picture's choice, zoom and pan
//   editor_panel.cpp   ORM_DrawEditorImage, the mouse mapping, the click
//                      handling, record selection by click, Move Pin
//   zoom_window.cpp    SELECT ZOOM WINDOW and its two corners
//   package_templates.cpp  the package list and its templates, the count
//                      fields, Create New Component
//   pin_placement.cpp  the placement state machine, the pin records and the
//                      component-name increment
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// ===================================================================== table.cpp
// ---------------------------------------------------------------- field map
// Fields of a record row (every field is text; whole numbers as decimal
// digits with an optional "-"; decimals in the float text form).
constexpr int kOrmFieldRecord = 1;       // the row number; "delete" while a component is deleted
constexpr int kOrmFieldGenVoltage = 2;   // generator peak millivolts
constexpr int kOrmFieldVoltageUnit = 3;  // "mVpk"
constexpr int kOrmFieldGenResistance = 4; // series ohms
constexpr int kOrmFieldResistanceUnit = 5; // "ohms"
constexpr int kOrmFieldGenFrequency = 6; // hertz
constexpr int kOrmFieldFrequencyUnit = 7; // "Hz"
constexpr int kOrmFieldDescription = 8;  // Component + ", Pin " + Pin
constexpr int kOrmFieldStatus = 9;       // "Untested", "Good", "Bad", "NoTest"; "" in a blank row
constexpr int kOrmFieldComponent = 10;
constexpr int kOrmFieldPin = 11;
constexpr int kOrmFieldUserText = 12;
constexpr int kOrmFieldViewX = 14;       // centre of the pin's board view, picture pixels
constexpr int kOrmFieldViewY = 15;
constexpr int kOrmFieldZoom = 16;        // decimal, 1 = whole picture
constexpr int kOrmFieldTestX = 17;       // the pin's marker, picture pixels
constexpr int kOrmFieldTestY = 18;
constexpr int kOrmFieldScanSig = 27;     // scanner channels, 0 = none
constexpr int kOrmFieldScanCom = 28;
constexpr int kOrmFieldSignature = 30;   // "Yes" when a golden signature is stored, else "No"
constexpr int kOrmFieldPointCount = 31;  // 64
// Fields of the header row (row 1).
constexpr int kOrmHeaderPicture = 13;    // board picture, relative below the working folder, "" = none
constexpr int kOrmHeaderViewX = 14;      // picture width / 2
constexpr int kOrmHeaderViewY = 15;      // picture height / 2
constexpr int kOrmHeaderZoom = 16;       // "1"
// The board-under-test block is the golden block shifted by 288 fields:
// fields 289..295 as 1..7, 319 as 31, 320..447 as 32..159.
constexpr int kOrmDutBlockOffset = 288;
// Field of point i (1..64) of a block (0 = golden, other = board under test).
constexpr int ORM_PointVoltageField(int i, int block) { return 30 + 2 * i + (block == 0 ? 0 : kOrmDutBlockOffset); }
constexpr int ORM_PointCurrentField(int i, int block) { return 31 + 2 * i + (block == 0 ? 0 : kOrmDutBlockOffset); }

// ---------------------------------------------------------------- limits
// F of the table at program start and of a plan made by File > New.
constexpr int kOrmPlanStartFields = 576;
// The largest plan the program holds.  A plan of a thousand records with
// both signatures is a 3.8 MB file, 577,000 cells and about 4 MB of memory
// (the table takes about the size of its file); a real board has a few
// hundred pins.  These bounds stop a file that is no plan from taking the
// program's memory: at 40 MiB (some 9,000 records with both signatures) the
// program stays below 100 MB with the plan open.  The reader refuses a file
// beyond them, and the row operations and field writes never grow a table
// beyond the row and cell bounds.
constexpr int kOrmPlanMaxRows = 100000;              // R
constexpr int64_t kOrmPlanMaxCells = 20000000;       // R x F
constexpr int64_t kOrmPlanMaxFileBytes = 40ll << 20; // a .qtp file, 40 MiB

// ---------------------------------------------------------------- the table
// A table of texts with rows 0..lastRow() and fields 0..lastField(), every
// row as wide as the others.  Every read and write of a plan field goes
// through field() / setField(): a read outside the table gives "", a write
// outside rows 1..R or fields 1..F is refused (only reading a plan file
// sets the width).  Memory follows the text held, not rows x fields: each row keeps
// its fields up to the last non-empty one, each as a length and its bytes
// (an empty field costs one byte, a row of empty fields nothing).
class ORM_PlanTable {
public:
  // Rows 0..1, fields 0..576, all empty: the table at program start.
  ORM_PlanTable();
  // Rows 0..lastRow, fields 0..lastField, all empty (each bound at least 1
  // and at most the limits above).
  ORM_PlanTable(int lastRow, int lastField);

  int lastRow() const { return static_cast<int>(rows_.size()) - 1; } // R
  int lastField() const { return lastField_; }                        // F
  // A number that changes whenever rows are inserted or removed or a table
  // is made (never twice the same in a run): whoever remembers a row can
  // tell whether the rows have moved since.  Field writes keep it.
  uint64_t revision() const { return revision_; }
  // A number that changes with every change of the table (a field written,
  // a row put, rows inserted or removed, a table made), never twice the
  // same in a run: whoever keeps something computed from the fields can
  // tell whether it still holds.  A copy of a table keeps its stamp.
  uint64_t stamp() const { return stamp_; }

  // The text of (row, field); "" outside rows 1..R and fields 1..F.
  std::string field(int row, int field) const;
  // The same read as a whole number (leading-integer parse) or a decimal
  // (decimal parse as a 32-bit float); 0 when the field holds none.
  int64_t integerField(int row, int field) const;
  float floatField(int row, int field) const;

  // Writes the text of (row, field).  Refused (false, nothing changed) for
  // a row outside 1..R or a field outside 1..F.
  bool setField(int row, int field, std::string_view text);
  // The same with a whole number in decimal digits, or a float in the
  // float text form (ORM_FloatText).
  bool setIntegerField(int row, int field, int64_t value);
  bool setFloatField(int row, int field, float value);

  // Inserts `count` empty rows before row `at` (1..R+1): rows at..R move
  // down.  Refused (false) outside that range, for count < 1, or when the
  // table would pass kOrmPlanMaxRows or kOrmPlanMaxCells.
  bool insertRows(int at, int count);
  // Removes rows first..first+count-1 (all within 2..R, the header stays):
  // the rows after them move up.  Refused (false) otherwise.
  bool eraseRows(int first, int count);

  // The non-empty and empty fields of a row in order, for the writer:
  // start with pos = 0; each call gives the next stored field's text and
  // returns the position after it, or npos after the row's last stored
  // field (fields after it are empty).  Rows outside 1..R store none.
  std::size_t nextStoredField(int row, std::size_t pos, std::string_view& text) const;

  // Builds whole rows for the reader: fields are added in order 1, 2, ...
  class RowBuilder {
  public:
    void addField(std::string_view text);
    int fieldCount() const { return fields_; }
    void clear();

  private:
    friend class ORM_PlanTable;
    std::string bytes_;
    int fields_ = 0;
    int pendingEmpty_ = 0; // empty fields not yet written (only needed before a text)
  };
  // Replaces row `row` (1..R) by the builder's fields; false when the row is
  // outside the table or the builder holds more than F fields.  The builder
  // is left empty.
  bool putRow(int row, RowBuilder& builder);

private:
  std::vector<std::string> rows_; // index 0..R; row 0 stays empty
  int lastField_;
  uint64_t revision_;
  uint64_t stamp_;
};

// The signature analyser's test plan, from program start to exit.
extern ORM_PlanTable ORM_TestPlan;
// The current row of ORM_TestPlan: 1 (the header) at start and after a plan
// is opened or made new; records start at row 2.
extern int ORM_CurrentRecord;

// ===================================================================== text_forms.cpp
// The number texts of plan fields, the same in every locale.
//
// Whole numbers: blanks and tabs, an optional sign and digits; reading stops
// at the first other character; 0 when no digit comes first ("12.7" 12,
// "?" 0, "-27575" -27575); beyond the int64 range the nearest limit.
int64_t ORM_LeadingInteger(std::string_view text);
// Decimals: blanks and tabs, a sign, digits with one point, an exponent;
// reading stops where the number cannot go on (" -0.25V" -0.25).  Never
// "NaN", an infinity or hexadecimal: those give 0, and so does a value
// beyond the range of a double.
double ORM_DecimalValue(std::string_view text);
// The same as a 32-bit float; a value beyond the float range gives 0.
float ORM_FloatValue(std::string_view text);
// The float text form of points and zooms: the float's exact binary value
// with 10 decimals, trailing zeros and then a bare point removed (0.5f
// "0.5", 2 "2", 0.1f "0.1000000015"); zero, -0.0 and a negative value whose
// ten decimals are all zero print "0"; "NaN", "+Infinity", "-Infinity".
// GUI thread (it goes through StripTrailingZeros and its TrimmedNumberText).
std::string ORM_FloatText(float value);

// ===================================================================== plan_file.cpp
// Replaces ORM_TestPlan by the plan in `file` (a stored name: backslashes
// are turned when the file is opened).  Rows are the file's lines (CR LF, a
// lone LF and a lone CR each end a line; a final line end starts no line;
// at least one row); F is the largest field count of any line (commas + 1),
// so no text is lost; every "£" reads as ",".  ORM_CurrentRecord is not
// changed.
// On failure (the file cannot be opened or read, is larger than
// kOrmPlanMaxFileBytes, or would pass kOrmPlanMaxRows or kOrmPlanMaxCells)
// "Error #0065 Cannot open .qtp file" is shown, the cause logged, the table
// stays as it was and the result is false.
bool ORM_ReadTestPlan(const std::string& file);
// Writes ORM_TestPlan to `file`: rows 1..R, fields 1..F joined by ",", a ","
// in a field written as "£", a CR or LF in a field as a blank, CR LF after
// every row.  The file is replaced whole or not at all: on failure "Error
// #0064 File cannot be created" is shown, the old file is left as it was
// and the result is false.
bool ORM_WriteTestPlan(const std::string& file);
// The same for any table.
bool ORM_WritePlanTable(const ORM_PlanTable& table, const std::string& file);
// Whether `file` can be opened and read (a folder cannot).
bool ORM_PlanFileReadable(const std::string& file);

// ===================================================================== records.cpp
// The current row moves by one: at most to R, at least to 1.
void ORM_NextRecord();
void ORM_PreviousRecord();
// One empty row at the current row, which it becomes; the rows from there
// on move down.  Nothing happens with the header (or no row) current.
void ORM_InsertRecordBefore();
// `count` empty rows (brought into 1..1000) after the current row; the first
// of them becomes current.
void ORM_InsertRecordsAfter(int64_t count);
// Removes `count` rows (brought into 1..1000, and to at most R - current +
// 1) from the current row on; the current row then stays, at most the new
// R.  Nothing happens when the current row is below 2 or above R.
void ORM_DeleteRecords(int64_t count);
// Field 1 of every row 1..R becomes its row number (the header "1").
void ORM_RenumberRecords();
// All of them leave the table unchanged when it would pass the limits.

// ===================================================================== default_plan.cpp
// The plan made when none can be read at start.
inline const std::string kOrmUntitledPlan = "testplans\\untitled.qtp";
// Start-up, after the fonts and before the graphics: makes the folder
// "testplans"; when the plan named by ORM_TestPlanFileName cannot be read,
// names "testplans\untitled.qtp" instead (in memory only) and, when that
// cannot be read either, writes it as 576 commas without a line end; then
// reads the named plan (ORM_ReadTestPlan, which reports a failure).
void ORM_PrepareDefaultPlan();

// ===================================================================== commands.cpp
// The record whose generator settings the station applied last (-100 at
// start); set to 0 when a plan is opened or made new, so that the station
// applies the current record's settings on its next pass.
extern int ORM_LastShownRecord;
// The recent list: ORM_TestPlanFileNameRecent1..8 (settings), slot k shown
// by item 1360 + k of menu bar 30; an unused slot holds "untitled.qtp".
constexpr int kOrmRecentPlans = 8;
constexpr int kOrmRecentFirstItem = 1361;
inline const std::string kOrmNoRecentPlan = "untitled.qtp";
// Recent slot k (1..8, brought into that range).
std::string& ORM_RecentPlan(int slot);

// File > New (menu item 25), "Advanced" mode only ("Basic" and "Basic-Auto"
// show "Info #0063 This function is only available in Advanced mode.", any
// other mode does nothing).  Asks for the file first; cancelled, or when the
// empty plan (one header row of 576 fields) cannot be written there or read
// back, nothing else changes.  Then: current record 1, ORM_LastShownRecord 0,
// ORM_UpdateMenuState, the name remembered (and written to settings.txt),
// ORM_UpdateRecentList, check box 1412 ticked, tree 240 cleared,
// ScopeBackgroundDirty and RedrawPending raised, ORM_FillTestTree,
// ORM_FillBadTree, ORM_UpdateMenuState.
void ORM_NewTestPlan();
// File > Open (item 26): the open requester, then ORM_OpenTestPlan of the
// chosen file; nothing when it is cancelled.  FilePath holds the choice.
void ORM_OpenTestPlanDialog();
// Opens a plan by name (the requester, recent items 1361..1368).  When it
// cannot be read (#0065) nothing else changes.  Otherwise: current record
// 1, ORM_LastShownRecord 0, ORM_UpdateMenuState, the name remembered (and
// written to settings.txt), tree 240 cleared, RedrawPending raised,
// ORM_UpdateRecentList.
void ORM_OpenTestPlan(const std::string& file);
// File > Save (item 27): the save requester with the current name, then
// ORM_WriteTestPlan of the chosen file.  The chosen name is not remembered:
// ORM_TestPlanFileName and the recent list stay as they are.
void ORM_SaveTestPlanAs();
// Brings ORM_TestPlanFileName to the top of the recent list (exact
// comparison; the last slot holding it counts).  A name already listed only
// moves, in memory; a new one pushes the last slot out and all eight slots
// are written to settings.txt.  Items 1361..1368 of menu bar 30, where they
// exist, are retitled with the slots.
void ORM_UpdateRecentList();

// ===================================================================== the test station's
// State refresh (station/menu_state.cpp) and the two trees (station/trees.cpp),
// as the plan commands and the record editor call them.
void ORM_UpdateMenuState();
void ORM_FillTestTree();
void ORM_FillBadTree();

// ===================================================================== the record editor
// Everything below runs on the GUI thread, inside the editor's own event
// loop; the main loop (and so the test station's handler) does not run while
// the editor is open.  The communication thread shares none of it.

// ---------------------------------------------------------------- objects
constexpr int kOrmEditorWindow = 1356;      // "Edit/Add Records & Images", 1280 x 760
constexpr int kOrmEditorPanel = 1527;       // board panel, 640 x 640 at 10, 10
constexpr int kOrmEditorBlackImage = 2299;  // shown by the panel until the first redraw
constexpr int kOrmEditorPictureImage = 2300; // the board picture, loaded to learn its size
constexpr int kOrmEditorPanelSize = 640;
// Steps 1 to 3: picture, records, view.
constexpr int kOrmEditorSelectImage = 1524;
constexpr int kOrmEditorImageFileText = 1525;
constexpr int kOrmEditorPrevious = 1481, kOrmEditorNext = 1482;
constexpr int kOrmEditorPrevComponent = 1483, kOrmEditorNextComponent = 1484;
constexpr int kOrmEditorFirst = 1538, kOrmEditorLast = 1539;
constexpr int kOrmEditorInsertBefore = 1541, kOrmEditorInsertAfter = 1540;
constexpr int kOrmEditorDeleteSingle = 1542, kOrmEditorDeleteComponent = 1543;
constexpr int kOrmEditorZoomIn = 1533, kOrmEditorZoomOut = 1534, kOrmEditorZoomAll = 1535;
constexpr int kOrmEditorZoomWindow = 1536;
constexpr int kOrmEditorUp = 1528, kOrmEditorDown = 1529, kOrmEditorLeft = 1530, kOrmEditorRight = 1531;
constexpr int kOrmEditorCentre = 1532;
// Steps 4 to 7: the new component.
constexpr int kOrmEditorComponentName = 1472;
constexpr int kOrmEditorAutoIncrement = 1486;
constexpr int kOrmEditorPackageList = 1487;
constexpr int kOrmEditorCountEdit = 1488;  // 1488..1491, digits only, "?" at opening
constexpr int kOrmEditorCountLabel = 1492; // 1492..1495, right-aligned, beside them
constexpr int kOrmEditorCreateComponent = 1475;
constexpr int kOrmEditorMovePin = 1476;
constexpr int kOrmEditorQuickSave = 1546;
// The grid and its update buttons.
constexpr int kOrmEditorRecordText = 1496; // "current/last"
constexpr int kOrmEditorUpdateSingle = 1485;
constexpr int kOrmEditorUpdateDescriptions = 1478;
constexpr int kOrmEditorUpdateComponent = 1479;
constexpr int kOrmEditorUpdateView = 1480;

// ---------------------------------------------------------------- editor_window.cpp
// The window's controls, one row each, in the order they are made.  number
// 0: a plain label without a number.
enum class OrmEditorKind {
  Label,         // left-aligned text
  RightLabel,    // right-aligned text
  CentredLabel,  // a grid column's caption
  Button,
  WrappedButton, // caption wrapped onto several lines
  Edit,          // left-aligned
  ReadOnlyEdit,
  GridEdit,      // centred; the "To write" row
  GridStoredEdit, // centred, read-only; the ".QTP file" row
  DigitsEdit,    // digits only (text set by the program, "?", stays)
  CheckBox,
  DropDown,
  Panel,         // the board panel: left, right and double clicks, drags
};
struct OrmEditorControl {
  int number;
  OrmEditorKind kind;
  int x, y, w, h;
  const char* text;
  const char* toolTip; // "" when none
};
std::span<const OrmEditorControl> ORM_EditorControls();

// What lives only while the editor is open, reset each time it opens.
struct OrmEditorSession {
  bool Quit = false;
  int ZoomWindowStep = 0;       // 0 none, 1 waits for the top-left, 2 for the bottom-right corner
  int64_t CornerAX = 0, CornerAY = 0; // the first corner, picture pixels
  int MovePinPending = 0;       // 1 after Move Pin until the next idle panel click
  int PreviousPlacementStep = 0; // ORM_PlacementStep at the end of the previous pass
};
extern OrmEditorSession ORM_EditorSession;

// The editor, from button 1423 "Edit/Add Records": opens window 1356 and
// returns when the user closes it (a close request of any window, the main
// window's included, closes the editor and nothing else).  Then the station's
// trees are rebuilt from the plan as the editor left it; nothing is saved.
// When the window cannot be opened: "Error #xxxx Edit Image window won't
// start", and the trees are not touched.  The caller raises RedrawPending
// afterwards.  Returns 0.
int ORM_RecordEditorWindow();
// Its three parts, for the tests that drive the loop themselves:
// the opening (false, with the message, when the window cannot be made),
bool ORM_OpenRecordEditor();
// one pass of the loop for the event `e` (EventNone: a pass without one),
void ORM_RecordEditorPass(const plat::Event& e);
// and the closing (the window closed, the trees rebuilt).
void ORM_CloseRecordEditor();
// Makes window 1356 with every control of the table and image 2299, as the
// opening does; false when the window cannot be opened.
bool ORM_BuildRecordEditorWindow();
// Called at the top of every pass of the editor's own loop (tests).
extern std::function<void()> ORM_EditorPassHook;

// ---------------------------------------------------------------- editor_grid.cpp
// Working copies of the current record, reloaded after every move; the
// panel drawing and the "To write" row show them.
extern std::string ORM_EditorStatus;    // field 9
extern std::string ORM_BoardImageFile;  // header field 13
extern int64_t ORM_EditorViewX;         // field 14, picture pixels
extern int64_t ORM_EditorViewY;         // field 15
extern float ORM_EditorZoom;            // field 16, 1 = whole picture
extern int64_t ORM_EditorTestX;         // field 17
extern int64_t ORM_EditorTestY;         // field 18
extern std::string ORM_EditorSignature; // field 30
// The text drawn over the top of the panel (a prompt, a progress line); ""
// draws none.  Lives for the whole run, as the placement it prompts for.
extern std::string ORM_EditorPrompt;

// The grid's columns: the field each shows and its two edits (0: none).
struct OrmGridColumn {
  int field;   // 0: "current/last"
  int stored;  // the ".QTP file > " row, read-only
  int toWrite; // the "To write > " row
};
std::span<const OrmGridColumn> ORM_GridColumns();

// The current row is first brought into 1..R; then the working copies are
// loaded from it (and the board picture from the header).  No redraw.
void ORM_ReloadEditorRecord();
// The grid from the current record and the working copies: "current/last",
// both rows, and the picture's name in 1525.
void ORM_RefreshEditorGrid();
// "< Update Single Pin Record Only": the current row's fields from the "To
// write" row as typed, then a reload.
void ORM_UpdateSingleRecord();
// The three "^Update^" buttons: every row of the current component gets the
// typed Description (1478); the typed Component, and the Descriptions built
// from it (1479); the typed View X, View Y and Zoom (1480).  Nothing with
// the header current.
void ORM_UpdateComponentRows(int button);
// Quick Save: the plan to ORM_TestPlanFileName, no question asked (#0064
// when it cannot be written, the old file intact).
void ORM_QuickSave();

// ---------------------------------------------------------------- editor_records.cpp
// The rows of the current record's component: the run of consecutive rows
// around it with its Component text (exact comparison).  The first row is
// never the header: a run reaching up to row 1 starts at 2.
extern int ORM_ComponentFirstRow;
extern int ORM_ComponentLastRow;
void ORM_FindComponentRows();
// The navigation buttons (<, >, <<, >>, First, Last): the new current row,
// then a reload and a redraw.  false for another control.
bool ORM_EditorNavigate(int control);
// Insert Before, Insert After and Delete Single: the row operation only (no
// reload, so the working copies still hold the previous record's values).
bool ORM_EditorMaintain(int control);
// Delete Whole Component, with its progress lines; nothing on the header.
void ORM_DeleteWholeComponent();

// ---------------------------------------------------------------- editor_view.cpp
// Width and height of the board picture `file`, 0 x 0 when it cannot be
// loaded (loads it as image 2300).
void ORM_BoardPictureSize(const std::string& file, int64_t& w, int64_t& h);
// The picture requester; sets ORM_BoardImageFile when a file is chosen (below
// the working folder: relative to it).
void ORM_ChooseBoardImage();
// "Select Image": the requester, then (chosen or not) the view centred on
// the picture at zoom 1 and the header's fields 13 to 16 written.
void ORM_SelectBoardImage();
// ZOOM +, ZOOM -, ZOOM ALL, LEFT, RIGHT, UP, DOWN, CENTRE on the working
// view (nothing is written to the plan).  false for another control.
bool ORM_EditorZoomPan(int control);

// ---------------------------------------------------------------- editor_panel.cpp
// From the last ORM_EditorMouseToImage: picture pixels.
extern int64_t ORM_EditorImageX;
extern int64_t ORM_EditorImageY;
// The grid refreshed, the panel painted from the working copies (image
// 2362) with the prompt centred on its top edge, shown by 1527.  Returns 0.
int ORM_DrawEditorImage();
// A point of window 1356 to picture pixels through the view of the last
// painting: rounded, halves away from zero.  Returns 0.
int ORM_EditorMouseToImage(int64_t mouseX, int64_t mouseY);
// The same mapping as a pure function: panel rectangle px, py, pw, ph and
// the view window left..right, top..bottom.
void ORM_MapPanelPoint(int64_t mouseX, int64_t mouseY, int px, int py, int pw, int ph, int64_t left,
                       int64_t right, int64_t top, int64_t bottom, int64_t& x, int64_t& y);
// A plain left click in the editor at (mx, my) in window 1356 (-1, -1: not
// a mouse click, so nowhere): on the panel, the placement's click while one
// runs, else the idle click (record selection, zoom window, Move Pin); then
// a redraw in every case.
void ORM_EditorLeftClick(int64_t mx, int64_t my);
// "Move Pin": with a record current, its marker waits for the next idle
// click on the panel.
void ORM_StartMovePin();
// Called by ORM_DrawEditorImage after each painting (tests count the
// redraws and read the prompt).
extern std::function<void()> ORM_EditorRedrawHook;

// ---------------------------------------------------------------- zoom_window.cpp
// "SELECT ZOOM WINDOW": the next two idle clicks on the panel are the
// window's corners.
void ORM_StartZoomWindow();
// The idle click's part for a pending zoom window, at picture point (x, y).
void ORM_ZoomWindowClick(int64_t x, int64_t y);
// The zoom that fits the window between two corners into a picture of
// w x h: the smaller of the two fits, at most 25; a side of zero width fits
// the other alone.  NaN when there is no picture or no finite fit (the
// caller then keeps its zoom).
float ORM_ZoomWindowZoom(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t w, int64_t h);

// ---------------------------------------------------------------- package_templates.cpp
// The 64 items of the package list, leading blanks included.
constexpr int kOrmPackageCount = 64;
std::span<const char* const> ORM_PackageItems();
// What a template starts: its kind, the pins of its rows (the first entry
// for "PINS" is the count, for "PINTOPIN" the first and last pin), and which
// of them it sets (the others keep what was stored last).
struct OrmPackageStart {
  std::string Kind;
  int64_t RowPins[4] = {};
  int RowsSet = 0;
};
// The template of a list item, with the custom counts read from the count
// fields' texts; false for the items without one (headings, connectors,
// "120 pin QFP (rectangle)").
bool ORM_PackageTemplate(const std::string& item, const std::string counts[4], OrmPackageStart& out);
// The package list changed: the count fields and their labels shown,
// hidden and relabelled for the selected item.
void ORM_PackageListChanged();
// "Create New Component" (or a right click on the panel): the current row
// to its component's last row, then the selected item's template started.
void ORM_CreateNewComponent();

// ---------------------------------------------------------------- pin_placement.cpp
// The placement of a new component's pins: program-wide, surviving the
// editor's closing.
extern int ORM_PlacementStep;       // 0 none; else the click it waits for
extern std::string ORM_PackageKind; // "PINS", "PINTOPIN", "1ROW".."4ROW"
extern int64_t ORM_RowPins[4];
extern int64_t ORM_NextPin;         // the pin the next click writes
// A row placement's last pin row and the table's revision then: its later
// pins go where it left off, and rows moved by anything else end it with
// nothing written.  ("PINS" and "PINTOPIN" insert each pin after the
// current row whatever these hold.)
extern int ORM_PlacementRow;
extern uint64_t ORM_PlacementRevision;
// Starts a placement (Create New Component with a template).
void ORM_StartPlacement(const OrmPackageStart& start);
enum class OrmPlacementResult { Going, Ended, Abandoned };
// A click on the panel at picture point (x, y) while a placement runs.
OrmPlacementResult ORM_PlacementClick(int64_t x, int64_t y);
// The component name after `name`: its trailing digits plus one, written
// without leading zeros ("R009" "R10"), or "_1" added when it ends in none;
// "" counts as "Unknown".
std::string ORM_NextComponentName(const std::string& name);
// End of every editor pass: when a placement ended in this pass and check
// box 1486 is ticked, field 1472 gets the next name.
void ORM_ComponentNameIncrement();

