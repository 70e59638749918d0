// Generates the run-time tree's pictures and sounds (data/graphics,
// data/graphics/scheme1, data/sounds), the demonstration test plan
// (data/testplans, make_demo_plan.cpp) and the curve tracer's part tables
// and pin-out pictures (make_pinouts.cpp).  Built and run by scripts/make-data;
// the output is committed, so the program never needs this tool.
//
// Pictures are drawn with Qt's painter in Liberation Sans, so the labels are
// the same on every run with the same fonts installed.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// make_demo_plan.cpp
bool MakeDemoPlan(const std::string& data);
// make_pinouts.cpp
bool MakePinouts(const std::string& data);

namespace {

// Root folder for the output, set once by main before the first Save or Tones call, both of which
// put it in front of a relative path. No folder is created here, so the graphics, scheme1 and
// sounds folders must exist already or the write fails.
std::string g_out;

// Unpacks 0xRRGGBB into an opaque colour: 0x3CC84A gives red 60, green 200, blue 74. Bits above
// the lower 24 are ignored, so transparency can't be passed this way.
QColor Hex(unsigned rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }

// Ends the whole process with status 1 when a picture can't be written, so callers have nothing to
// check. Pictures saved before the failure stay on disk.
void Save(const QImage& img, const std::string& rel) {
  std::string path = g_out + "/" + rel;
  if (!img.save(QString::fromStdString(path), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// The size is in pixels, not points, so a label takes the same room whatever resolution the paint
// device reports.
QFont LabelFont(int px, bool bold = true) {
  QFont f("Liberation Sans");
  f.setPixelSize(px);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Fits the label into the width by shrinking the font.
void CentredText(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, int px) {
  // The loop measures at px, px - 1 and so on down to 8. If 8 is still too wide, px drops to 7 and
  // the loop ends before the font is set again, so 8 is the smallest size that shrinking can
  // reach.
  QFont f = LabelFont(px);
  while (px > 7) {
    f.setPixelSize(px);
    QFontMetricsF fm(f);
    // Keeps 4 pixels of the width free, about 2 on each side of the centred text: on a 72 pixel
    // button the label may take up to 68.
    if (fm.horizontalAdvance(text) <= r.width() - 4) break;
    --px;
  }
  p.setFont(f);
  p.setPen(colour);
  p.drawText(r, Qt::AlignCenter, text);
}

// A raised instrument-panel button: vertical gradient, dark rim, centred label.
QImage Badge(int w, int h, unsigned base, const QString& text, unsigned textRgb = 0x000000) {
  QImage img(w, h, QImage::Format_RGB32);
  // This colour stays visible outside the rounded corners, because RGB32 has no transparency to
  // leave there.
  img.fill(Hex(0x202020));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = Hex(base);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0.0, c.lighter(135));
  g.setColorAt(0.5, c);
  g.setColorAt(1.0, c.darker(130));
  p.setBrush(g);
  p.setPen(QPen(c.darker(220), 1));
  // The half-pixel offset puts the one-pixel rim on pixel centres, so antialiasing doesn't smear
  // it over two rows. Taking 1 off the width and height keeps the right and bottom rims inside the
  // image.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
  // Starting size, which CentredText may still reduce. A height of 23 gives min(15, 13) = 13; a
  // height of 46 takes the next line's 14.
  int px = std::min(h - 8, 13);
  if (h > 30) px = 14;
  if (!text.isEmpty()) {
    if (text.contains('\n')) {
      QStringList lines = text.split('\n');
      double lh = double(h) / lines.size();
      for (int i = 0; i < lines.size(); ++i)
        CentredText(p, QRectF(0, i * lh, w, lh), lines[i], Hex(textRgb), px);
    } else {
      CentredText(p, QRectF(0, 0, w, h), text, Hex(textRgb), px);
    }
  }
  return img;
}

// What the board panel shows when a plan has no board picture, or its
// picture cannot be read: a dark grey board with a label.
QImage NoImage() {
  const int w = 400, h = 300;
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Hex(0x3A3F3B));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Hex(0x707C73), 2, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(10, 10, w - 20, h - 20));
  CentredText(p, QRectF(0, 0, w, h), "No board picture", Hex(0xC8D2DC), 28);
  return img;
}

// The angle turns clockwise, because y grows downwards: 0 points right, 90 down, 180 left and 270
// up.
QImage Arrow(int w, int h, double angleDeg) {
  QImage img = Badge(w, h, 0x8C948E, "");
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The origin moves to the centre before the rotation, so the triangle turns about the middle of
  // the button. In the reverse order the shift itself would be rotated and the arrow would land
  // elsewhere.
  p.translate(w / 2.0, h / 2.0);
  p.rotate(angleDeg);
  QPolygonF tri;
  tri << QPointF(7, 0) << QPointF(-5, -7) << QPointF(-5, 7);
  p.setBrush(Hex(0x101010));
  p.setPen(Qt::NoPen);
  p.drawPolygon(tri);
  return img;
}

QImage Slide(int number, bool up, bool red) {
  const int w = 32, h = 64;
  // An alpha format is needed for the transparent fill below, so that whatever lies behind the
  // switch shows around it.
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Hex(0x1A1A1A));
  p.setPen(QPen(Hex(0x606060), 1));
  p.drawRoundedRect(QRectF(9.5, 4.5, 13, 55), 4, 4);
  QColor knob = red ? Hex(0xD02020) : Hex(0xD8D8D8);
  QLinearGradient g(0, 0, w, 0);
  g.setColorAt(0, knob.lighter(120));
  g.setColorAt(1, knob.darker(140));
  p.setBrush(g);
  p.setPen(QPen(knob.darker(200), 1));
  // The knob fills one half of the slot, from about y = 6 to 30 when up and 34 to 58 when down.
  // The number drawn further down goes at the opposite end, so the knob never covers it.
  double y = up ? 6 : 34;
  p.drawRoundedRect(QRectF(5.5, y + 0.5, 21, 23), 3, 3);
  for (int i = 0; i < 3; ++i) p.drawLine(QPointF(9, y + 8 + i * 4), QPointF(23, y + 8 + i * 4));
  p.setFont(LabelFont(9));
  p.setPen(red ? Hex(0xFFFFFF) : Hex(0x000000));
  p.drawText(QRectF(5, up ? 44 : 6, 22, 14), Qt::AlignCenter, QString::number(number));
  return img;
}

QImage Tick() {
  QImage img(23, 23, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Hex(0x20B020), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF() << QPointF(4, 12) << QPointF(9, 18) << QPointF(19, 5));
  return img;
}

// The face spans 1.5 to 17.5 both ways, so its centre is 9.5, where both hands start. Moving or
// resizing the circle means moving the hands too.
QImage Clock() {
  QImage img(19, 19, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Hex(0x000000), 1.6));
  p.setBrush(Hex(0xFFFFFF));
  p.drawEllipse(QRectF(1.5, 1.5, 16, 16));
  p.drawLine(QPointF(9.5, 9.5), QPointF(9.5, 4.5));
  p.drawLine(QPointF(9.5, 9.5), QPointF(13, 11.5));
  return img;
}

QImage Block() {
  QImage img(23, 23, QImage::Format_RGB32);
  img.fill(Hex(0x000000));
  return img;
}

// Layout icon of a display view: n mini-scopes, optionally a board panel.
QImage Viewport(int variant) {
  QImage img = Badge(72, 46, 0x3A3F3B, "");
  QPainter p(&img);
  p.setPen(QPen(Hex(0x9AE69A), 1));
  p.setBrush(Hex(0x0C1A0C));
  auto box = [&](double x, double y, double w, double h) { p.drawRect(QRectF(x + 0.5, y + 0.5, w, h)); };
  // The coordinates are laid out by hand for the 72 by 46 badge. In the nine-box layout the last
  // column starts at 5 + 2 * 21 = 47 and ends at 65, and the last row ends at 39, so both stay
  // inside the rim.
  switch (variant) {
    case 1: box(5, 5, 40, 35); for (int i = 0; i < 3; ++i) box(49, 5 + i * 12, 17, 10); break;
    case 2: box(5, 5, 30, 35); box(39, 5, 27, 35); break;
    case 3: for (int r = 0; r < 3; ++r) for (int c = 0; c < 3; ++c) box(5 + c * 21, 5 + r * 12, 18, 10); break;
    case 4: box(5, 5, 28, 35); box(37, 5, 29, 16); box(37, 24, 29, 16); break;
    case 5: box(5, 5, 61, 16); box(5, 24, 61, 16); break;
    // Number 6 from main's loop lands here: one large box cut into four by a horizontal and a
    // vertical line. Any other number without a case gets the same picture.
    default: box(5, 5, 61, 35); p.drawLine(5, 23, 66, 23); p.drawLine(35, 5, 35, 40); break;
  }
  return img;
}

QImage Pinout() {
  const int s = 200;
  QImage img(s, s, QImage::Format_RGB32);
  img.fill(Hex(0xF4F4F0));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF body(60, 30, 80, 140);
  p.setBrush(Hex(0x2B2B2B));
  p.setPen(QPen(Hex(0x000000), 1));
  p.drawRoundedRect(body, 4, 4);
  p.setBrush(Hex(0xF4F4F0));
  // A circle in the background colour, centred on the body's top edge, makes the notch that marks
  // the pin 1 end. It must be drawn after the body.
  p.drawEllipse(QPointF(100, 30), 8, 8);
  p.setFont(LabelFont(12));
  for (int i = 0; i < 4; ++i) {
    // Centre line of a pin row: 50, 82, 114 and 146, all within the body's 30 to 170.
    double y = 50 + i * 32;
    p.setBrush(Hex(0xB8B8B8));
    p.setPen(QPen(Hex(0x505050), 1));
    p.drawRect(QRectF(44, y - 5, 16, 10));
    p.drawRect(QRectF(140, y - 5, 16, 10));
    p.setPen(Hex(0x000000));
    p.drawText(QRectF(10, y - 9, 30, 18), Qt::AlignRight | Qt::AlignVCenter, QString::number(i + 1));
    // The right side counts upwards from the bottom, as on a dual in-line package: the first row
    // pairs 1 with 8, the last pairs 4 with 5.
    p.drawText(QRectF(160, y - 9, 30, 18), Qt::AlignLeft | Qt::AlignVCenter, QString::number(8 - i));
  }
  p.setPen(Hex(0xFFFFFF));
  p.drawText(body, Qt::AlignCenter, "IC");
  return img;
}

// ------------------------------------------------------------------ sounds
void WriteLe(std::ofstream& o, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) o.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A mono 16-bit WAVE of tone segments (frequency Hz, duration ms), with a
// short fade at each end so that no segment clicks.
void Tones(const std::string& rel, const std::vector<std::pair<double, int>>& segments) {
  const int rate = 22050;
  std::vector<int16_t> samples;
  for (auto [freq, ms] : segments) {
    // Whole samples, rounded down: 90 ms gives 22050 * 90 / 1000 = 1984.
    int n = rate * ms / 1000;
    // At most 110 samples, about 5 ms. The limit of a quarter of the segment keeps the two ramps
    // from overlapping in a very short one.
    int fade = std::min(n / 4, rate / 200);
    for (int i = 0; i < n; ++i) {
      double env = 1.0;
      // With fewer than 4 samples fade is 0, neither condition holds, and so the division by fade
      // isn't reached.
      if (i < fade) env = double(i) / fade;
      if (n - i < fade) env = double(n - i) / fade;
      double v = freq > 0 ? std::sin(2 * M_PI * freq * i / rate) : 0.0;
      // The peak of 12000 is well inside the 16-bit range of 32767, so the cast can't overflow.
      samples.push_back(static_cast<int16_t>(std::lround(v * env * 12000)));
    }
  }
  std::ofstream o(g_out + "/" + rel, std::ios::binary);
  uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  // The RIFF size leaves out its own first 8 bytes: 4 for the WAVE tag, 24 for the format chunk
  // and 8 for the data chunk's header make 36, plus the samples.
  o.write("RIFF", 4); WriteLe(o, 36 + dataBytes, 4); o.write("WAVE", 4);
  // The format chunk holds 16 bytes: format 1 is plain PCM, then one channel. The next line adds
  // the sample rate, bytes per second (44100), bytes per frame (2) and bits per sample. These must
  // agree with how the samples are made above.
  o.write("fmt ", 4); WriteLe(o, 16, 4); WriteLe(o, 1, 2); WriteLe(o, 1, 2);
  WriteLe(o, rate, 4); WriteLe(o, rate * 2, 4); WriteLe(o, 2, 2); WriteLe(o, 16, 2);
  o.write("data", 4); WriteLe(o, dataBytes, 4);
  for (int16_t s : samples) WriteLe(o, static_cast<uint16_t>(s), 2);
  // A stream that failed to open stays failed through all the writes, so one test here catches it.
  // Like Save, this ends the process.
  if (!o) {
    std::fprintf(stderr, "cannot write %s\n", rel.c_str());
    std::exit(1);
  }
}

} // namespace

// Returns 2 for a wrong call and 1 when an output can't be written; Save and Tones exit with 1
// themselves.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_data <data folder>\n");
    return 2;
  }
  g_out = argv[1];
  // Must come before the application object, which picks its platform plugin when constructed.
  // With "offscreen" no display is needed. The object itself must exist before any text is drawn,
  // since Qt's fonts depend on it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  const unsigned grey = 0x8C948E, green = 0x3CC84A, red = 0xE03A2E, yellow = 0xF2D230,
                 blue = 0x3A7BE0, pink = 0xFFB0C8, amber = 0xF5A623, white = 0xFFFFFF;
  const std::string s = "graphics/scheme1/";

  // Scheme pictures: generator and front-panel settings.
  Save(Badge(72, 23, green, "A enable"), s + "Aenable.png");
  Save(Badge(72, 23, green, "B enable"), s + "Benable.png");
  Save(Badge(72, 23, amber, "A / B"), s + "ABtoggle.png");
  Save(Badge(72, 23, grey, "USB I/O"), s + "usbio.png");
  Save(Badge(72, 23, grey, "Pedal"), s + "footpedal.png");
  // Label and file name are paired by index, so a new value needs an entry in both arrays and a
  // higher loop limit. The labels get an ohm sign appended, while the file names spell the unit
  // out in ASCII.
  const char* ohms[] = {"10", "20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k", "50k", "100k"};
  const char* ohmFiles[] = {"10ohms", "20ohms", "50ohms", "100ohms", "200ohms", "500ohms", "1kohms",
                            "2kohms", "5kohms", "10kohms", "20kohms", "50kohms", "100kohms"};
  for (int i = 0; i < 13; ++i)
    Save(Badge(72, 23, 0xC8D2DC, QString(ohms[i]) + QChar(0x2126)), s + ohmFiles[i] + ".png");
  const char* volts[] = {"200mV", "400mV", "600mV", "800mV", "1V", "2V", "3V", "4V", "5V", "10V", "15V", "20V"};
  // Here one string serves as both label and file name, so rewording a label would also rename its
  // file.
  for (const char* v : volts) Save(Badge(72, 23, 0xF0C878, v), s + v + ".png");
  // File names and labels are separate because the last two differ in case: the file is 1KHz.png
  // but the button reads 1kHz. Both arrays must keep the same order and length.
  const char* hz[] = {"10Hz", "20Hz", "50Hz", "60Hz", "100Hz", "120Hz", "200Hz", "400Hz", "500Hz", "1KHz", "2KHz"};
  const char* hzText[] = {"10Hz", "20Hz", "50Hz", "60Hz", "100Hz", "120Hz", "200Hz", "400Hz", "500Hz", "1kHz", "2kHz"};
  for (int i = 0; i < 11; ++i) Save(Badge(72, 23, 0xA8DCA8, hzText[i]), s + hz[i] + ".png");
  for (int i = 1; i <= 6; ++i) Save(Viewport(i), s + "viewport" + std::to_string(i) + ".png");

  // graphics/: buttons, badges and indicators.
  const std::string g = "graphics/";
  Save(Badge(72, 23, red, "Output ON", white), g + "button_output-on_red.png");
  Save(Badge(72, 23, green, "Output OFF"), g + "button_output-off_green.png");
  Save(Badge(72, 23, yellow, "Zero"), g + "button_output-zero_yellow.png");
  Save(Badge(72, 23, grey, "Measure"), g + "button_measure-only_grey.png");
  Save(Arrow(72, 23, 180), g + "button_leftarrow_grey.png");
  Save(Arrow(72, 23, 0), g + "button_rightarrow_grey.png");
  Save(Arrow(72, 23, 270), g + "button_uparrow_grey.png");
  Save(Arrow(72, 23, 90), g + "button_downarrow_grey.png");
  Save(Badge(72, 23, green, "USB OK"), g + "button_connected.png");
  Save(Badge(72, 23, red, "No USB", white), g + "button_no-connect.png");
  Save(Badge(72, 23, grey, "A"), g + "buttonA_grey.png");
  Save(Badge(72, 23, yellow, "A"), g + "buttonA_yellow.png");
  Save(Badge(72, 23, grey, "B"), g + "buttonB_grey.png");
  Save(Badge(72, 23, yellow, "B"), g + "buttonB_yellow.png");
  Save(Badge(142, 23, blue, "Frozen - click to run", white), g + "unfreeze_blue.png");
  Save(Badge(142, 23, grey, "Running - click to freeze"), g + "freeze_grey.png");
  Save(Badge(142, 23, grey, "Snapshot"), g + "snapshot_grey.png");
  Save(Badge(72, 23, green, "GOOD"), g + "good_72x23.png");
  Save(Badge(72, 23, grey, "GOOD", 0x5A5A5A), g + "good_grey_72x23.png");
  Save(Badge(72, 23, red, "BAD", white), g + "bad_72x23.png");
  Save(Badge(72, 23, grey, "BAD", 0x5A5A5A), g + "bad_grey_72x23.png");
  Save(Badge(72, 23, pink, "NO SIG"), g + "nosig_72x23_pink.png");
  Save(Badge(72, 23, grey, "NOT TESTED"), g + "notest_72x23.png");
  Save(Badge(72, 23, yellow, "?"), g + "questionmark_72x23_yellow.png");
  Save(Badge(23, 23, green, "G"), g + "good_23x23.png");
  Save(Badge(23, 23, red, "B", white), g + "bad_23x23.png");
  Save(Badge(23, 23, pink, "N"), g + "nosig_23x23_pink.png");
  Save(Badge(23, 23, grey, "-"), g + "notest_23x23.png");
  Save(Badge(23, 23, yellow, "?"), g + "questionmark_23x23_yellow.png");
  Save(Block(), g + "block_23x23_black.png");
  Save(Badge(142, 23, green, "Single Capture"), g + "singlecapture_green.png");
  Save(Badge(142, 23, grey, "Single Capture", 0x5A5A5A), g + "singlecapture_grey.png");
  Save(Badge(142, 23, yellow, "Auto Capture"), g + "autocapture_yellow.png");
  Save(Badge(142, 23, green, "Capture in progress"), g + "captureinprogress_green.png");
  Save(Badge(142, 23, yellow, "Auto Test"), g + "autotest_yellow.png");
  Save(Badge(142, 23, green, "Test in progress"), g + "testinprogress_green.png");
  Save(Badge(72, 46, blue, "FREEZE", white), g + "freeze_72x46.png");
  Save(Badge(72, 46, 0x9ED8F0, "THAW"), g + "thaw_72x46.png");
  Save(Badge(72, 46, grey, ""), g + "blank_72x46.png");
  Save(Badge(72, 46, yellow, "?"), g + "question_72x46.png");
  Save(Badge(72, 46, amber, "RESET"), g + "reset_72x46.png");
  Save(Badge(72, 23, grey, "4 Arms", 0x5A5A5A), g + "4Arms_grey_72x23.png");
  Save(Badge(72, 23, green, "4 Arms"), g + "4Arms_green_72x23.png");
  Save(Badge(72, 23, grey, "20 Arms", 0x5A5A5A), g + "20Arms_grey_72x23.png");
  Save(Badge(72, 23, green, "20 Arms"), g + "20Arms_green_72x23.png");
  Save(Badge(142, 23, grey, "Save Image"), g + "saveimage_grey.png");
  Save(Badge(142, 23, green, "Image Saved"), g + "saveimage_green.png");
  // Every switch gets both positions with a light knob. Only switches 2 and 4 also get red
  // versions, written out below.
  for (int i = 1; i <= 6; ++i) {
    Save(Slide(i, true, false), g + "slide_sw" + std::to_string(i) + "up_alpha.png");
    Save(Slide(i, false, false), g + "slide_sw" + std::to_string(i) + "down_alpha.png");
  }
  Save(Slide(2, true, true), g + "slide_sw2upRED_alpha.png");
  Save(Slide(2, false, true), g + "slide_sw2downRED_alpha.png");
  Save(Slide(4, true, true), g + "slide_sw4upRED_alpha.png");
  Save(Slide(4, false, true), g + "slide_sw4downRED_alpha.png");
  // This red badge keeps the default black text, as its file name says; the other red ones above
  // pass white.
  Save(Badge(142, 23, red, "HV ON"), g + "HVon_blacktext_142x23.png");
  Save(Badge(142, 23, amber, "HV discharging"), g + "HVdischarging_blacktext_142x23.png");
  Save(Badge(142, 23, grey, "HV enable"), g + "HVenable_blacktext_142x23.png");
  Save(Tick(), g + "tick_green.png");
  Save(Clock(), g + "clock_black_19x19.png");
  Save(Pinout(), g + "pinout_generic.png");
  Save(NoImage(), g + "noimage.png");

  // Sounds: short tones.
  Tones("sounds/capturesignature.wav", {{880, 90}});
  // The pair with frequency 0 is a 30 ms silence between the two notes, so the sound lasts 230 ms
  // in all.
  Tones("sounds/capturecomplete.wav", {{660, 80}, {0, 30}, {990, 120}});
  Tones("sounds/testgood.wav", {{1320, 150}});
  Tones("sounds/testbad.wav", {{220, 160}, {0, 40}, {220, 160}});

  // These two generators report failure through their result instead of exiting, so main must test
  // it. They take the root folder as an argument, since g_out is private to this source.
  if (!MakePinouts(g_out)) {
    std::fprintf(stderr, "cannot write the connection guide's pictures and part tables\n");
    return 1;
  }
  if (!MakeDemoPlan(g_out)) {
    std::fprintf(stderr, "cannot write the demonstration test plan\n");
    return 1;
  }
  return 0;
}
