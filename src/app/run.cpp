/*
 * Gives each list a text measure from the view and routes messages by whether the run is
 * unattended. Message always reaches the view and, when unattended, also marks the report failed;
 * Problem instead records a cause, kept once, when unattended.
 */
#include "app/run.h"

namespace vexilo {

Run::Run(View& v) : view(v) {
  // One measure asks the view for pixel widths and is shared by all three lists.
  auto measure = [this](std::string_view text) { return view.TextWidth(text); };
  detail.SetTextMeasure(measure);
  archive.SetTextMeasure(measure);
  inbound.SetTextMeasure(measure);
}

// The link goes first, before the lists.
Run::~Run() { link.reset(); }

void Run::Message(const std::string& text) {
  if (state.unattended) report.MessageShown();
  view.ShowMessage(text);
}

void Run::Message(const std::string& text, const std::string& explanation) {
  if (state.unattended) {
    // Unattended, the explanation is dropped and the plain Message path marks the report failed.
    Message(text);
    return;
  }
  view.ShowExplainedMessage(text, explanation);
}

void Run::MessageUnlessUnattended(const std::string& text, const std::string& explanation) {
  if (!state.unattended) view.ShowExplainedMessage(text, explanation);
}

void Run::Problem(const std::string& text) {
  if (state.unattended) {
    report.Cause(text);
  } else {
    view.ShowMessage(text);
  }
}

void Run::MessageUnlessUnattended(const std::string& text) {
  if (!state.unattended) view.ShowMessage(text);
}

}  // namespace vexilo
