// A view for tests: records everything the run shows.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/view.h"

namespace vexilo {

class RecordingView : public View {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // The message as the others; its second paragraph kept apart.
  void ShowExplainedMessage(const std::string& text, const std::string& explanation) override {
    messages.push_back(text);
    explanations.push_back(explanation);
  }
  // Records the question and gives the next of `answers`; No once they are
  // used up, as a view with nobody to ask.
  bool AskYesNo(const std::string& question) override {
    questions.push_back(question);
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  void BeginWait() override {
    ++waitDepth;
    ++waitCount;
  }
  void EndWait() override { --waitDepth; }
  void ShowProgress(bool visible) override {
    progressVisible = visible;
    progressShownEver |= visible;
  }
  void SetProgressRange(int lower, int upper) override {
    progressLower = lower;
    progressUpper = upper;
  }
  void SetProgressPos(int pos) override { progressPositions.push_back(pos); }
  void SetStatusText(int controlId, const std::string& text) override {
    (controlId == kArchiveStatusText ? archiveStatus : inboundStatus) = text;
  }
  void ShowEditBox(bool show) override { editBoxVisible = show; }
  void SetEditText(const std::string& text) override { editText = text; }
  void EndDialog(int result) override { endResult = result; }
  int TextWidth(std::string_view text) override { return static_cast<int>(text.size()) * 7; }

  std::vector<std::string> messages;
  std::vector<std::string> explanations;  // of the messages that came with one
  std::vector<std::string> questions;
  std::deque<bool> answers;  // the operator's answers, in the order asked
  int waitDepth = 0;
  int waitCount = 0;
  bool progressVisible = true;  // visible and empty when the window opens
  bool progressShownEver = false;
  int progressLower = 0;
  int progressUpper = 0;
  std::vector<int> progressPositions;
  std::string archiveStatus = "Static";
  std::string inboundStatus = "Static";
  bool editBoxVisible = false;
  std::string editText;
  int endResult = 0;  // 0 while the dialog has not been ended
};

}  // namespace vexilo
