// The push button of the dialog's nine buttons: a caption in a large bold
// serif face on a raised face, raising a click. A long caption wraps onto
// more lines and, when it still does not fit, is drawn in a smaller size.
// A caption may carry a mnemonic ("&Accept"); Enter and Space press the
// button that has the focus. A kind button is checkable: it shows pressed
// while its kind is current.
#pragma once

#include <QFont>
#include <QPushButton>
#include <QSize>

namespace vexilo::gui {

class CBtnEnh : public QPushButton {
  Q_OBJECT

 public:
  // `id` is the dialog control id (kExitButton, kAcceptButton, a kind's button).
  CBtnEnh(int id, const QString& caption, QWidget* parent = nullptr);

  int Id() const { return id_; }

  // The caption font: "Times New Roman" (or the nearest serif), bold, 20.25
  // points.
  static QFont CaptionFont();

  // The caption font as drawn in a text area of `area`: the largest size,
  // down from the caption font's, at which the wrapped caption fits.
  QFont FittedFont(QSize area) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRect CaptionArea() const;

  int id_;
  mutable QSize fittedFor_;
  mutable QString fittedText_;
  mutable QFont fitted_;
};

}  // namespace vexilo::gui
