// Graphics, sounds and fonts: the numbered files of the user interface and
// their loaders.
#include "app/resources/graphics.h"

#include <fstream>

#include "app/app.h"
#include "app/messages/messages.h"
#include "platform/platform.h"

// Entries are found through their number field, not by position: 2254 is left out and 2283 is
// followed by 2301, so index + 2166 does not hold throughout. The entry count must equal
// kGraphicsFileCount; with too few, the rest would be zeroed and LoadGraphics would append a null
// file name. Two files, freeze_grey.png and unfreeze_blue.png, stand under two numbers each and
// are loaded once for each.
const GraphicsFile kGraphicsFiles[kGraphicsFileCount] = {
    {2166, "Aenable.png", true},
    {2167, "Benable.png", true},
    {2168, "ABtoggle.png", true},
    {2169, "usbio.png", true},
    {2170, "footpedal.png", true},
    {2171, "10ohms.png", true},
    {2172, "20ohms.png", true},
    {2173, "50ohms.png", true},
    {2174, "100ohms.png", true},
    {2175, "200ohms.png", true},
    {2176, "500ohms.png", true},
    {2177, "1kohms.png", true},
    {2178, "2kohms.png", true},
    {2179, "5kohms.png", true},
    {2180, "10kohms.png", true},
    {2181, "20kohms.png", true},
    {2182, "50kohms.png", true},
    {2183, "100kohms.png", true},
    {2184, "200mV.png", true},
    {2185, "400mV.png", true},
    {2186, "600mV.png", true},
    {2187, "800mV.png", true},
    {2188, "1V.png", true},
    {2189, "2V.png", true},
    {2190, "3V.png", true},
    {2191, "4V.png", true},
    {2192, "5V.png", true},
    {2193, "10V.png", true},
    {2194, "15V.png", true},
    {2195, "20V.png", true},
    {2196, "10Hz.png", true},
    {2197, "20Hz.png", true},
    {2198, "50Hz.png", true},
    {2199, "60Hz.png", true},
    {2200, "100Hz.png", true},
    {2201, "120Hz.png", true},
    {2202, "200Hz.png", true},
    {2203, "400Hz.png", true},
    {2204, "500Hz.png", true},
    {2205, "1KHz.png", true},
    {2206, "2KHz.png", true},
    {2207, "viewport1.png", true},
    {2208, "viewport2.png", true},
    {2209, "viewport3.png", true},
    {2210, "viewport4.png", true},
    {2211, "viewport5.png", true},
    {2212, "viewport6.png", true},
    {2213, "button_output-on_red.png", false},
    {2214, "button_output-off_green.png", false},
    {2215, "button_output-zero_yellow.png", false},
    {2216, "button_measure-only_grey.png", false},
    {2217, "button_leftarrow_grey.png", false},
    {2218, "button_rightarrow_grey.png", false},
    {2219, "button_uparrow_grey.png", false},
    {2220, "button_downarrow_grey.png", false},
    {2221, "button_connected.png", false},
    {2222, "button_no-connect.png", false},
    {2223, "buttonA_grey.png", false},
    {2224, "buttonA_yellow.png", false},
    {2225, "buttonB_grey.png", false},
    {2226, "buttonB_yellow.png", false},
    {2227, "unfreeze_blue.png", false},
    {2228, "freeze_grey.png", false},
    {2229, "snapshot_grey.png", false},
    {2230, "good_72x23.png", false},
    {2231, "good_grey_72x23.png", false},
    {2232, "bad_72x23.png", false},
    {2233, "bad_grey_72x23.png", false},
    {2234, "nosig_72x23_pink.png", false},
    {2235, "notest_72x23.png", false},
    {2236, "questionmark_72x23_yellow.png", false},
    {2237, "good_23x23.png", false},
    {2238, "bad_23x23.png", false},
    {2239, "nosig_23x23_pink.png", false},
    {2240, "notest_23x23.png", false},
    {2241, "questionmark_23x23_yellow.png", false},
    {2242, "block_23x23_black.png", false},
    {2243, "singlecapture_green.png", false},
    {2244, "singlecapture_grey.png", false},
    {2245, "autocapture_yellow.png", false},
    {2246, "captureinprogress_green.png", false},
    {2247, "autotest_yellow.png", false},
    {2248, "testinprogress_green.png", false},
    {2249, "freeze_72x46.png", false},
    {2250, "freeze_grey.png", false},
    {2251, "unfreeze_blue.png", false},
    {2252, "thaw_72x46.png", false},
    {2253, "blank_72x46.png", false},
    {2255, "question_72x46.png", false},
    {2256, "reset_72x46.png", false},
    {2257, "4Arms_grey_72x23.png", false},
    {2258, "4Arms_green_72x23.png", false},
    {2259, "20Arms_grey_72x23.png", false},
    {2260, "20Arms_green_72x23.png", false},
    {2261, "saveimage_grey.png", false},
    {2262, "saveimage_green.png", false},
    {2263, "slide_sw1up_alpha.png", false},
    {2264, "slide_sw2up_alpha.png", false},
    {2265, "slide_sw3up_alpha.png", false},
    {2266, "slide_sw4up_alpha.png", false},
    {2267, "slide_sw5up_alpha.png", false},
    {2268, "slide_sw6up_alpha.png", false},
    {2269, "slide_sw1down_alpha.png", false},
    {2270, "slide_sw2down_alpha.png", false},
    {2271, "slide_sw3down_alpha.png", false},
    {2272, "slide_sw4down_alpha.png", false},
    {2273, "slide_sw5down_alpha.png", false},
    {2274, "slide_sw6down_alpha.png", false},
    {2275, "slide_sw2upRED_alpha.png", false},
    {2276, "slide_sw2downRED_alpha.png", false},
    {2277, "slide_sw4upRED_alpha.png", false},
    {2278, "slide_sw4downRED_alpha.png", false},
    {2279, "HVon_blacktext_142x23.png", false},
    {2280, "HVdischarging_blacktext_142x23.png", false},
    {2281, "HVenable_blacktext_142x23.png", false},
    {2282, "tick_green.png", false},
    {2283, "clock_black_19x19.png", false},
    {2301, "pinout_generic.png", false},
};

const SoundFile kSoundFiles[kSoundFileCount] = {
    {2302, "sounds/capturesignature.wav"},
    {2303, "sounds/capturecomplete.wav"},
    {2304, "sounds/testgood.wav"},
    {2305, "sounds/testbad.wav"},
};

// LoadTableFont searches this by number, so the order is free. The words "Bold" and "Italic" in a
// face are not just part of the name: FontFlagsFor derives the style flags from them.
const FontSpec kFontTable[kFontTableCount] = {
    {2381, "Arial Bold", 10},   {2382, "Arial Bold", 20},   {2383, "Arial Bold", 8},
    {2384, "Arial Bold", 34},   {2385, "Arial Bold", 10},   {2386, "Arial Bold", 12},
    {2387, "Arial Bold", 18},   {2388, "Arial Italic", 10}, {2389, "Arial Italic", 10},
    {2390, "Arial", 11},
};

// The starting value repeats kDefaultScheme below; change both together. LoadGraphics overwrites
// it with the folder it really uses.
std::string GraphicsSchemeFolder = "graphics/scheme1/";

namespace {

constexpr const char* kDefaultScheme = "graphics/scheme1/";

// First line of settings/colours.txt without its line end; false when the
// file cannot be opened.
bool ReadSchemeFolder(std::string& folder) {
  // Binary mode hands over the line end as stored; the loop below stops at either "\r" or "\n", so
  // both line-end styles give the same folder.
  std::ifstream in(plat::nativePath("settings/colours.txt"), std::ios::binary);
  if (!in) {
    return false;
  }
  folder.clear();
  char c;
  // The text is taken as it stands, with spaces kept. It must end in "/", because file names are
  // appended directly. An empty first line still counts as success and gives an empty folder, so
  // the default scheme is not used then.
  while (in.get(c) && c != '\n' && c != '\r') {
    folder.push_back(c);
  }
  return true;
}

unsigned FontFlagsFor(const std::string& face) {
  unsigned flags = 0;
  // The search is case-sensitive and matches anywhere in the face: "Arial Bold" gives FontBold,
  // plain "Arial" gives 0, and a face with both words would get both flags.
  if (face.find("Bold") != std::string::npos) {
    flags |= plat::FontBold;
  }
  if (face.find("Italic") != std::string::npos) {
    flags |= plat::FontItalic;
  }
  return flags;
}

} // namespace

void LoadGraphics() {
  std::string folder;
  if (!ReadSchemeFolder(folder)) {
    ShowMessage("Error #0003 settings/colours.txt Not found, using Default colour scheme");
    folder = kDefaultScheme;
  }
  GraphicsSchemeFolder = folder;
  for (const GraphicsFile& g : kGraphicsFiles) {
    // With the default scheme, 2184 loads "graphics/scheme1/200mV.png", while 2301 loads
    // "graphics/pinout_generic.png" whatever the scheme.
    std::string path = g.fromScheme ? folder + g.file : std::string("graphics/") + g.file;
    // A missing file leaves the number empty: no report, loading goes on.
    if (plat::loadImage(g.number, plat::nativePath(path)) == 0) {
      // This matters when LoadGraphics runs again with another scheme: an image from the earlier
      // run could otherwise stay under this number.
      plat::freeImage(g.number);
    }
  }
}

// Has to run before LoadSounds and PlaySoundNumber, as both do their work only when SoundAvailable
// is exactly 1.
void StartSoundSystem() { SoundAvailable = plat::initSound() ? 1 : 0; }

void LoadSounds() {
  if (SoundAvailable != 1) {
    WriteLog("ALLSoundStatus=#False, cannot load sounds - could be missing files OR no/bad sound system on WIN/PC");
    return;
  }
  for (const SoundFile& s : kSoundFiles) {
    // The result is not looked at here. PlaySoundNumber asks plat::isSound before playing, so a
    // sound that did not load simply stays silent.
    plat::loadSound(s.number, s.path);
  }
}

void PlaySoundNumber(int number) {
  // SoundAvailable is tested first, so without a sound system the platform is not asked about the
  // number at all.
  if (SoundAvailable == 1 && plat::isSound(number)) {
    plat::playSound(number);
  }
}

void LoadTableFont(int number) {
  for (const FontSpec& f : kFontTable) {
    // The first match ends the search. The reserved numbers 2378..2380 have no entry, so they run
    // off the end and load nothing.
    if (f.number == number) {
      plat::loadFont(f.number, f.face, f.points, FontFlagsFor(f.face));
      return;
    }
  }
}

// Shares its number with the table's first entry but asks for the regular face without style
// flags, where LoadTableFont(2381) asks for bold.
void LoadPlotFont() { plat::loadFont(2381, "Arial", 10, 0); }
