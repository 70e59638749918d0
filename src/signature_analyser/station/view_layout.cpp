// The view layout: the big scope, the mini-scopes, the filler below the
// scopes, the board panel and the tree panels on a grid of design units
// right of the ribbon, zoomed to the window's width.
#include <algorithm>
#include <mutex>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "signature_analyser/station/window.h"

// Turns the mode, the view name and the window's inner size into pixel rectangles, then applies
// them to the controls. ORM_ComputeViewLayout resizes no control: it derives the zoom, looks the
// view up in a table of overrides and falls back to a default grid where the view places nothing.
// ORM_LayoutView feeds it the live window, publishes the zoom, the scope frame size and the panel
// sizes, and resizes the controls that exist. Rectangles pass through the global GadgetRect, so
// the order in which they are computed matters.
int ORM_MiniScopeSize[10][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
int ORM_BoardPanelSize[2] = {1, 1};

namespace {

constexpr float kMargin = 2;
// The grid, as decimals: columns and rows of the mini-scope cells.
constexpr float kColumn[3] = {5.0f, 6.666f, 8.333f};
constexpr float kRow[3] = {0.0f, 1.666f, 3.333f};
constexpr float kCell = 1.666f;

struct Place {
  float x, y;
};
struct Box {
  // False leaves the element to its fallback: the board takes the whole right half, a tree panel
  // the rectangle computed before it.
  bool set;
  float x, y, w, h;
};
// What a view moves: mini-scope k (1..9) to a cell, and the board and tree
// panels to rectangles.
struct ViewOverride {
  const char* view;
  // Indexed by k itself, so entry 0 is never read.
  Place mini[10]; // {-1, -1}: the default cell
  Box board, test, bad;
};

constexpr Place D{-1, -1};
constexpr Box None{false, 0, 0, 0, 0};

// A mini-scope left at D still gets its default cell, which may coincide with a placed one: in
// "6miniscopes+TestTree", 8 lands on the cell of 7. Placing decides nothing about visibility.
constexpr ViewOverride kViews[] = {
    {"9miniscopes", {D, D, D, D, D, D, D, D, D, D}, None, None, None},
    {"6miniscopes+TestTree",
     {D, D, {5, 0}, {6.666f, 0}, {5, 1.666f}, {6.666f, 1.666f}, {5, 3.333f}, {6.666f, 3.333f}, D, D},
     None, {true, 8.333f, 0, 1.666f, 5}, None},
    {"3miniscopes+TestTree", {D, D, D, D, {5, 0}, {5, 1.666f}, {5, 3.333f}, D, D, D}, None,
     {true, 6.666f, 0, 3.333f, 5}, None},
    {"3miniscopes+TestTree+BadTree", {D, D, D, D, {5, 0}, {5, 1.666f}, {5, 3.333f}, D, D, D}, None,
     {true, 6.666f, 0, 1.666f, 5}, {true, 8.333f, 0, 1.666f, 5}},
    {"3miniscopes+PCB", {D, D, D, D, {5, 0}, {6.666f, 0}, {8.333f, 0}, D, D, D}, {true, 5, 1.666f, 5, 3.333f},
     None, None},
    {"3miniscopes+PCB+TestTree", {D, D, D, D, {5, 0}, {6.666f, 0}, {8.333f, 0}, D, D, D},
     {true, 5, 1.666f, 3.333f, 3.333f}, {true, 8.333f, 1.666f, 1.666f, 3.333f}, None},
    {"2miniscopes+PCB+TestTree", {D, D, D, D, {5, 0}, D, {6.666f, 0}, D, D, D}, {true, 5, 1.666f, 3.333f, 3.333f},
     {true, 8.333f, 0, 1.666f, 5}, None},
    {"2miniscopes+PCB+TestTree+BadTree", {D, D, D, D, {5, 0}, D, {6.666f, 0}, D, D, D},
     {true, 5, 1.666f, 3.333f, 3.333f}, {true, 8.333f, 1.666f, 1.666f, 3.333f}, {true, 8.333f, 0, 1.666f, 1.666f}},
    {"miniscope+PCB+TestTree+BadTree", {D, D, D, D, {5, 0}, D, D, D, D, D}, {true, 5, 1.666f, 3.333f, 3.333f},
     {true, 8.333f, 0, 1.666f, 5}, {true, 6.666f, 0, 1.666f, 1.666f}},
    {"PCB", {D, D, D, D, D, D, D, D, D, D}, {true, 5, 0, 5, 5}, None, None},
};

// Exact, case-sensitive match; nullptr for an unknown view, which then gets the default places
// throughout.
const ViewOverride* findView(const std::string& view) {
  for (const ViewOverride& v : kViews) {
    if (view == v.view) return &v;
  }
  return nullptr;
}

// Returns a copy, because the next call overwrites GadgetRect.
PanelRect rect(float x, float y, float w, float h, float zoom) {
  LayoutRect(x, y, w, h, zoom, kMargin);
  return GadgetRect;
}

// Clamps before narrowing, so that an extreme 64-bit coordinate cannot wrap into a wrong int.
int toInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1000000, 1000000)); }

void resize(int n, const PanelRect& r) {
  plat::resizeControl(n, toInt(r.x), toInt(r.y), toInt(r.width), toInt(r.height));
}

// A tree panel: the container, its caption as wide as it, the tree below.
void placeTreePanel(int container, int caption, int tree, const PanelRect& r) {
  if (!plat::isControl(container)) return;
  resize(container, r);
  // Width and heights are read back from the controls, not taken from r. With a container 300 high
  // and a caption of 23, the tree starts at 23 and is 277 high.
  const int width = plat::controlWidth(container);
  plat::resizeControl(caption, plat::Keep, plat::Keep, width, plat::Keep);
  const int captionHeight = plat::controlHeight(caption);
  plat::resizeControl(tree, 0, captionHeight, width, std::max(1, plat::controlHeight(container) - captionHeight));
}

} // namespace

ORM_ViewRects ORM_ComputeViewLayout(const std::string& mode, const std::string& view, int innerWidth,
                                    int innerHeight) {
  ORM_ViewRects r;
  const float d = mode == "Basic" || mode == "Basic-Auto" ? 5.0f : 10.0f;
  const PanelRect& lp = LeftPanelRect;
  // Pixels per design unit, with the ribbon's left gap counted again on its right. For a ribbon at
  // x 2, 144 wide, an inner width of 1545 gives 1397 / 10 = 139.7, and 534 in Basic gives 386 / 5
  // = 77.2.
  r.zoom = static_cast<float>(static_cast<double>(innerWidth - lp.x - lp.width - lp.x) / d);
  r.ribbon = {lp.x, lp.y, lp.width, std::max<int64_t>(1, innerHeight - 2 * lp.y)};
  const ViewOverride* v = findView(view);

  r.bigScope = rect(0, 0, 5, 5, r.zoom);
  for (int k = 1; k <= 9; ++k) {
    // Row by row, three to a row: k = 5 gives column 1 and row 1, so (6.666, 1.666).
    Place p{kColumn[(k - 1) % 3], kRow[(k - 1) / 3]};
    if (v != nullptr && v->mini[k].x >= 0) p = v->mini[k];
    r.mini[k - 1] = rect(p.x, p.y, kCell, kCell, r.zoom);
  }
  // Only the corner's position is used, just under the big scope; the filler runs from there to 2
  // pixels short of the window's edges, never below 1 x 1.
  const PanelRect corner = rect(0, 5, 1, 1, r.zoom);
  r.filler = {std::max<int64_t>(corner.x, 1), std::max<int64_t>(corner.y, 1),
              std::max<int64_t>(innerWidth - corner.x - 2, 1), std::max<int64_t>(innerHeight - corner.y - 2, 1)};
  const Box board = v != nullptr && v->board.set ? v->board : Box{true, 5, 0, 5, 5};
  // Must come after the corner and before the tree panels: in "9miniscopes" both panels inherit
  // this rectangle.
  r.board = rect(board.x, board.y, board.w, board.h, r.zoom);
  // A panel the view does not place takes the rectangle computed last.
  r.testPanel = v != nullptr && v->test.set ? rect(v->test.x, v->test.y, v->test.w, v->test.h, r.zoom) : GadgetRect;
  r.badPanel = v != nullptr && v->bad.set ? rect(v->bad.x, v->bad.y, v->bad.w, v->bad.h, r.zoom) : GadgetRect;
  return r;
}

int ORM_LayoutView() {
  const int innerWidth = plat::windowWidth(kMainWindow);
  const int innerHeight = plat::windowHeight(kMainWindow) - plat::menuBarHeight(kMainWindow);
  const ORM_ViewRects r = ORM_ComputeViewLayout(ORM_Mode, ORM_DisplayView, innerWidth, innerHeight);
  LayoutZoom = r.zoom;
  // Only the height changes; position and width are inputs to the next layout.
  LeftPanelRect.height = r.ribbon.height;
  if (plat::isControl(kOrmRibbon)) {
    plat::resizeControl(kOrmRibbon, 0, 0, 1, 1);
    resize(kOrmRibbon, r.ribbon);
  }
  plat::createImage(kOrmPlaceholderImage, 1, 1, 24, ColourBlack);

  {
    // Size and dirty flag change under one lock, so no other holder of it sees the new size
    // without the redraw request.
    std::lock_guard<std::recursive_mutex> lk(ScopeFrameMutex());
    ScopeFrame.Margin = 50;
    ScopeFrame.Width = r.bigScope.width;
    ScopeFrame.Height = r.bigScope.height;
    ScopeBackgroundDirty = 1;
  }
  if (plat::isControl(kOrmBigScope)) {
    plat::setControlImage(kOrmBigScope, kOrmPlaceholderImage);
    plat::hideControl(kOrmBigScope, true);
    resize(kOrmBigScope, r.bigScope);
    // Leaves the big scope shown, whatever its state was before.
    plat::hideControl(kOrmBigScope, false);
  }
  for (int k = 1; k <= 9; ++k) {
    const int n = kOrmMiniScope1 + k - 1;
    // Stored even when the control does not exist. The sizes are indexed from 1, the rectangles
    // from 0.
    ORM_MiniScopeSize[k][0] = toInt(r.mini[k - 1].width);
    ORM_MiniScopeSize[k][1] = toInt(r.mini[k - 1].height);
    if (plat::isControl(n)) {
      plat::setControlImage(n, kOrmPlaceholderImage);
      resize(n, r.mini[k - 1]);
    }
  }
  if (plat::isControl(kOrmFiller)) {
    plat::setControlImage(kOrmFiller, kOrmPlaceholderImage);
    // Re-made at the filler's size only now, after the scopes took the 1 x 1 version; the board
    // panel below gets this larger one.
    plat::createImage(kOrmPlaceholderImage, toInt(r.filler.width), toInt(r.filler.height), 24, ColourBlack);
    plat::setControlImage(kOrmFiller, kOrmPlaceholderImage);
    resize(kOrmFiller, r.filler);
  }
  ORM_BoardPanelSize[0] = toInt(r.board.width);
  ORM_BoardPanelSize[1] = toInt(r.board.height);
  if (plat::isControl(kOrmBoardPanel)) {
    plat::setControlImage(kOrmBoardPanel, kOrmPlaceholderImage);
    resize(kOrmBoardPanel, r.board);
  }
  placeTreePanel(kOrmTestPanel, kOrmTestCaption, kOrmTestTree, r.testPanel);
  placeTreePanel(kOrmBadPanel, kOrmBadCaption, kOrmBadTree, r.badPanel);
  return 0;
}
