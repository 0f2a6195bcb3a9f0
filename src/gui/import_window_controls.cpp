// The window's controls: created in the order of dialog template 102 (also
// the tab order) and placed in dialog units, each under its control id, so
// that the window looks as the template says at any font and scale. Nothing
// here reacts to input; import_window_dispatch.cpp wires the controls.
#include "gui/import_window.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gui/btn_enh.h"
#include "gui/gui_text.h"
#include "gui/sort_list_view.h"

namespace vexilo::gui {
namespace {

struct ButtonPlace {
  int id;
  const char* caption;
  int x, y, width, height;
};

}  // namespace

void ImportWindow::AddControl(int id, QWidget* widget, int x, int y, int width, int height) {
  templateRects_[id] = units_.Rect(x, y, width, height);
  widget->setGeometry(templateRects_[id]);
  widget->setObjectName(QStringLiteral("control%1").arg(id));
  controls_[id] = widget;
}

void ImportWindow::BuildControls() {
  Run& run = dialog_.run();
  // The controls lie on a page that fills the window and scrolls only when
  // the window is smaller than the smallest page.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setFocusPolicy(Qt::NoFocus);  // Tab goes from control to control
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("page"));
  scroll_->setWidget(page_);
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(scroll_);
  QWidget* const parent = page_;

  // Template order, which is also the tab order.
  detailView_ = new SortListView(run.detail, parent);
  AddControl(kDetailListId, detailView_, 8, 7, 448, 107);

  static constexpr ButtonPlace kExitPlace{kExitButton, "Exit", 396, 309, 64, 43};
  static constexpr ButtonPlace kAcceptPlace{kAcceptButton, "&Accept", 392, 260, 64, 37};
  for (const ButtonPlace& place : {kExitPlace, kAcceptPlace}) {
    auto* button = new CBtnEnh(place.id, QString::fromLatin1(place.caption), parent);
    button->setFocusPolicy(Qt::StrongFocus);
    AddControl(place.id, button, place.x, place.y, place.width, place.height);
  }

  archiveView_ = new SortListView(run.archive, parent);
  AddControl(kArchiveListId, archiveView_, 7, 127, 219, 127);
  inboundView_ = new SortListView(run.inbound, parent);
  AddControl(kInboundListId, inboundView_, 235, 127, 225, 127);
  detailView_->setAccessibleName(QStringLiteral("Records of the loaded file"));
  archiveView_->setAccessibleName(QStringLiteral("Archived files"));
  inboundView_->setAccessibleName(QStringLiteral("Waiting files in Inbound"));
  for (SortListView* files : {archiveView_, inboundView_}) {
    files->listModel().SetFileList(true);
    files->SetLoadsOnEnter(true);
  }

  progress_ = new QProgressBar(parent);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  AddControl(kProgressBar, progress_, 7, 354, 453, 14);

  archiveStatus_ = new QLabel(QStringLiteral("Static"), parent);
  AddControl(kArchiveStatusText, archiveStatus_, 7, 119, 207, 8);
  inboundStatus_ = new QLabel(QStringLiteral("Static"), parent);
  AddControl(kInboundStatusText, inboundStatus_, 235, 115, 225, 8);
  for (QLabel* label : {archiveStatus_, inboundStatus_}) {
    label->setTextFormat(Qt::PlainText);  // a path is never markup
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  // The kind buttons take no tab stop; Alt and the underlined letter press
  // one from the keyboard.
  static constexpr ButtonPlace kKindButtons[] = {
      {kFdnButtonId, "&PLU Mnt", 10, 260, 60, 37},
      {kPrsButtonId, "Pre&set Records Mnt", 75, 260, 93, 37},
      {kExeButtonId, "&Executables", 173, 260, 74, 37},
      {kGivButtonId, "&GIV Mnt", 252, 260, 65, 37},
      {kFdsButtonId, "&FDS Mnt", 322, 260, 65, 37},
      {kExpButtonId, "&Recipe Explosion", 314, 305, 65, 37},
      {kPlmButtonId, "P&lum Mnt", 248, 305, 65, 37},
  };
  for (const KindInfo& info : Kinds()) {
    const ButtonPlace* place = nullptr;
    for (const ButtonPlace& s : kKindButtons) {
      if (s.id == info.buttonId) place = &s;
    }
    if (place == nullptr) continue;
    auto* button = new CBtnEnh(place->id, QString::fromLatin1(place->caption), parent);
    button->setFocusPolicy(Qt::ClickFocus);
    // Pressed while its kind is current (ShowRunState).
    button->setCheckable(true);
    AddControl(place->id, button, place->x, place->y, place->width, place->height);
  }

  edit_ = new QPlainTextEdit(parent);
  // It shows the scales' file; nothing typed there would be saved.
  edit_->setReadOnly(true);
  edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  edit_->setAccessibleName(QStringLiteral("Scale host-change file"));
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setTabChangesFocus(true);
  edit_->installEventFilter(this);
  AddControl(kEditBox, edit_, 7, 18, 453, 95);
  edit_->hide();

  // Stacking: the edit box lies over the detail list's area.
  edit_->raise();

  statusLine_ = new QLabel(parent);
  statusLine_->setTextFormat(Qt::PlainText);
  statusLine_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  statusLine_->setAccessibleName(QStringLiteral("Status"));
  // Two lines: a long text (the work in hand, a file's name, why Accept
  // did nothing) wraps instead of being cut at the right edge.
  statusLine_->setWordWrap(true);
  statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const QRect progress = units_.Rect(7, 354, 453, 14);
  templateRects_[kStatusLine] =
      QRect(progress.left(), progress.bottom() + 1 + units_.Y(2), progress.width(),
            2 * statusLine_->fontMetrics().lineSpacing() + 6);
  statusLine_->setGeometry(templateRects_[kStatusLine]);
  statusLine_->setObjectName(QStringLiteral("control%1").arg(kStatusLine));
  controls_[kStatusLine] = statusLine_;
  templateSize_ = QSize(units_.X(467), templateRects_[kStatusLine].bottom() + 1 + units_.Y(2));
  page_->setMinimumSize(SmallestPage());
  page_->installEventFilter(this);

  QWidget* previous = nullptr;
  for (const int id :
       {kDetailListId, kExitButton, kAcceptButton, kArchiveListId, kInboundListId, kEditBox}) {
    if (previous != nullptr) setTabOrder(previous, controls_[id]);
    previous = controls_[id];
  }
}

// Text widths are asked for every cell a reader writes, so they come from a
// table of the font's advance per byte, kept in fractions of a pixel as the
// list lays text out. Without kerning pairs the sum is the width the list
// draws; kerning only narrows a text, so a column is never made too narrow
// for its cells.
void ImportWindow::MeasureListFont() {
  const QFontMetricsF metrics(detailView_->font());
  for (int byte = 0; byte < 256; ++byte) {
    advances_[static_cast<std::size_t>(byte)] =
        metrics.horizontalAdvance(QChar(Cp1252Char(static_cast<unsigned char>(byte))));
  }
}

}  // namespace vexilo::gui
