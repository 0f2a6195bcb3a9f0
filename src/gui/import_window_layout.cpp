// The window's size and the places of its controls at any size. The
// template's size is the default and, where the screen has room for it, the
// minimum. Beyond it the lists grow (the detail list and the file lists share
// the extra height as the template divides their heights), the buttons keep
// their distance to the bottom edge, Accept and Exit also to the right one.
// On a screen too small for the template at its scale (1.5 or 2 on a
// 1280x1000 screen), the lists give up to half their heights and the page
// scrolls for the rest, so every control can still be reached. The size an
// operator leaves the window at is kept for the next start.
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "gui/import_window.h"

namespace vexilo::gui {
namespace {

// How much of the width or height beyond the template a control takes.
enum class Share {
  None,
  All,         // all of it
  FirstHalf,   // half, rounded down: the archive side
  SecondHalf,  // the rest: the Inbound side
  Detail,      // the detail list's part of the height
  Files,       // the file lists' part of the height
};

struct Anchor {
  int id;
  Share moveX, growX, moveY, growY;
};

constexpr Anchor kAnchors[] = {
    {kDetailListId, Share::None, Share::All, Share::None, Share::Detail},
    {kEditBox, Share::None, Share::All, Share::None, Share::Detail},
    {kArchiveStatusText, Share::None, Share::FirstHalf, Share::Detail, Share::None},
    {kInboundStatusText, Share::FirstHalf, Share::SecondHalf, Share::Detail, Share::None},
    {kArchiveListId, Share::None, Share::FirstHalf, Share::Detail, Share::Files},
    {kInboundListId, Share::FirstHalf, Share::SecondHalf, Share::Detail, Share::Files},
    {kAcceptButton, Share::All, Share::None, Share::All, Share::None},
    {kExitButton, Share::All, Share::None, Share::All, Share::None},
    {kFdnButtonId, Share::None, Share::None, Share::All, Share::None},
    {kPrsButtonId, Share::None, Share::None, Share::All, Share::None},
    {kExeButtonId, Share::None, Share::None, Share::All, Share::None},
    {kGivButtonId, Share::None, Share::None, Share::All, Share::None},
    {kFdsButtonId, Share::None, Share::None, Share::All, Share::None},
    {kExpButtonId, Share::None, Share::None, Share::All, Share::None},
    {kPlmButtonId, Share::None, Share::None, Share::All, Share::None},
    {kProgressBar, Share::None, Share::All, Share::All, Share::None},
    {kStatusLine, Share::None, Share::All, Share::All, Share::None},
};

// Template heights in dialog units: the detail list and the file lists.
constexpr int kDetailHeight = 107;
constexpr int kFilesHeight = 127;

// A control's part of `extra` (the width or height beyond the template's);
// `detailPart` is the detail list's part of the height.
int Part(Share share, int extra, int detailPart) {
  switch (share) {
    case Share::None:
      return 0;
    case Share::All:
      return extra;
    case Share::FirstHalf:
      return extra / 2;
    case Share::SecondHalf:
      return extra - extra / 2;
    case Share::Detail:
      return detailPart;
    case Share::Files:
      return extra - detailPart;
  }
  return 0;
}

const char* const kSizeKey = "window/size";

QSettings WindowSettings() {
  return QSettings(QStringLiteral("vexilo"), QStringLiteral("vexilo-import-window"));
}

}  // namespace

QSize ImportWindow::SmallestPage() const {
  // The lists keep half their template heights.
  return {templateSize_.width(),
          templateSize_.height() - units_.Y(kDetailHeight / 2) - units_.Y(kFilesHeight / 2)};
}

void ImportWindow::PlaceControls(const QSize& size) {
  const QSize smallest = SmallestPage();
  const int dx = std::max(size.width(), smallest.width()) - templateSize_.width();
  const int dy = std::max(size.height(), smallest.height()) - templateSize_.height();
  // The detail list's part of the extra (or missing) height, as the
  // template divides the lists' heights.
  const int detailDy = dy * kDetailHeight / (kDetailHeight + kFilesHeight);
  for (const Anchor& anchor : kAnchors) {
    const auto it = templateRects_.find(anchor.id);
    QWidget* control = Control(anchor.id);
    if (it == templateRects_.end() || control == nullptr) continue;
    QRect place = it->second;
    place.translate(Part(anchor.moveX, dx, 0), Part(anchor.moveY, dy, detailDy));
    place.setWidth(place.width() + Part(anchor.growX, dx, 0));
    place.setHeight(place.height() + Part(anchor.growY, dy, detailDy));
    control->setGeometry(place);
  }
}

void ImportWindow::FitInto(const QSize& available) {
  const QSize minimum = templateSize_.boundedTo(available);
  setMinimumSize(minimum);
  if (width() > available.width() || height() > available.height()) {
    resize(size().boundedTo(available).expandedTo(minimum));
  }
}

// Before the window manager has framed the window its frame is not known:
// a title bar's and a border's worth is left for it.
constexpr QSize kFrameAllowance(10, 40);

void ImportWindow::RestoreSize() {
  QSize wanted = templateSize_;
  const QSize kept = WindowSettings().value(QString::fromLatin1(kSizeKey)).toSize();
  if (kept.isValid()) wanted = kept.expandedTo(templateSize_);
  resize(wanted);
  if (const QScreen* where = screen()) FitInto(where->availableGeometry().size() - kFrameAllowance);
}

void ImportWindow::FitOnScreen() {
  const QScreen* where = screen();
  if (where == nullptr) return;
  const QRect free = where->availableGeometry();
  QSize frame = frameGeometry().size() - geometry().size();
  if (frame.height() <= 0) frame = kFrameAllowance;
  FitInto(free.size() - frame);
  QRect outer = frameGeometry();
  if (outer.height() < height() + frame.height()) outer.setHeight(height() + frame.height());
  if (!free.contains(outer)) {
    const int left = std::clamp(outer.left(), free.left(),
                                std::max(free.left(), free.right() - outer.width() + 1));
    const int top = std::clamp(outer.top(), free.top(),
                               std::max(free.top(), free.bottom() - outer.height() + 1));
    move(left, top);
  }
}

void ImportWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once the window manager has framed the window its frame is known: the
  // window and its frame come inside the screen's free area. A window
  // manager may frame it a moment later, so the fit is made twice.
  QTimer::singleShot(0, this, [this] { FitOnScreen(); });
  QTimer::singleShot(250, this, [this] { FitOnScreen(); });
}

void ImportWindow::done(int result) {
  if (isVisible()) WindowSettings().setValue(QString::fromLatin1(kSizeKey), size());
  QDialog::done(result);
}

}  // namespace vexilo::gui
