// Numbered images, sounds and fonts of the user interface.
//
// Images 2166..2283 (not 2254) and 2301 come from the graphics scheme folder
// (first line of settings/colours.txt) and graphics/; sounds 2302..2305 from
// sounds/; fonts 2381..2390 from the font table (2378..2390 are reserved for
// fonts program-wide).  GUI thread only.
#pragma once

#include <string>

struct GraphicsFile {
  int number;
  const char* file;  // name after the scheme folder or "graphics/"
  bool fromScheme;   // true: scheme folder (2166..2212)
};
constexpr int kGraphicsFileCount = 118;
extern const GraphicsFile kGraphicsFiles[kGraphicsFileCount];

struct SoundFile {
  int number;
  const char* path;
};
constexpr int kSoundFileCount = 4;
extern const SoundFile kSoundFiles[kSoundFileCount];

struct FontSpec {
  int number;
  const char* face; // "Arial Bold", "Arial Italic", "Arial"
  int points;
};
constexpr int kFontFirstReserved = 2378;
constexpr int kFontLast = 2390;
constexpr int kFontTableCount = 10;
extern const FontSpec kFontTable[kFontTableCount]; // 2381..2390

// Scheme folder used by the last LoadGraphics ("graphics/scheme1/" by default).
extern std::string GraphicsSchemeFolder;

// Loads the 118 images; settings/colours.txt missing gives "Error #0003 ..."
// and the default scheme.  A missing or undecodable file leaves its number
// empty without a report.
void LoadGraphics();
// Loads the four sounds when SoundAvailable is 1, else logs why not.
void LoadSounds();
// Starts the sound system once; sets SoundAvailable.
void StartSoundSystem();
// Plays a loaded sound once from its start; nothing when none is loaded.
void PlaySoundNumber(int number);

// Loads font n (2381..2390) as the table gives it; other numbers: nothing.
void LoadTableFont(int number);
// The plot renderers' own use of 2381: "Arial" 10.
void LoadPlotFont();
