// Panel geometry shared by the families' layouts, LayoutRect, and the scope
// background drawn into image 2358 from ScopeFrame.  GUI thread only
// (DrawScopeBackground draws on an image and could run elsewhere, but every
// caller runs it on the GUI thread).
#pragma once

#include <cstdint>
#include <string>

struct PanelRect {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

extern PanelRect LeftPanelRect;  // 2, 2, 100, 100 at start
extern PanelRect RightPanelRect; // 2, 2, 100, 100 (width 0 when hidden)
extern PanelRect ScopeAreaRect;  // 2, 2, 100, 100
extern PanelRect GadgetRect;     // output of LayoutRect
extern int64_t LayoutGap;        // 2
extern float LayoutZoom;         // window pixels per design unit, 139.0

// Design rectangle -> window pixels right of the left panel, into GadgetRect:
// rounded half away from zero, x/y held to 0..5000, width/height to 102..5000.
void LayoutRect(float x, float y, float width, float height, float zoom, float margin);

constexpr int kScopeBackgroundImage = 2358;

// Parameters of DrawScopeBackground; the caller fills them before the call.
struct ScopeFrameRecord {
  int64_t Width = 0, Height = 0;
  int64_t Margin = 50;
  int64_t BackgroundColour = 13353215;
  int64_t OutlineColour = 13353215;
  int64_t GraticuleColour = 13353215;
  int64_t CrosshairColour = 13353215;
  int64_t AxisTextColour = 13353215; // also called the text colour
  int64_t LeftTextColour = 13353215;
  int64_t RightTextColour = 13353215;
  std::string GraticuleMode = "On";
  std::string CrosshairMode = "On";   // "On", "Classic", anything else: none
  int64_t VerticalDivisions = 3;      // per half axis
  int64_t HorizontalDivisions = 3;
  int64_t DotLength = 1;              // dash
  int64_t DotGap = 4;                 // gap
  int64_t TickLength = 5;             // label inset
  std::string Label[13];              // Label[1]..Label[12]; Label[0] unused
  std::string TickMask = "111111111111";
};
extern ScopeFrameRecord ScopeFrame;
// 1 = the scope background must be rebuilt; raised by layouts and colour
// windows, cleared by the scope renderer that rebuilds it.
extern int ScopeBackgroundDirty;

// Largest scope image drawn (each side); larger sizes are held to it.
constexpr int64_t kScopeImageMaxSide = 5000;

// Re-creates image 2358 at ScopeFrame.Width x Height (raised to 10, held to
// kScopeImageMaxSide, written back) and draws fill, graticule, crosshair,
// frame, labels and tick marks.
void DrawScopeBackground();
