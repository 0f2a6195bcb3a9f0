// The About box: the program's name and version under its icon.
#pragma once

#include <QDialog>

namespace vexilo::gui {

class CAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutBox(QWidget* parent = nullptr);
};

}  // namespace vexilo::gui
