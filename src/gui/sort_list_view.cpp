#include "gui/sort_list_view.h"

#include <QHeaderView>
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
    if (!view_->hasFocus()) option->state &= ~QStyle::State_Selected;
  }

 private:
  QAbstractItemView* view_;
};

}  // namespace

std::optional<Colour> ReadableBackgroundFor(const QPalette& palette) {
  const Colour chosen = ReadableTextBackground(true, kNoColour, FromQColor(palette.color(QPalette::Window)),
                                               FromQColor(palette.color(QPalette::Button)));
  if (chosen == kNoColour) return std::nullopt;
  return chosen;
}

SortListModel::SortListModel(CSortListCtrl& list, QObject* parent)
    : QAbstractTableModel(parent),
      list_(list),
      shownRevision_(list.Revision()),
      rows_(list.RowCount()),
      columns_(list.ColumnCount()) {}

int SortListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int SortListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant SortListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  // Stripes follow the position on the screen, not the record.
  const bool alternate = (row % 2) == 1;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return ToQString(list_.CellText(row, index.column()));
    case Qt::ForegroundRole:
      if (alternate) return ToQColor(list_.AltTextColour());
      return {};
    case Qt::BackgroundRole:
      if (alternate) return ToQColor(list_.AltBackColour());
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
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

bool SortListModel::Refresh() {
  if (list_.Revision() == shownRevision_) return false;
  beginResetModel();
  rows_ = list_.RowCount();
  columns_ = list_.ColumnCount();
  shownRevision_ = list_.Revision();
  endResetModel();
  return true;
}

SortListView::SortListView(CSortListCtrl& list, QWidget* parent) : QTableView(parent), model_(list, this) {
  setModel(&model_);
  setItemDelegate(new ListDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSortingEnabled(false);  // the row model sorts, on a header click
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setMinimumSectionSize(0);

  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    model_.list().OnColumnClick(column);
    Refresh();
  });
  connect(header, &QHeaderView::sectionResized, this, &SortListView::OnSectionResized);

  model_.SetTextBackground(ReadableBackgroundFor(palette()));
  Refresh();
}

void SortListView::Refresh() {
  const bool reset = model_.Refresh();
  const std::uint32_t style = list().ExtendedStyle();
  setShowGrid((style & kExStyleGridLines) != 0);
  setSelectionBehavior((style & kExStyleFullRowSelect) != 0 ? QAbstractItemView::SelectRows
                                                             : QAbstractItemView::SelectItems);
  ApplyColumnWidths();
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
  const bool wasShown = model_.ShownRevision() == list().Revision();
  list().SetColumnWidth(column, newSize);
  if (wasShown) model_.MarkShown();
}

void SortListView::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  int row = -1;
  if (indexAt(event->position().toPoint()).isValid()) {
    // The first selected row from the top.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
      if (row < 0 || range.top() < row) row = range.top();
    }
  } else {
    clearSelection();
  }
  list().SetSelectedRow(row);
  emit rowClicked();
}

}  // namespace vexilo::gui
