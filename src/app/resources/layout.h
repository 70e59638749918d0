// Panel geometry shared by the families' layouts, LayoutRect, and the scope
// background drawn into image 2358 from ScopeFrame.
//
// Threads: the panel records and LayoutRect are GUI thread only.  The scope
// frame is shared: layouts and colour windows change ScopeFrame and raise
// ScopeBackgroundDirty on the GUI thread, while a communication thread may
// compose scope pictures (redraw the background when the flag is up, then
// copy image 2358 under its traces).  ScopeFrameMutex() is the one lock of
// ScopeFrame and of the drawing of image 2358.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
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

// Parameters of DrawScopeBackground; the caller fills them before the call,
// holding ScopeFrameMutex() while it writes or reads any field.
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
extern ScopeFrameRecord ScopeFrame; // guarded by ScopeFrameMutex()
// 1 = the scope background must be rebuilt; raised by layouts and colour
// windows, cleared by the scope renderer that rebuilds it
// (RedrawScopeBackgroundIfDirty).  Any thread.  Code that changes ScopeFrame
// raises it before it lets go of ScopeFrameMutex(), so that a renderer never
// pairs the new frame with the old picture.
extern std::atomic<int> ScopeBackgroundDirty;

// Guards ScopeFrame and the drawing of image 2358.  Recursive, so that a
// caller may hold it while it fills ScopeFrame, draws and copies image 2358,
// and the picture it copies matches the frame it set.  Never held while
// waiting for another thread or a dialog.
std::recursive_mutex& ScopeFrameMutex();

// Largest scope image drawn (each side); larger sizes are held to it.
constexpr int64_t kScopeImageMaxSide = 5000;

// Re-creates image 2358 at ScopeFrame.Width x Height (raised to 10, held to
// kScopeImageMaxSide, written back) and draws fill, graticule, crosshair,
// frame, labels and tick marks.  Takes ScopeFrameMutex() itself; does not
// read or clear ScopeBackgroundDirty.
void DrawScopeBackground();
// The renderer's step, under ScopeFrameMutex(): when ScopeBackgroundDirty is
// raised, clears it and redraws image 2358.  Returns whether it redrew.
bool RedrawScopeBackgroundIfDirty();
