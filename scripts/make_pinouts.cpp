// Generates the curve tracer's connection-guide pictures (data/graphics):
// the boot picture, the "no pin-out" picture and the pin-outs of a few
// packages, each 282 x 282 (the size the guide shows them at), and the two
// part tables beside the program (data/semiconductors.csv and
// data/measurementfunctions.csv).  Built and run by scripts/make-data.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 282;

// Splits 0xRRGGBB into its channels, red in the high byte: 0xB01818 gives red 176, green 24, blue
// 24.
QColor Rgb(unsigned rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }

// The size is in pixels, not points, so text keeps its proportion to the fixed picture whatever
// resolution the image reports.
QFont Font(int px, bool bold) {
  QFont f("Liberation Sans");
  f.setPixelSize(px);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Returns false when the file can't be written, for instance because its directory does not exist;
// nothing here creates directories.
bool Save(const QImage& img, const std::string& path) { return img.save(QString::fromStdString(path), "PNG"); }

// Starts p on the caller's img and leaves it active, so the caller goes on drawing through p and
// must call end() when done.
QImage Canvas(QPainter& p, QImage& img, const QString& title) {
  img.fill(Rgb(0xF4F4F0));
  // begin() resets the painter's state, so the hints, pen and font have to be set after it.
  p.begin(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(Rgb(0x202020));
  p.setFont(Font(17, true));
  p.drawText(QRectF(0, 8, kSide, 24), Qt::AlignCenter, title);
  return img;
}

// Three leads under a package body, each named; the body is a TO-92 (a half
// round seen from the flat face), a TO-220 (a tab with a hole) or a TO-126.
enum class Package { To92, To220, To126 };

// Draws the body first and records its lower edge in leadTop, from which the leads and their
// labels are then placed. leads[0] to leads[2] name leads 1 to 3 from left to right, as seen in
// the view described by the bottom line.
QImage Pinout(Package package, const QString& title, const char* const leads[3], const QString& view) {
  QImage img(kSide, kSide, QImage::Format_RGB32);
  QPainter p;
  Canvas(p, img, title);
  const double cx = kSide / 2.0;
  // With cx at 141, the TO-92 leads are centred at x = 101, 141 and 181, the others at 91, 141 and
  // 191.
  const double pitch = package == Package::To92 ? 40 : 50;
  double leadTop = 0;
  p.setPen(QPen(Rgb(0x000000), 1.5));
  if (package == Package::To92) {
    QPainterPath body;
    body.moveTo(cx - 55, 140);
    body.lineTo(cx - 55, 80);
    // The arc's box spans y 45 to 115, so its left and right ends lie at y = 80, where the side
    // lines meet it. Starting at 180 degrees and sweeping -180 takes it clockwise over the top; a
    // positive sweep would bulge down into the body.
    body.arcTo(QRectF(cx - 55, 45, 110, 70), 180, -180);
    body.lineTo(cx + 55, 140);
    body.closeSubpath();
    p.setBrush(Rgb(0x2B2B2B));
    p.drawPath(body);
    leadTop = 140;
  } else {
    const double bodyTop = package == Package::To220 ? 90 : 70;
    // The tab spans y 40 to 95 and the body starts at 90, so the body must be drawn afterwards to
    // cover the tab's lower edge.
    if (package == Package::To220) {
      p.setBrush(Rgb(0xC0C0C0));
      p.drawRect(QRectF(cx - 60, 40, 120, 55));
      // The hole is not cut out but painted in the background colour, so this value has to match
      // the fill in Canvas.
      p.setBrush(Rgb(0xF4F4F0));
      p.drawEllipse(QPointF(cx, 62), 11, 11);
    }
    p.setBrush(Rgb(0x2B2B2B));
    p.drawRect(QRectF(cx - 60, bodyTop, 120, 70));
    if (package == Package::To126) {
      p.setBrush(Rgb(0xF4F4F0));
      p.drawEllipse(QPointF(cx, bodyTop + 20), 9, 9);
    }
    leadTop = bodyTop + 70;
  }
  // The TO-220 body ends at 160, the other two at 140; leads of 40 and 60 therefore all end at y =
  // 200 and the labels line up across the packages.
  const double lead = package == Package::To220 ? 40 : 60;
  for (int k = 0; k < 3; ++k) {
    // k - 1 runs over -1, 0 and 1, which centres the middle lead under the body.
    const double x = cx + (k - 1) * pitch;
    p.setBrush(Rgb(0xB8B8B8));
    // Set again for each lead, because the previous turn leaves the red label pen behind.
    p.setPen(QPen(Rgb(0x505050), 1));
    p.drawRect(QRectF(x - 3, leadTop, 6, lead));
    p.setPen(Rgb(0x000000));
    p.setFont(Font(13, false));
    // The number takes y 202 to 220 and the lead's name the 24 pixels below it, which keeps both
    // clear of the view line starting at 256.
    p.drawText(QRectF(x - 20, leadTop + lead + 2, 40, 18), Qt::AlignCenter, QString::number(k + 1));
    p.setFont(Font(18, true));
    p.setPen(Rgb(0xB01818));
    p.drawText(QRectF(x - 22, leadTop + lead + 20, 44, 24), Qt::AlignCenter, leads[k]);
  }
  p.setPen(Rgb(0x404040));
  p.setFont(Font(12, false));
  p.drawText(QRectF(0, kSide - 26, kSide, 20), Qt::AlignCenter, view);
  // Painting has to finish before the image is handed back.
  p.end();
  return img;
}

// A transistor symbol and a line of text: the picture shown at start.
QImage Boot() {
  QImage img(kSide, kSide, QImage::Format_RGB32);
  QPainter p;
  Canvas(p, img, "Connection Guide");
  p.setPen(QPen(Rgb(0x1E3C78), 3));
  p.setBrush(Qt::NoBrush);
  // All parts of the symbol are offsets from this centre, so moving it moves the whole symbol; its
  // lowest point is y = 200, above the text at 215.
  const QPointF c(kSide / 2.0, 130);
  p.drawEllipse(c, 55, 55);
  p.drawLine(QPointF(c.x() - 15, c.y() - 30), QPointF(c.x() - 15, c.y() + 30)); // base bar
  p.drawLine(QPointF(c.x() - 70, c.y()), QPointF(c.x() - 15, c.y()));           // base lead
  p.drawLine(QPointF(c.x() - 15, c.y() - 12), QPointF(c.x() + 25, c.y() - 40)); // collector
  p.drawLine(QPointF(c.x() + 25, c.y() - 40), QPointF(c.x() + 25, c.y() - 70));
  p.drawLine(QPointF(c.x() - 15, c.y() + 12), QPointF(c.x() + 25, c.y() + 40)); // emitter
  p.drawLine(QPointF(c.x() + 25, c.y() + 40), QPointF(c.x() + 25, c.y() + 70));
  QPolygonF arrow;
  // The first point is the tip, at the outer end of the emitter's slanted line; the other two lie
  // either side of that line, so the arrow points away from the base.
  arrow << QPointF(c.x() + 25, c.y() + 40) << QPointF(c.x() + 9, c.y() + 37) << QPointF(c.x() + 17, c.y() + 27);
  p.setBrush(Rgb(0x1E3C78));
  p.drawPolygon(arrow);
  p.setPen(Rgb(0x202020));
  p.setFont(Font(14, false));
  p.drawText(QRectF(10, 215, kSide - 20, 50), Qt::AlignCenter | Qt::TextWordWrap,
             "Pick a part from the list to see how to connect it.");
  p.end();
  return img;
}

// The question mark is centred in the same rectangle as the dashed frame, y 60 to 222, and the
// advice below starts at 232.
QImage NoPinout() {
  QImage img(kSide, kSide, QImage::Format_RGB32);
  QPainter p;
  Canvas(p, img, "No pin-out picture");
  p.setPen(QPen(Rgb(0x909090), 4, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(60, 60, kSide - 120, kSide - 120), 12, 12);
  p.setPen(Rgb(0x606060));
  p.setFont(Font(60, true));
  p.drawText(QRectF(60, 60, kSide - 120, kSide - 120), Qt::AlignCenter, "?");
  p.setFont(Font(13, false));
  p.drawText(QRectF(10, kSide - 50, kSide - 20, 40), Qt::AlignCenter | Qt::TextWordWrap,
             "This part has no picture: check its data sheet.");
  p.end();
  return img;
}

// Replaces the file's contents. Fields are written as given, without quoting, so a comma inside
// one would split it; the diode's note uses a semicolon for that reason.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  // Binary mode keeps the explicit "\r\n" as it is; text mode on Windows would turn it into
  // "\r\r\n". If the open fails, the writes do nothing and the result is false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) {
    out << line << "\r\n";
  }
  return static_cast<bool>(out);
}

} // namespace

// data is the directory without a trailing slash; it and its graphics directory must already
// exist. The && chain stops at the first failure, so the tables are written only after every
// picture was saved, and files written before a failure stay.
bool MakePinouts(const std::string& data) {
  const std::string g = data + "/graphics/";
  // Each array lists the leads from 1 to 3 and must agree with the title and file name used with
  // it below.
  const char* const ebc[3] = {"E", "B", "C"};
  const char* const cbe[3] = {"C", "B", "E"};
  const char* const sgd[3] = {"S", "G", "D"};
  const char* const gds[3] = {"G", "D", "S"};
  const char* const bce[3] = {"B", "C", "E"};
  const char* const ecb[3] = {"E", "C", "B"};
  const QString flat = "flat face towards you, leads down";
  const QString front = "marked face towards you, leads down";
  // The pin-out names must match the third field of the part table exactly, including case where
  // the file system distinguishes it.
  bool ok = Save(Boot(), g + "bootsemi.png") && Save(NoPinout(), g + "nopinout.PNG") &&
            Save(Pinout(Package::To92, "TO-92: E B C", ebc, flat), g + "pinout_to92_ebc.png") &&
            Save(Pinout(Package::To92, "TO-92: C B E", cbe, flat), g + "pinout_to92_cbe.png") &&
            Save(Pinout(Package::To92, "TO-92: S G D", sgd, flat), g + "pinout_to92_sgd.png") &&
            Save(Pinout(Package::To220, "TO-220: G D S", gds, front), g + "pinout_to220_gds.png") &&
            Save(Pinout(Package::To220, "TO-220: B C E", bce, front), g + "pinout_to220_bce.png") &&
            Save(Pinout(Package::To126, "TO-126: E C B", ecb, front), g + "pinout_to126_ecb.png");

  // Field 1 names the part, field 3 its picture in graphics/ (empty: none).
  ok = ok && WriteLines(data + "/semiconductors.csv",
                        {
                            "Part,Kind,Pin-out picture,Package,Notes",
                            "2N3904,NPN BJT,pinout_to92_ebc.png,TO-92,small signal",
                            "2N3906,PNP BJT,pinout_to92_ebc.png,TO-92,small signal",
                            "BC547,NPN BJT,pinout_to92_cbe.png,TO-92,small signal",
                            "BC557,PNP BJT,pinout_to92_cbe.png,TO-92,small signal",
                            "BD139,NPN BJT,pinout_to126_ecb.png,TO-126,medium power",
                            "TIP31C,NPN BJT,pinout_to220_bce.png,TO-220,power",
                            "2N7000,N-ch MOSFET,pinout_to92_sgd.png,TO-92,small signal",
                            "IRFZ44N,N-ch MOSFET,pinout_to220_gds.png,TO-220,power",
                            "1N4148,Diode,,DO-35,anode to collector; cathode (band) to emitter",
                            "Resistor,Two-terminal,,,between collector and emitter",
                        });
  // The measurement each part kind is traced with: kind, X axis, Y axis,
  // step mode.
  ok = ok && WriteLines(data + "/measurementfunctions.csv",
                        {
                            "Function,X axis,Y axis,Step mode",
                            "NPN BJT,Vce,Ic,Current",
                            "PNP BJT,Vce,Ic,Current",
                            "N-ch MOSFET,Vds,Id,Voltage",
                            "P-ch MOSFET,Vds,Id,Voltage",
                            "Diode,Vak,Ia,Current",
                            "Two-terminal,Vak,Ia,Current",
                        });
  // True only when all the pictures and both tables reported success.
  return ok;
}
