// A window on a temporary store root, driven by mouse and keyboard as an
// operator would. Messages are recorded instead of shown in a modal box.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QSettings>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/btn_enh.h"
#include "gui/import_window.h"
#include "gui/sort_list_view.h"
#include "support/temp_root.h"

namespace vexilo::gui::testing {

class WindowTest : public ::testing::Test {
 protected:
  // Every window opens at the template's size: no size kept by an earlier
  // test.
  WindowTest() : root("localhost") {
    root.MakeStoreTree();
    QSettings(QStringLiteral("vexilo"), QStringLiteral("vexilo-import-window")).clear();
  }

  // Opens the window as the program does: initialisation, then shown, then
  // the link opened.
  ImportWindow& Open(const std::string& commandLine = "localhost") {
    window = std::make_unique<ImportWindow>(commandLine);
    window->SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    // Questions are answered from `answers`, No once they are used up.
    window->SetQuestionSink([this](const std::string& question) {
      questions.push_back(question);
      if (answers.empty()) return false;
      const bool yes = answers.front();
      answers.pop_front();
      return yes;
    });
    initialised = window->Initialise();
    if (initialised) {
      window->ShowAndConnect();
      QApplication::processEvents();
    }
    return *window;
  }

  // Processes events until `done` holds or about two seconds have passed
  // (a mnemonic presses its button after a short animation).
  static bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) QTest::qWait(10);
    return done();
  }

  // The control that has the keyboard focus, by its control id (0: none
  // of the window's controls).
  int FocusedControl() const {
    const QWidget* focused = QApplication::focusWidget();
    for (const int id : {kDetailListId, kExitButton, kAcceptButton, kArchiveListId, kInboundListId,
                         kFdnButtonId, kPrsButtonId, kExeButtonId, kGivButtonId, kFdsButtonId,
                         kExpButtonId, kPlmButtonId, kEditBox}) {
      const QWidget* control = window->Control(id);
      if (control != nullptr && (focused == control || control->isAncestorOf(focused))) return id;
    }
    return 0;
  }

  void ClickButton(int id) {
    CBtnEnh* button = window->Button(id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // A left click on row `row` of a list, through its viewport.
  void ClickRow(int listId, int row) {
    SortListView* view = window->ListView(listId);
    const QModelIndex index = view->model()->index(row, 0);
    ASSERT_TRUE(index.isValid()) << "no row " << row << " in list " << listId;
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(index).center());
  }

  // A left click below the last row.
  void ClickEmptySpace(int listId) {
    SortListView* view = window->ListView(listId);
    const QPoint bottom(5, view->viewport()->height() - 3);
    ASSERT_FALSE(view->indexAt(bottom).isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, bottom);
  }

  // What a list shows: its cells by row, through the view's model.
  std::vector<std::vector<std::string>> Shown(int listId, int columns = -1) const {
    const QAbstractItemModel* model = window->ListView(listId)->model();
    const int n = columns < 0 ? model->columnCount() : columns;
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
      std::vector<std::string> cells;
      for (int c = 0; c < n; ++c)
        cells.push_back(model->index(r, c).data().toString().toStdString());
      rows.push_back(cells);
    }
    return rows;
  }

  std::vector<std::string> ShownNames(int listId) const {
    std::vector<std::string> names;
    for (const auto& row : Shown(listId, 1)) names.push_back(row[0]);
    return names;
  }

  std::string Caption(int listId, int column) const {
    return window->ListView(listId)
        ->model()
        ->headerData(column, Qt::Horizontal)
        .toString()
        .toStdString();
  }

  vexilo::testing::TempRoot root;
  std::unique_ptr<ImportWindow> window;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::deque<bool> answers;
  bool initialised = false;
};

}  // namespace vexilo::gui::testing
