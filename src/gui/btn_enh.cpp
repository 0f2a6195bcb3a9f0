/*
 * Draws a push button by hand. The style paints only the button face, with no text or icon. The
 * caption is then drawn wrapped in a font that FittedFont shrinks in half-point steps until the
 * text fits the inset area. The fitted font is cached against the area size and caption text, so
 * repaints at the same size skip the measuring loop.
 */
#include "gui/btn_enh.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "gui/gui_text.h"

namespace vexilo::gui {
namespace {

// The caption's mnemonic letter is drawn underlined, its mark not at all.
constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
// The shrinking floor, the step, and the pixel margin kept clear on each side of the caption.
constexpr qreal kSmallestPointSize = 6.0;
constexpr qreal kPointStep = 0.5;
constexpr int kInset = 4;

}  // namespace

CBtnEnh::CBtnEnh(int id, const QString& caption, QWidget* parent)
    : QPushButton(caption, parent), id_(id) {
  setFont(CaptionFont());
  // No button is the dialog's default: Enter presses the focused button
  // (keyPressEvent), and ends the dialog when no button has the focus.
  setAutoDefault(false);
  setDefault(false);
  setAccessibleName(WithoutMnemonic(caption));
}

void CBtnEnh::keyPressEvent(QKeyEvent* event) {
  // Return, or keypad Enter, with no modifier other than the keypad flag; Shift+Enter and the like
  // fall through to QPushButton.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

QFont CBtnEnh::CaptionFont() {
  QFont font(QStringLiteral("Times New Roman"));
  font.setStyleHint(QFont::Serif);
  font.setPointSizeF(20.25);
  font.setWeight(QFont::Bold);
  return font;
}

QFont CBtnEnh::FittedFont(QSize area) const {
  // Reuses the last result while the area and the caption text are unchanged.
  if (area == fittedFor_ && text() == fittedText_ && fitted_.pointSizeF() > 0) return fitted_;
  QFont font = this->font();
  // Starting at 20.25 points, the last size tried is 6.25, because one more step would go below 6;
  // that size is returned even if the caption still overflows.
  while (font.pointSizeF() - kPointStep >= kSmallestPointSize) {
    const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, area.width(), area.height()),
                                                         kCaptionFlags, text());
    if (needed.width() <= area.width() && needed.height() <= area.height()) break;
    font.setPointSizeF(font.pointSizeF() - kPointStep);
  }
  fittedFor_ = area;
  fittedText_ = text();
  fitted_ = font;
  return font;
}

QRect CBtnEnh::CaptionArea() const { return rect().adjusted(kInset, kInset, -kInset, -kInset); }

void CBtnEnh::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Emptied so that the style draws the face and frame alone, and the caption is not drawn twice.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, option);

  QRect area = CaptionArea();
  const QFont font = FittedFont(area.size());
  // Shifted by one pixel while the button is down or checked, so the caption looks pressed in.
  if (isDown() || isChecked()) area.translate(1, 1);
  painter.setFont(font);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(area, kCaptionFlags, text());
}

}  // namespace vexilo::gui
