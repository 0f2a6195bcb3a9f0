// "Show changes": a window over the plan of the loaded file, one row per
// change (key, field, now, after) under a line that names the file and its
// counts. It only shows; the plan was made by the controller.
#pragma once

#include <QDialog>

#include "control/import_dlg.h"

class QTableView;

namespace vexilo::gui {

class ChangesDialog : public QDialog {
 public:
  ChangesDialog(CImportDlg::LoadedFilePlan plan, QWidget* parent);
  ~ChangesDialog() override;

  QTableView* Table() const { return table_; }
  // The line above the table: the file, its counts, or why it has no plan.
  QString Summary() const;

 private:
  QTableView* table_ = nullptr;
  QString summary_;
};

// The line that names a plan's file and its counts (or its error).
std::string PlanSummary(const FilePlan& plan);

}  // namespace vexilo::gui
