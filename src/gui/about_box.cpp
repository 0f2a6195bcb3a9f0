/*
 * Builds the fixed-size About dialog: every position and size except the icon's is given in dialog
 * units measured from the dialog's 8-point font, so the layout scales with how that font is
 * resolved.
 */
#include "gui/about_box.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "gui/dialog_units.h"

namespace vexilo::gui {

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Vexilo_Import"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  QFont font(QStringLiteral("MS Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  // Measured from the font as set just above, so the units follow the face actually chosen.
  const DialogUnits units = DialogUnits::ForFont(this->font());
  setFixedSize(units.Size(235, 55));

  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/vexilo/vexilo-32.png")).pixmap(32, 32));
  // Only the icon's position is in dialog units; its size stays 32 by 32 pixels to match the
  // pixmap.
  icon->setGeometry(units.X(11), units.Y(17), 32, 32);

  auto* name = new QLabel(QStringLiteral("Vexilo_Import Version " VEXILO_VERSION), this);
  // Plain text, so the label never reads its caption as markup.
  name->setTextFormat(Qt::PlainText);
  name->setGeometry(units.Rect(40, 10, 119, 8));

  auto* line2 = new QLabel(QStringLiteral("Store maintenance importer"), this);
  line2->setTextFormat(Qt::PlainText);
  line2->setGeometry(units.Rect(40, 25, 119, 8));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(units.Rect(178, 7, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vexilo::gui
