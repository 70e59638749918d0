// The look every window shares: the default control font and the narrow
// margins of the desktop the program's windows were laid out for.
//
// Layouts place each text in a box sized for an 8-point control font at
// 96 DPI (11 pixels) and for buttons, labels and check boxes that keep only
// a pixel or two between their edge and their text.  Qt's styles draw wider
// bevels and leave more room around the text, so the texts would be cut or
// wrapped.  One style (Fusion underneath, the same on every desktop) keeps
// the margins narrow, and one function says where a button's text goes, for
// drawing it and for measuring whether it fits.  A button or check box text
// that is still a little too wide is drawn condensed (down to 80 per cent),
// as the narrower face the layouts were made with would have drawn it.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QVariant>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/gui_state.h"
#include "platform/internal.h"

namespace plat::gui {

namespace {

// Pixels between a button's edge and its bevel's inside, and from there to
// a text aligned left or right.
constexpr int kButtonEdge = 2;
constexpr int kButtonTextInset = 1;
// Pixels between a check box's square and its text.
constexpr int kCheckBoxSpacing = 3;
// Narrowest a text is condensed to fit (per cent of its width).
constexpr int kNarrowestStretch = 80;
// Narrowest a label's text is condensed to hold on one line: only a text
// that overshoots by a few per cent; longer texts wrap as they always did.
constexpr int kLabelNarrowestStretch = 95;

class VelkStyle : public QProxyStyle {
public:
  VelkStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing: return kCheckBoxSpacing;
    case PM_ButtonMargin: return 2 * kButtonEdge;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    if (element == SE_PushButtonContents) {
      return option->rect.adjusted(kButtonEdge, 1, -kButtonEdge, -1);
    }
    return QProxyStyle::subElementRect(element, option, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (button == nullptr || !button->icon.isNull() ||
        (element != CE_PushButtonLabel && element != CE_CheckBoxLabel)) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    painter->save();
    if (element == CE_CheckBoxLabel) {
      painter->setFont(fittedFont(painter->font(), button->text, button->rect.width()));
      QProxyStyle::drawControl(element, option, painter, widget);
    } else {
      const Qt::Alignment align = buttonTextAlignment(widget);
      const QRect box = buttonTextRect(button->rect, align);
      int flags = static_cast<int>(align) | Qt::AlignVCenter | Qt::TextShowMnemonic;
      if (!proxy()->styleHint(SH_UnderlineShortcut, button, widget)) {
        flags |= Qt::TextHideMnemonic;
      }
      if (buttonTextWraps(widget)) {
        flags |= Qt::TextWordWrap;
      }
      painter->setFont(fittedFont(painter->font(), widestUnits(widget, button->text), box.width()));
      proxy()->drawItemText(painter, box, flags, button->palette, (button->state & State_Enabled) != 0,
                            button->text, QPalette::ButtonText);
    }
    painter->restore();
  }
};


} // namespace

Qt::Alignment buttonTextAlignment(const QWidget* button) {
  const int align = button != nullptr ? button->property(kButtonAlignProperty).toInt() : 0;
  return align == Qt::AlignLeft || align == Qt::AlignRight ? Qt::Alignment(align) : Qt::AlignHCenter;
}

bool buttonTextWraps(const QWidget* button) {
  return button != nullptr && button->property(kButtonWrapProperty).toBool();
}

QString widestUnits(const QWidget* button, const QString& text) {
  if (!buttonTextWraps(button)) {
    return text;
  }
  QString units = text;
  units.replace(QLatin1Char(' '), QLatin1Char('\n'));
  return units;
}

QRect buttonTextRect(const QRect& contents, Qt::Alignment align) {
  if (align == Qt::AlignLeft || align == Qt::AlignRight) {
    return contents.adjusted(kButtonTextInset, 0, -kButtonTextInset, 0);
  }
  return contents;
}

int widestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return widest;
}

namespace {
// True when text (Latin-1, one line) certainly fits width in font: the sum of
// its characters' advances, plus a character's width for kerning and the
// last glyph's overhang, is within it.  Live readouts change their text many
// times a second; this spares them the full layout when they have room.
bool clearlyFitsOneLine(const QFont& font, const QString& text, int width) {
  struct Advances {
    std::array<int, 256> of{};
    int slack = 0;
  };
  // A few fonts at most (one per label style); QFont's comparison is cheap,
  // its key() is not.
  static std::vector<std::pair<QFont, Advances>> cache; // GUI thread only
  auto it = std::find_if(cache.begin(), cache.end(), [&font](const auto& entry) { return entry.first == font; });
  if (it == cache.end()) {
    if (cache.size() >= 32) {
      cache.clear();
    }
    const QFontMetrics fm(font);
    Advances a;
    for (int c = 0x20; c <= 0xFF; ++c) {
      a.of[static_cast<std::size_t>(c)] = fm.horizontalAdvance(QChar(c));
    }
    a.slack = std::max(2, fm.maxWidth());
    cache.emplace_back(font, a);
    it = std::prev(cache.end());
  }
  long long sum = 0;
  for (const QChar c : text) {
    if (c.unicode() > 0xFF || c.unicode() < 0x20) {
      return false; // not measured here: the full layout decides
    }
    sum += it->second.of[c.unicode()];
  }
  return sum + it->second.slack <= width;
}
} // namespace

void fitLabel(QLabel* label) {
  if (label == nullptr) {
    return;
  }
  QVariant own = label->property(kLabelFontProperty);
  if (!own.isValid()) {
    own = label->font();
    label->setProperty(kLabelFontProperty, own);
  }
  const QFont base = own.value<QFont>();
  const QString text = label->text();
  const int width = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
  // One line as the label lays it out: word-wrapped within its width.
  const auto oneLine = [&text, width](const QFont& font) {
    const QFontMetrics fm(font);
    const QRect used = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    return used.width() <= width && used.height() < fm.height() + fm.lineSpacing();
  };
  QFont use = base;
  if (!text.isEmpty() && !text.contains(QLatin1Char('\n')) && width > 0 &&
      !clearlyFitsOneLine(base, text, width) && !oneLine(base)) {
    QFont narrow = base;
    for (int stretch = 99; stretch >= kLabelNarrowestStretch; --stretch) {
      narrow.setStretch(stretch);
      if (oneLine(narrow)) {
        use = narrow;
        break;
      }
    }
  }
  if (use != label->font() || use.stretch() != label->font().stretch()) {
    label->setFont(use);
  }
}

QFont fittedFont(const QFont& font, const QString& text, int width) {
  if (widestLine(QFontMetrics(font), text) <= width) {
    return font;
  }
  QFont narrow = font;
  for (int stretch = 99; stretch >= kNarrowestStretch; --stretch) {
    narrow.setStretch(stretch);
    if (widestLine(QFontMetrics(narrow), text) <= width) {
      break;
    }
  }
  return narrow;
}

void installStyle() {
  QApplication::setStyle(new VelkStyle);
  QApplication::setFont(plat::internal::defaultControlFont());
}

} // namespace plat::gui
