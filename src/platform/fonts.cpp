// Numbered fonts.  Faces are found through fontconfig; the Windows faces the
// program names ("Arial", "Times New Roman", "Courier New") map to the
// metric-compatible Liberation faces so that text measures the same.
#include "platform/internal.h"
#include "platform/platform.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <atomic>
#include <map>
#include <mutex>

namespace plat::internal {

namespace {
// What a number names.  Plain data, so that every caller builds its own
// QFont: QFont and QString share their data through reference counts in
// uninstrumented Qt code, which ThreadSanitizer could not follow.
struct FontSpec {
  std::string family;
  int pixels = 12;
  bool bold = false;
  bool italic = false;
};
std::mutex g_fontsMutex;          // guards g_fonts
std::map<int, FontSpec> g_fonts;  // written by any thread under g_fontsMutex
std::atomic<uint64_t> g_fontsGeneration{0}; // + 1 at every font (re)definition

QFont build(const FontSpec& spec) {
  QFont font(QString::fromStdString(spec.family));
  font.setPixelSize(spec.pixels);
  font.setBold(spec.bold);
  font.setItalic(spec.italic);
  return font;
}

// Family to ask fontconfig for, for a face name without its style words.
std::string familyFor(const std::string& face) {
  static const std::map<std::string, const char*> stand_ins = {
      {"arial", "Liberation Sans"},
      {"helvetica", "Liberation Sans"},
      {"arial narrow", "Liberation Sans Narrow"},
      {"times new roman", "Liberation Serif"},
      {"courier new", "Liberation Mono"},
  };
  std::string lower;
  for (char c : face) {
    lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  }
  auto it = stand_ins.find(lower);
  return it != stand_ins.end() ? std::string(it->second) : face;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

bool fontExists(int n) {
  std::lock_guard<std::mutex> lock(g_fontsMutex);
  return g_fonts.count(n) != 0;
}

QFont fontFor(int n) {
  FontSpec spec{"Liberation Sans", 12, false, false}; // the default: Arial 9 pt
  {
    std::lock_guard<std::mutex> lock(g_fontsMutex);
    auto it = g_fonts.find(n);
    if (it != g_fonts.end()) {
      spec = it->second;
    }
  }
  return build(spec);
}

uint64_t fontsGeneration() { return g_fontsGeneration.load(); }

QFont defaultControlFont() { return build(FontSpec{"Liberation Sans", 11, false, false}); }

} // namespace plat::internal

namespace plat {

using namespace internal;

int loadFont(int n, const std::string& face, int points, unsigned flags) {
  // Fonts need the application object (fontconfig is set up by it).
  if ((n <= 0 && n != Any) || points <= 0 || points > 1000 || QGuiApplication::instance() == nullptr) {
    return 0;
  }
  std::string name = face;
  bool bold = (flags & FontBold) != 0;
  bool italic = (flags & FontItalic) != 0;
  // "Arial Bold Italic", "Arial Italic", "Arial Bold": trailing style words.
  for (bool more = true; more;) {
    more = false;
    if (endsWith(name, " Bold")) {
      name.resize(name.size() - 5);
      bold = more = true;
    } else if (endsWith(name, " Italic")) {
      name.resize(name.size() - 7);
      italic = more = true;
    }
  }
  while (!name.empty() && name.back() == ' ') {
    name.pop_back();
  }
  while (!name.empty() && name.front() == ' ') {
    name.erase(name.begin());
  }
  if (name.empty()) {
    return 0;
  }
  // Points at 96 DPI, so text has the same size offscreen and on any screen.
  const FontSpec spec{familyFor(name), (points * 96 + 36) / 72, bold, italic};

  std::lock_guard<std::mutex> lock(g_fontsMutex);
  if (n == Any) {
    n = 100000;
    while (g_fonts.count(n) != 0) {
      ++n;
    }
  }
  g_fonts[n] = spec;
  g_fontsGeneration.fetch_add(1);
  return n;
}

bool isFont(int n) { return fontExists(n); }

int fontTextWidth(int font, const std::string& text) {
  if (QGuiApplication::instance() == nullptr) {
    return 0;
  }
  return QFontMetrics(fontFor(font)).horizontalAdvance(qs(text));
}

int fontTextHeight(int font) {
  if (QGuiApplication::instance() == nullptr) {
    return 0;
  }
  return QFontMetrics(fontFor(font)).height();
}

} // namespace plat
