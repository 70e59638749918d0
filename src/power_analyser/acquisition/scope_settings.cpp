// The scope's settings as the communication thread sees them (one copy the
// GUI thread publishes whole), and the scale labels and background
// parameters of ScopeFrame, from which the shared renderer draws the scope
// background (image 2358).
#include "power_analyser/acquisition/acquisition.h"

#include <mutex>

#include "app/resources/layout.h"
#include "app/settings/settings_keys.h"

std::atomic<float> WEL_ScopeTimebase{0.02f};
std::string WEL_ScopeVoltsLabel;
std::string WEL_ScopeAmpsLabel;

namespace {

std::mutex g_settingsMutex;
WEL_ScopeSettings g_settings; // guarded by g_settingsMutex

} // namespace

void WEL_PublishScopeSettings() {
  WEL_ScopeSettings s;
  s.GainVolts = WEL_Scope1VerticalGainVolts;
  s.GainAmps = WEL_Scope1VerticalGainAmps;
  s.Timebase = WEL_ScopeTimebase.load();
  s.Dejitter = WEL_Scope1Dejitter;
  s.LinesDots = WEL_Scope1LinesDots;
  s.GraticuleMode = WEL_Scope1GraticuleMode;
  s.CrosshairMode = WEL_Scope1CrosshairMode;
  s.VerticalDivisions = WEL_Scope1VerticalDivisions;
  s.HorizontalDivisions = WEL_Scope1HorizontalDivisions;
  s.Background = WEL_ColourScope1Background;
  s.Outline = WEL_ColourScope1Outline;
  s.Graticule = WEL_ColourScope1Graticule;
  s.Text = WEL_ColourScope1Text;
  s.VoltsLabels = WEL_ColourScopeXTracePrimary;
  s.AmpsLabels = WEL_ColourScopeXTraceSecondary;
  s.Crosshair = WEL_ColourScopeXCrosshair;
  s.VoltsTrace = ORM_ColourScopeXTraceLiveSig;
  s.AmpsTrace = ORM_ColourScopeXTraceGoldenSig;
  s.OverlayText = ORM_ColourScope1Text;
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_settings = std::move(s);
}

void WEL_SetScopeSettingsForTest(const WEL_ScopeSettings& s) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_settings = s;
}

WEL_ScopeSettings WEL_ScopeSettingsNow() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return g_settings;
}

void WEL_DrawScopeLabels() {
  const WEL_ScopeSettings s = WEL_ScopeSettingsNow();
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  WEL_ScopeVoltsLabel = WEL_VoltsLabelText(WEL_ScopeVoltsFullScale.load());
  WEL_ScopeAmpsLabel = WEL_AmpsLabelText(WEL_ScopeAmpsFullScale.load());
  ScopeFrameRecord& f = ScopeFrame;
  const std::string volts = WEL_ScopeVoltsLabel;
  const std::string amps = WEL_ScopeAmpsLabel;
  // Left: the voltage scale; below: the time per division; right: the
  // current scale, its negative end at the bottom.
  const std::string labels[13] = {"",   "+" + volts + "V", "0V", "-" + volts + "V",
                                  "",   WEL_TimePerDivisionText(s.Timebase, s.HorizontalDivisions),
                                  "",   "-" + amps + "A",  "0A", "+" + amps + "A",
                                  "",   "",                ""};
  for (int k = 1; k <= 12; ++k) {
    f.Label[k] = labels[k];
  }
  f.TickMask = "111111111111";
  // Near-solid graticule lines: dashes of 4 pixels with gaps of 1 (the
  // signature analyser's scope keeps its sparse dots of 1 with gaps of 4).
  f.DotLength = 4;
  f.DotGap = 1;
  f.TickLength = 5;
  f.BackgroundColour = s.Background;
  f.OutlineColour = s.Outline;
  f.GraticuleColour = s.Graticule;
  f.AxisTextColour = s.Text;
  f.LeftTextColour = s.VoltsLabels;
  f.RightTextColour = s.AmpsLabels;
  f.CrosshairColour = s.Crosshair;
  f.GraticuleMode = s.GraticuleMode;
  f.CrosshairMode = s.CrosshairMode;
  f.VerticalDivisions = s.VerticalDivisions;
  f.HorizontalDivisions = s.HorizontalDivisions;
  DrawScopeBackground();
}
