// Dialog units: the dialog template gives positions in units of the dialog
// font, a quarter of its average character width across and an eighth of its
// character height down. Converting with the font actually used keeps the
// controls in the same places relative to the text they hold.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace vexilo::gui {

struct DialogUnits {
  int avgCharWidth = 0;  // pixels: average width of the 52 Latin letters, rounded
  int charHeight = 0;    // pixels: the font's line height

  static DialogUnits ForFont(const QFont& font);

  int X(int units) const { return Scale(units, avgCharWidth, 4); }
  int Y(int units) const { return Scale(units, charHeight, 8); }
  QRect Rect(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
  }
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }

 private:
  // units * pixels / divisor, rounded to the nearest pixel.
  static int Scale(int units, int pixels, int divisor) {
    return (units * pixels + divisor / 2) / divisor;
  }
};

// The dialog's font: "Times New Roman" at 10 points, or the nearest serif.
QFont DialogFont();

}  // namespace vexilo::gui
