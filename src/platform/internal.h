// Shared between the files of the platform layer only (never included
// outside src/platform).  The image and font registries live in the drawing
// files; the window and control files use them to show pictures and set fonts.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <string>

namespace plat::internal {

// A copy of image n (null QImage when it does not exist).  Thread-safe.
QImage imageSnapshot(int n);
// The font loaded under number n (the default font when none).  Thread-safe.
QFont fontFor(int n);
// Changes whenever a font number is defined or redefined (for caches of
// text measures).
uint64_t fontsGeneration();
// The font of controls that were given no numbered font: 8 points at
// 96 DPI (11 pixels) on the face that measures like the desktop's default.
QFont defaultControlFont();
bool fontExists(int n);
// True while sound n is being played (for tests).  Thread-safe.
bool soundPlaying(int n);
// True while the audio device is open (for tests).  Thread-safe.
bool soundDeviceOpen();
// How long the device stays open after the last sound ended (default
// 1000 ms; tests shorten it).  Thread-safe.
void setSoundCloseDelay(int ms);
// Once the device is closed: waits for the thread that closed it to end
// (tests that count threads).
void joinSoundCloser();
// "0xBBGGRR" program colour to a Qt colour and back.
inline QColor toQColor(int rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }
inline int fromQColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string ss(const QString& s) { return s.toStdString(); }

} // namespace plat::internal
