/*
 * Builds the "Show changes" window. The controller's plan for the loaded file is moved into a
 * read-only table model with four columns: key, field, the value now and the value after. A
 * selectable summary line from PlanSummary sits above the table. ImportWindow::ShowChanges gets
 * the plan through Dispatch, then either hands the dialog to the changes sink or runs it modal.
 */
#include "gui/changes_view.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/gui_text.h"
#include "gui/import_window.h"

namespace vexilo::gui {

namespace {

// The changes as a table model, which holds them: the view asks for the
// cells it paints, so a plan of many thousand changes opens at once.
class ChangesModel : public QAbstractTableModel {
 public:
  ChangesModel(std::vector<PlanChange> changes, QObject* parent)
      : QAbstractTableModel(parent), changes_(std::move(changes)) {}

  int rowCount(const QModelIndex& parent) const override {
    // The model is a flat table: any valid parent has no children, so the view never looks for
    // rows below a row.
    return parent.isValid() ? 0 : static_cast<int>(changes_.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }

  QVariant data(const QModelIndex& index, int role) const override {
    // Only display text is served; every other role gets an empty variant.
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const PlanChange& change = changes_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
      case 0:
        return QString::fromLatin1(change.key);
      case 1:
        return QString::fromLatin1(change.field);
      case 2:
        // A change with neither value reads "(not there)" under Now and is blank under After.
        // Otherwise a missing before means a new value and a missing after a removed one: no
        // before and an after of 5 show "(new)" and "5".
        if (!change.before && !change.after) return QStringLiteral("(not there)");
        return change.before ? QString::fromLatin1(*change.before) : QStringLiteral("(new)");
      default:
        if (!change.before && !change.after) return QString();
        return change.after ? QString::fromLatin1(*change.after) : QStringLiteral("(removed)");
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    // Captions by column index, in the order data() fills the columns.
    static const char* const kCaptions[] = {"Key", "Field", "Now", "After"};
    return QString::fromLatin1(kCaptions[section]);
  }

 private:
  std::vector<PlanChange> changes_;
};

}  // namespace

std::string PlanSummary(const FilePlan& plan) {
  std::string line = std::string(Info(plan.kind).name) + "  " + plan.file;
  // Counts show when planning succeeded, or when it failed after some records. For 1 record with 1
  // change this gives "1 record: 1 changed, 0 new, 0 unchanged".
  if (plan.error.empty() || plan.records > 0) {
    line += "  " + std::to_string(plan.records) + (plan.records == 1 ? " record: " : " records: ") +
            std::to_string(plan.changed) + " changed, " + std::to_string(plan.added) + " new, " +
            std::to_string(plan.unchanged) + " unchanged";
  }
  // The error follows any counts, so a plan cut short shows both what was planned and why it
  // stopped.
  if (!plan.error.empty()) line += "; could not be planned whole: " + plan.error;
  return line;
}

ChangesDialog::ChangesDialog(CImportDlg::LoadedFilePlan plan, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Changes"));
  // The line holds the file's path, so it is decoded as a file name; it is kept so that Summary()
  // can return it.
  summary_ = FileNameToQString(PlanSummary(plan.plan));
  auto* layout = new QVBoxLayout(this);
  auto* summary = new QLabel(summary_, this);
  summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary);
  table_ = new QTableView(this);
  // The model is parented to the table and dies with it; the changes are moved in, so plan.changes
  // is left empty.
  table_->setModel(new ChangesModel(std::move(plan.changes), table_));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->resizeColumnsToContents();
  layout->addWidget(table_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role, so it ends exec() the same way Escape does.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(640, 400);
}

ChangesDialog::~ChangesDialog() = default;

QString ChangesDialog::Summary() const { return summary_; }

void ImportWindow::ShowChanges() {
  CImportDlg::LoadedFilePlan plan;
  bool ran = false;
  // ran stays false when Dispatch does not call the lambda, and then no window is shown.
  Dispatch([this, &plan, &ran] {
    plan = dialog_.PlanLoadedFile();
    ran = true;
  });
  if (!ran) return;  // another handler is at work
  // The dialog lives on the stack, so a sink gets it only for the length of this call.
  ChangesDialog changes(std::move(plan), this);
  if (changesSink_) {
    changesSink_(changes);
  } else {
    changes.exec();
  }
}

}  // namespace vexilo::gui
