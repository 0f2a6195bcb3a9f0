// A list view of the window: a table model over one CSortListCtrl row model
// and the table view that shows it. The model answers only the cells the
// view paints, so a list of 100,000 rows costs no more to show than a list
// of fifty. The row model stays the data; the view adds the header-click
// sort, the alternate-row colours, the readable text background and the
// column widths the row model records.
#pragma once

#include <QAbstractTableModel>
#include <QPalette>
#include <QTableView>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/sort_list_ctrl.h"

namespace vexilo::gui {

// The "no colour" value of a list's text background.
inline constexpr Colour kNoColour = 0xFFFFFFFF;

// The text background a list takes when it is set up, from the palette's
// window and button colours (ReadableTextBackground): empty when the rule
// leaves the list's default background alone.
std::optional<Colour> ReadableBackgroundFor(const QPalette& palette);

class SortListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit SortListModel(CSortListCtrl& list, QObject* parent = nullptr);

  CSortListCtrl& list() { return list_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Resets the model when the row model changed since the last refresh.
  // Returns true when it did.
  bool Refresh();
  // Takes the row model's present state as shown, for a change the view
  // made itself (a column the operator resized).
  void MarkShown() { shownRevision_ = list_.Revision(); }
  std::uint64_t ShownRevision() const { return shownRevision_; }

  // Column 0 holds file names: a file list's, or the one-row summary of a
  // loaded file in the detail list. They are shown as Linux shows names.
  void SetFileList(bool fileList) { fileList_ = fileList; }
  // The loaded file's name, drawn in bold where it stands in this list
  // (empty: none), so that the highlight can move without hiding which
  // file Accept applies.
  void SetLoadedName(std::string name) { loadedName_ = std::move(name); }
  const std::string& LoadedName() const { return loadedName_; }

  // Background of the even rows (the list's own text background).
  void SetTextBackground(std::optional<Colour> colour) { textBackground_ = colour; }
  std::optional<Colour> TextBackground() const { return textBackground_; }

 private:
  CSortListCtrl& list_;
  std::uint64_t shownRevision_;
  // The counts the view was told of: the row model may change under a
  // running handler, and the view must not see it before the reset.
  int rows_;
  int columns_;
  std::optional<Colour> textBackground_;
  bool fileList_ = false;
  bool summaryRows_ = false;  // the detail list shows a file summary
  std::string loadedName_;
};

class SortListView : public QTableView {
  Q_OBJECT

 public:
  explicit SortListView(CSortListCtrl& list, QWidget* parent = nullptr);

  SortListModel& listModel() { return model_; }
  CSortListCtrl& list() { return model_.list(); }

  // Shows what the row model holds now: resets the model when it changed,
  // then applies the grid and selection styles, the column widths and the
  // row model's selected row. The sort indicator stays on the sorted column
  // until the rows change.
  void Refresh();
  // Marks the loaded file's row (see SortListModel::SetLoadedName).
  void SetLoadedName(std::string name);

  // A file list loads the highlighted file on Enter; the detail list leaves
  // Enter to the dialog.
  void SetLoadsOnEnter(bool loads) { loadsOnEnter_ = loads; }

 signals:
  // A left click in the list, or Enter in a file list, after the row
  // model's selected row has been set to the selected row (-1 for a click
  // on no row).
  void rowClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(
      const QModelIndex& index, const QEvent* event = nullptr) const override;

 private:
  void ApplyColumnWidths();
  void OnSectionResized(int column, int oldSize, int newSize);
  void OnSectionClicked(int column);

  SortListModel model_;
  bool applyingWidths_ = false;
  bool loadsOnEnter_ = false;
  // The revision of the rows as the last header click sorted them; the
  // indicator shows only while the rows are still those.
  std::uint64_t sortedRevision_ = 0;
  bool sorted_ = false;
};

}  // namespace vexilo::gui
