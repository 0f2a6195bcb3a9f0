#include "ui/headless_view.h"

namespace vexilo {

void HeadlessView::ShowMessage(const std::string& text) {
  // The text exactly as the dialog would show it, then a line feed.
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fputc('\n', err_);
  std::fflush(err_);
}

int HeadlessView::Finish(int exitStatus) {
  if (report_) {
    for (const std::string& line : report_->Summary()) std::fprintf(out_, "%s\n", line.c_str());
    for (const std::string& line : report_->Causes()) std::fprintf(err_, "%s\n", line.c_str());
  }
  std::fflush(out_);
  std::fflush(err_);
  return exitStatus;
}

}  // namespace vexilo
