/*
 * Measures a font for dialog-unit conversion and supplies the dialog font; the two pixel sizes
 * that ForFont returns drive the X and Y scaling of DialogUnits.
 */
#include "gui/dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace vexilo::gui {

DialogUnits DialogUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString kLetters =
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  DialogUnits units;
  // Half a pixel up, as the letters' total width over 26, halved.
  units.avgCharWidth = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
  units.charHeight = metrics.height();
  // Clamped to 1 so that a degenerate font never makes every control zero-sized.
  if (units.avgCharWidth < 1) units.avgCharWidth = 1;
  if (units.charHeight < 1) units.charHeight = 1;
  return units;
}

QFont DialogFont() {
  QFont font(QStringLiteral("Times New Roman"), 10);
  font.setStyleHint(QFont::Serif);
  return font;
}

}  // namespace vexilo::gui
