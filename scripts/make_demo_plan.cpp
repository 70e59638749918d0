// The demonstration test plan of data/testplans: a small board of our own
// drawing (an 8-pin amplifier, two resistors, a capacitor, a diode and a
// 4-pin connector) and one record per pin, each with a golden signature
// worked out from a simple model of what hangs on that pin.  Part of
// scripts/make-data; the signature analyser opens it on a first start.
//
// The file is written in the plan format exactly as the program writes it
// (fields 1..577, "," inside a field as "£", CR LF after every row), so that
// a plan read and saved again comes out byte-identical.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 800, kHeight = 520;
constexpr int kFields = 577; // as the plan made at a first start
constexpr int kPoints = 64;
constexpr double kPi = 3.14159265358979323846;

// What hangs on a pin, seen through the generator's series resistance:
// the current into the pin for a voltage on it (amperes), or for the
// capacitor a phase lag worked out in closed form.
struct Load {
  std::function<double(double)> current; // empty: the capacitor model below
  double farads = 0;
};

double Diode(double v) { return 1e-12 * std::expm1(std::min(v, 1.2) / 0.047); }

Load Open() { return {[](double) { return 0.0; }}; }
Load Resistor(double ohms) { return {[ohms](double v) { return v / ohms; }}; }
Load DiodeTo(double leakOhms) { return {[leakOhms](double v) { return Diode(v) + v / leakOhms; }}; }
// An IC input: protection diodes to both rails and a little leakage.
Load IcPin(double leakOhms) { return {[leakOhms](double v) { return Diode(v - 0.05) - Diode(-v) + v / leakOhms; }}; }
Load Capacitor(double farads) { return {{}, farads}; }

struct Generator {
  int millivolts, ohms, hertz;
};

// The 64 points of one period: voltage on the pin and current into it.
std::vector<std::pair<float, float>> Signature(const Load& load, const Generator& g) {
  std::vector<std::pair<float, float>> points;
  const double peak = g.millivolts / 1000.0;
  for (int i = 0; i < kPoints; ++i) {
    const double theta = 2 * kPi * i / kPoints;
    const double source = peak * std::sin(theta);
    double v = 0;
    if (!load.current) {
      const std::complex<double> h = 1.0 / std::complex<double>(1.0, 2 * kPi * g.hertz * g.ohms * load.farads);
      v = peak * std::abs(h) * std::sin(theta + std::arg(h));
    } else {
      // The voltage at which the generator's current equals the load's.
      double lo = std::min(source, 0.0), hi = std::max(source, 0.0);
      for (int k = 0; k < 80; ++k) {
        const double mid = (lo + hi) / 2;
        ((source - mid) / g.ohms > load.current(mid) ? lo : hi) = mid;
      }
      v = (lo + hi) / 2;
    }
    points.emplace_back(static_cast<float>(v), static_cast<float>((source - v) / g.ohms));
  }
  return points;
}

// The program's float text form: ten decimals of the exact value, trailing
// zeros and a bare point removed, no "-0".
std::string FloatText(float f) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::fixed, 10);
  std::string s(buf, r.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

struct Pin {
  std::string component, pin, userText;
  QPointF pad;
  QPointF viewCentre;
  Load load;
  Generator generator;
};

QColor Hex(unsigned rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }

// Board picture and pins, laid out together so that the markers sit on the
// pads.
std::vector<Pin> DrawBoard(QImage& img) {
  const Generator standard{1000, 10000, 50};
  std::vector<Pin> pins;
  img = QImage(kWidth, kHeight, QImage::Format_RGB32);
  img.fill(Hex(0x202020));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Hex(0x1F6B3A));
  p.setPen(QPen(Hex(0x0F3D20), 3));
  p.drawRoundedRect(QRectF(10, 10, kWidth - 20, kHeight - 20), 18, 18);
  for (QPointF hole : {QPointF(40, 40), QPointF(kWidth - 40, 40), QPointF(40, kHeight - 40),
                       QPointF(kWidth - 40, kHeight - 40)}) {
    p.setBrush(Hex(0xC8B46E));
    p.setPen(Qt::NoPen);
    p.drawEllipse(hole, 13, 13);
    p.setBrush(Hex(0x202020));
    p.drawEllipse(hole, 7, 7);
  }
  QFont silk("Liberation Sans");
  silk.setPixelSize(18);
  silk.setBold(true);
  p.setFont(silk);
  auto label = [&](const QString& text, QPointF at) {
    p.setPen(Hex(0xF0F0E8));
    p.drawText(QRectF(at.x() - 150, at.y() - 12, 300, 24), Qt::AlignCenter, text);
  };
  auto pad = [&](QPointF at, bool square) {
    p.setPen(Qt::NoPen);
    p.setBrush(Hex(0xD9C27A));
    if (square) p.drawRect(QRectF(at.x() - 9, at.y() - 9, 18, 18));
    else p.drawEllipse(at, 9, 9);
    p.setBrush(Hex(0x202020));
    p.drawEllipse(at, 3.5, 3.5);
  };
  auto trace = [&](QPointF a, QPointF b) {
    p.setPen(QPen(Hex(0x3FA35F), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path(a);
    path.lineTo(QPointF(b.x(), a.y()));
    path.lineTo(b);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  };

  // U1: an 8-pin dual in-line amplifier; pin 1 at the top left.
  const QPointF u1(300, 200);
  const Load u1Loads[8] = {IcPin(2e5), IcPin(1e6), IcPin(1e6), Resistor(30), IcPin(1e6), IcPin(1e6),
                           IcPin(2e5), DiodeTo(4700)};
  const char* u1Texts[8] = {"OUT A", "IN- A", "IN+ A", "GND", "IN+ B", "IN- B", "OUT B", "VCC"};
  QPointF u1Pads[8];
  for (int i = 0; i < 4; ++i) {
    u1Pads[i] = QPointF(u1.x() - 60, u1.y() - 75 + 50 * i);
    u1Pads[7 - i] = QPointF(u1.x() + 60, u1.y() - 75 + 50 * i);
  }
  // Traces first, so that pads and parts lie on top.
  const QPointF r1a(520, 120), r1b(660, 120), r2a(520, 220), r2b(660, 220);
  const QPointF c1a(520, 330), c1b(600, 330), d1a(180, 420), d1b(320, 420);
  const QPointF j1[4] = {QPointF(700, 330), QPointF(700, 370), QPointF(700, 410), QPointF(700, 450)};
  trace(u1Pads[7], r1a);
  trace(u1Pads[6], r2a);
  trace(r2b, j1[0]);
  trace(c1b, j1[1]);
  trace(u1Pads[3], d1a);
  trace(d1b, j1[3]);
  p.setBrush(Hex(0x1A1A1A));
  p.setPen(QPen(Hex(0x0A0A0A), 2));
  p.drawRoundedRect(QRectF(u1.x() - 45, u1.y() - 100, 90, 200), 6, 6);
  p.setBrush(Hex(0x0A0A0A));
  p.drawEllipse(QPointF(u1.x(), u1.y() - 100), 10, 10);
  for (int i = 0; i < 8; ++i) {
    pad(u1Pads[i], i == 0);
    pins.push_back({"U1", std::to_string(i + 1), u1Texts[i], u1Pads[i], u1, u1Loads[i], standard});
  }
  label("U1", QPointF(u1.x(), u1.y() + 125));

  auto twoPin = [&](const std::string& name, QPointF a, QPointF b, unsigned body, const Load& la, const Load& lb,
                    const Generator& g, const char* textA, const char* textB) {
    p.setPen(QPen(Hex(0xB0B0B0), 3));
    p.drawLine(a, b);
    const QPointF mid = (a + b) / 2;
    p.setBrush(Hex(body));
    p.setPen(QPen(Hex(body).darker(160), 2));
    p.drawRoundedRect(QRectF(mid.x() - 30, mid.y() - 12, 60, 24), 8, 8);
    pad(a, true);
    pad(b, false);
    label(QString::fromStdString(name), QPointF(mid.x(), mid.y() - 30));
    pins.push_back({name, "1", textA, a, mid, la, g});
    pins.push_back({name, "2", textB, b, mid, lb, g});
  };
  twoPin("R1", r1a, r1b, 0xC9A66B, DiodeTo(4700), Resistor(14700), standard, "", "");
  twoPin("R2", r2a, r2b, 0xC9A66B, IcPin(2e5), Resistor(1200), standard, "", "");
  twoPin("C1", c1a, c1b, 0x3C78C8, Capacitor(1e-6), Capacitor(1e-6), Generator{5000, 1000, 200}, "+", "");
  twoPin("D1", d1a, d1b, 0x303030, Resistor(30), DiodeTo(1e6), standard, "anode", "cathode");
  // The cathode band.
  p.setPen(QPen(Hex(0xE0E0E0), 5));
  p.drawLine(QPointF(270, 410), QPointF(270, 430));

  // J1: a 4-pin header at the board's edge.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Hex(0xF0F0E8), 2));
  p.drawRect(QRectF(680, 310, 40, 160));
  const Load j1Loads[4] = {Resistor(1200 + 14700), Capacitor(1e-6), Open(), DiodeTo(1e6)};
  const char* j1Texts[4] = {"OUT", "IN", "spare", "GND sense"};
  for (int i = 0; i < 4; ++i) {
    pad(j1[i], i == 0);
    const Generator g = i == 1 ? Generator{5000, 1000, 200} : standard;
    pins.push_back({"J1", std::to_string(i + 1), j1Texts[i], j1[i], QPointF(700, 390), j1Loads[i], g});
  }
  label("J1", QPointF(700, 290));
  label("VELK demo board", QPointF(400, 485));
  return pins;
}

std::string PlanText(const std::vector<Pin>& pins, const std::string& picture) {
  auto line = [](std::vector<std::string> fields) {
    fields.resize(kFields + 1);
    std::string out;
    for (int f = 1; f <= kFields; ++f) {
      std::string text = fields[f];
      for (std::size_t at; (at = text.find(',')) != std::string::npos;) text.replace(at, 1, "\xC2\xA3");
      out += (f > 1 ? "," : "") + text;
    }
    return out + "\r\n";
  };
  std::vector<std::string> header(kFields + 1);
  header[1] = "1";
  header[13] = picture;
  header[14] = std::to_string(kWidth / 2);
  header[15] = std::to_string(kHeight / 2);
  header[16] = "1";
  std::string text = line(header);
  int row = 2;
  for (const Pin& pin : pins) {
    std::vector<std::string> f(kFields + 1);
    f[1] = std::to_string(row++);
    f[2] = std::to_string(pin.generator.millivolts);
    f[3] = "mVpk";
    f[4] = std::to_string(pin.generator.ohms);
    f[5] = "ohms";
    f[6] = std::to_string(pin.generator.hertz);
    f[7] = "Hz";
    f[8] = pin.component + ", Pin " + pin.pin;
    f[9] = "Untested";
    f[10] = pin.component;
    f[11] = pin.pin;
    f[12] = pin.userText;
    f[14] = std::to_string(std::lround(pin.viewCentre.x()));
    f[15] = std::to_string(std::lround(pin.viewCentre.y()));
    f[16] = FloatText(2.0f);
    f[17] = std::to_string(std::lround(pin.pad.x()));
    f[18] = std::to_string(std::lround(pin.pad.y()));
    f[27] = "0";
    f[28] = "0";
    f[30] = "Yes";
    f[31] = std::to_string(kPoints);
    const auto points = Signature(pin.load, pin.generator);
    for (int i = 1; i <= kPoints; ++i) {
      f[30 + 2 * i] = FloatText(points[i - 1].first);
      f[31 + 2 * i] = FloatText(points[i - 1].second);
    }
    text += line(f);
  }
  return text;
}

} // namespace

// Writes testplans/demo1.qtp and testplans/demo1_board.png below `data`.
bool MakeDemoPlan(const std::string& data) {
  QImage board;
  const std::vector<Pin> pins = DrawBoard(board);
  if (!board.save(QString::fromStdString(data + "/testplans/demo1_board.png"), "PNG")) return false;
  std::ofstream out(data + "/testplans/demo1.qtp", std::ios::binary);
  out << PlanText(pins, "testplans\\demo1_board.png");
  return static_cast<bool>(out);
}
