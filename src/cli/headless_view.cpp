/*
 * Writes an unattended run's output to the standard streams. Messages and questions go to standard
 * error through WriteLines, which puts a syslog priority before each line when that stream is the
 * journal's. Finish, called after the run, reads the attached RunReport. It prints applied and
 * waiting files as JSON Lines, or the summary lines, to standard output, then the causes to
 * standard error, and returns the exit status unchanged.
 */
#include "cli/headless_view.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/system.h"

namespace vexilo {

namespace {

constexpr const char* kError = "<3>";
constexpr const char* kWarning = "<4>";
constexpr const char* kInfo = "<6>";

}  // namespace

void PrintJsonLine(std::FILE* to, const nlohmann::json& object) {
  // An indent of -1 dumps the object on a single line, so each call is exactly one JSON Lines
  // record.
  std::fprintf(to, "%s\n",
               object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

HeadlessOutput OutputForStandardStreams(bool json) {
  // The fields follow HeadlessOutput's order: json, then standard error's priorities, then
  // standard output's.
  return {json, platform::IsJournalStream(STDERR_FILENO), platform::IsJournalStream(STDOUT_FILENO)};
}

void PrintError(std::FILE* to, const std::string& text) {
  HeadlessView::WriteLines(to, platform::IsJournalStream(fileno(to)), kError, text);
}

void PrintWarning(std::FILE* to, const std::string& text) {
  HeadlessView::WriteLines(to, platform::IsJournalStream(fileno(to)), kWarning, text);
}

void HeadlessView::WriteLines(std::FILE* to, bool priorities, const char* priority,
                              const std::string& text) {
  if (!priorities) {
    // The text exactly as the dialog would show it, then a line feed.
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
  } else {
    std::size_t begin = 0;
    // Splits at each line feed: "a\nb" prints "<3>a" and "<3>b". A text ending in a line feed
    // gives a last line with the priority alone, and empty text gives one such line.
    for (;;) {
      const std::size_t end = text.find('\n', begin);
      const std::string line =
          text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      std::fprintf(to, "%s%s\n", priority, line.c_str());
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  // Flushed after every message, so interleaved error and output lines keep their order.
  std::fflush(to);
}

void HeadlessView::ShowMessage(const std::string& text) {
  WriteLines(err_, how_.errPriorities, kError, text);
}

void HeadlessView::ShowNotice(const std::string& text) {
  WriteLines(err_, how_.errPriorities, kWarning, text);
}

bool HeadlessView::AskYesNo(const std::string& question) {
  WriteLines(err_, how_.errPriorities, kWarning, question + "\nNo operator to answer: No.");
  return false;
}

int HeadlessView::Finish(int exitStatus) {
  // Without Attach, nothing is printed; the streams are only flushed.
  if (report_) {
    if (how_.json) {
      for (const RunReport::AppliedFile& f : report_->AppliedFiles()) {
        PrintJsonLine(out_, {{"event", "applied"},
                             {"kind", Info(f.kind).name},
                             {"file", f.file},
                             {"records", f.records}});
      }
      for (const RunReport::WaitingFile& w : report_->WaitingFiles()) {
        PrintJsonLine(out_, {{"event", "left-waiting"},
                             {"path", w.path},
                             {"reason", w.why},
                             {"expected", w.expected}});
      }
      // The end record comes after every applied and waiting record, so a reader knows the list is
      // complete.
      PrintJsonLine(out_, {{"event", "end"},
                           {"exit", exitStatus},
                           {"applied", report_->AppliedFiles().size()},
                           {"waiting", report_->WaitingFiles().size()}});
    } else {
      for (const std::string& line : report_->Summary())
        WriteLines(out_, how_.outPriorities, kInfo, line);
    }
    for (const std::string& line : report_->Causes()) {
      WriteLines(err_, how_.errPriorities, report_->IsExpectedWait(line) ? kWarning : kError, line);
    }
  }
  std::fflush(out_);
  std::fflush(err_);
  return exitStatus;
}

}  // namespace vexilo
