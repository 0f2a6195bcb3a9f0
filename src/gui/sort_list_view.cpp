/*
 * A Qt table model and view over one CSortListCtrl row model. The model keeps the row model's
 * revision and its row and column counts from the last reset, and resets only when that revision
 * moves. The view's Refresh then reapplies the grid and selection styles, the column widths and
 * the selected row. A left click or Enter writes the chosen row into the row model before emitting
 * rowClicked. A header click sorts in the row model, and a column the operator drags is written
 * back without counting as a change to the rows.
 */
#include "gui/sort_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>

#include "gui/gui_text.h"

namespace vexilo::gui {
namespace {

// Draws a selection only while the list has the focus: the lists hide their
// selection when another control is active.
class ListDelegate : public QStyledItemDelegate {
 public:
  explicit ListDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only the painted option loses its selected state; the selection model still holds the row,
    // so the highlight comes back when the list takes the focus again.
    if (!view_->hasFocus()) option->state &= ~QStyle::State_Selected;
  }

 private:
  QAbstractItemView* view_;
};

}  // namespace

std::optional<Colour> ReadableBackgroundFor(const QPalette& palette) {
  const Colour chosen =
      ReadableTextBackground(true, kNoColour, FromQColor(palette.color(QPalette::Window)),
                             FromQColor(palette.color(QPalette::Button)));
  // kNoColour means the rule keeps the list's default background; an empty optional then makes
  // data() answer nothing for the even rows' background.
  if (chosen == kNoColour) return std::nullopt;
  return chosen;
}

SortListModel::SortListModel(CSortListCtrl& list, QObject* parent)
    : QAbstractTableModel(parent),
      list_(list),
      shownRevision_(list.Revision()),
      rows_(list.RowCount()),
      columns_(list.ColumnCount()) {}

int SortListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: an index under any valid parent has no children.
  return parent.isValid() ? 0 : rows_;
}

int SortListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant SortListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  // Stripes follow the position on the screen, not the record.
  const bool alternate = (row % 2) == 1;
  // Name cells go through FileNameToQString rather than ToQString: column 0 of a file list, or of
  // the detail list while it shows a file summary.
  const bool nameCell = index.column() == 0 && (fileList_ || summaryRows_);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      if (nameCell) return FileNameToQString(list_.CellText(row, 0));
      return ToQString(list_.CellText(row, index.column()));
    case Qt::FontRole:
      // The match is on column 0, so every cell of the loaded file's row is bold. An empty loaded
      // name matches no row.
      if (!loadedName_.empty() && list_.CellText(row, 0) == loadedName_) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::ForegroundRole:
      if (alternate) return ToQColor(list_.AltTextColour());
      return {};
    case Qt::BackgroundRole:
      if (alternate) return ToQColor(list_.AltBackColour());
      // An odd row has already returned its alternate colour, so the text background only reaches
      // even rows.
      if (textBackground_) return ToQColor(*textBackground_);
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
      return {};
  }
}

QVariant SortListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return ToQString(list_.ColumnCaption(section));
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

bool SortListModel::Refresh() {
  // No reset when nothing changed, which keeps the view's selection and scroll position. The false
  // return also tells SortListView::Refresh not to reselect.
  if (list_.Revision() == shownRevision_) return false;
  beginResetModel();
  rows_ = list_.RowCount();
  columns_ = list_.ColumnCount();
  shownRevision_ = list_.Revision();
  // The summary column set of a loaded file starts with its name.
  summaryRows_ = !fileList_ && list_.ColumnCaption(0).starts_with("File Name");
  endResetModel();
  return true;
}

SortListView::SortListView(CSortListCtrl& list, QWidget* parent)
    : QTableView(parent), model_(list, this) {
  setModel(&model_);
  setItemDelegate(new ListDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One file is loaded at a time: one row is highlighted at a time. Tab
  // moves to the next control, not between cells.
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(false);
  // Qt's own sorting would reorder only the view. Header clicks go to OnSectionClicked, which
  // sorts the row model itself.
  setSortingEnabled(false);  // the row model sorts, on a header click
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows get a fixed height of the font's height plus 4 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Lets a width of 0 from the row model hide a column completely.
  header->setMinimumSectionSize(0);

  connect(header, &QHeaderView::sectionClicked, this, &SortListView::OnSectionClicked);
  connect(header, &QHeaderView::sectionResized, this, &SortListView::OnSectionResized);

  model_.SetTextBackground(ReadableBackgroundFor(palette()));
  // The model was built at the current revision, so this call applies the styles and widths but no
  // selection.
  Refresh();
}

void SortListView::OnSectionClicked(int column) {
  // The row model sorts here. Refresh runs before sorted_ is set, so its indicator check cannot
  // hide the new indicator. The revision is then recorded after the sort, so the indicator stays
  // until the rows change again.
  model_.list().OnColumnClick(column);
  Refresh();
  sorted_ = true;
  sortedRevision_ = list().Revision();
  horizontalHeader()->setSortIndicator(
      column, list().SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  horizontalHeader()->setSortIndicatorShown(true);
}

void SortListView::SetLoadedName(std::string name) {
  if (name == model_.LoadedName()) return;
  model_.SetLoadedName(std::move(name));
  viewport()->update();
}

void SortListView::Refresh() {
  const bool reset = model_.Refresh();
  // A change to the rows after the sort (new rows, a reload) hides the indicator; the next header
  // click shows it again.
  if (sorted_ && list().Revision() != sortedRevision_) {
    sorted_ = false;
    horizontalHeader()->setSortIndicatorShown(false);
  }
  const std::uint32_t style = list().ExtendedStyle();
  setShowGrid((style & kExStyleGridLines) != 0);
  setSelectionBehavior((style & kExStyleFullRowSelect) != 0 ? QAbstractItemView::SelectRows
                                                            : QAbstractItemView::SelectItems);
  ApplyColumnWidths();
  // A reset clears the view's selection, so the row model's selected row is put back. A row
  // outside 0..rowCount-1, such as -1, selects nothing. NoUpdate moves the current index without
  // touching that selection.
  if (reset) {
    const int selected = list().SelectedRow();
    if (selected >= 0 && selected < model_.rowCount()) {
      selectionModel()->select(model_.index(selected, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      selectionModel()->setCurrentIndex(model_.index(selected, 0), QItemSelectionModel::NoUpdate);
    }
  }
}

void SortListView::ApplyColumnWidths() {
  // Stops OnSectionResized from writing these same widths back into the row model while they are
  // applied. A negative width from the row model becomes 0.
  applyingWidths_ = true;
  QHeaderView* header = horizontalHeader();
  for (int column = 0; column < model_.columnCount(); ++column) {
    const int width = std::max(0, list().ColumnWidth(column));
    if (header->sectionSize(column) != width) header->resizeSection(column, width);
  }
  applyingWidths_ = false;
}

// A column the operator resized: the row model keeps the width, as the list
// control would report it.
void SortListView::OnSectionResized(int column, int /*oldSize*/, int newSize) {
  if (applyingWidths_ || column >= list().ColumnCount()) return;
  // If SetColumnWidth moves the revision, a model and sort indicator that were up to date are
  // marked current again. Otherwise the next Refresh would reset the model and hide the indicator
  // for a width change alone.
  const bool wasShown = model_.ShownRevision() == list().Revision();
  const bool wasSorted = sorted_ && sortedRevision_ == list().Revision();
  list().SetColumnWidth(column, newSize);
  if (wasShown) model_.MarkShown();
  if (wasSorted) sortedRevision_ = list().Revision();
}

// Only a left click moves the highlight: a right or middle click would
// highlight a row that is not loaded.
void SortListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // Ignoring the event hands it to the parent, and the view's selection stays as it was;
    // mouseReleaseEvent also returns early for these buttons.
    event->ignore();
    return;
  }
  QTableView::mousePressEvent(event);
}

// A click highlights the clicked row whatever the modifiers: Ctrl or Shift
// would otherwise take it away, and loading a file is one row's business.
QItemSelectionModel::SelectionFlags SortListView::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
  QItemSelectionModel::SelectionFlags flags = QTableView::selectionCommand(index, event);
  if (event != nullptr && event->type() == QEvent::MouseButtonPress && index.isValid()) {
    // A plain press's ClearAndSelect replaces the toggle Ctrl gives and the range Shift gives, and
    // whole rows are taken in row-selection mode.
    flags = QItemSelectionModel::ClearAndSelect;
    if (selectionBehavior() == QAbstractItemView::SelectRows) flags |= QItemSelectionModel::Rows;
  }
  return flags;
}

void SortListView::keyPressEvent(QKeyEvent* event) {
  const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                     (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (enter && loadsOnEnter_) {
    // Loads the highlighted file; with no row highlighted, nothing.
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
      selectionModel()->select(current,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      list().SetSelectedRow(current.row());
      emit rowClicked();
    }
    // Accepted even with no current row, so Enter in a file list never reaches the dialog's OK.
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void SortListView::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler runs first, so the selection read below already includes this click.
  QTableView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  int row = -1;
  if (indexAt(event->position().toPoint()).isValid()) {
    // The first selected row from the top.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
      if (row < 0 || range.top() < row) row = range.top();
    }
  } else {
    // A click below the last row clears the highlight. The row model then gets -1, and rowClicked
    // is emitted all the same.
    clearSelection();
  }
  list().SetSelectedRow(row);
  emit rowClicked();
}

}  // namespace vexilo::gui
