// What the window's status line says: the host and its link, the current
// kind, the loaded file, what the last Accept did and what to do next, or
// while an Accept works, how far it is and how long the rest may take; and
// the file lists' captions. In the operator's words.
#include <cmath>
#include <string_view>

#include "control/import_dlg.h"
#include "control/kind_table.h"
#include "hostlink/connect.h"

namespace vexilo {

namespace {

// 1204 -> "1,204".
std::string Grouped(int n) {
  const std::string digits = std::to_string(n);
  const std::size_t first = n < 0 ? 1 : 0;  // after the sign
  std::string grouped(digits, 0, first);
  for (std::size_t at = first; at < digits.size(); ++at) {
    if (at > first && (digits.size() - at) % 3 == 0) grouped += ',';
    grouped += digits[at];
  }
  return grouped;
}

std::string Records(int n) { return Grouped(n) + (n == 1 ? " record" : " records"); }

// Rounded to what an operator plans with: under a minute, minutes, then
// hours and minutes.
std::string TimeLeft(double seconds) {
  if (seconds < 60) return "less than a minute left";
  const long minutes = std::lround(seconds / 60);
  if (minutes < 60) return "about " + std::to_string(minutes) + " min left";
  return "about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) +
         " min left";
}

// A rate measured over less than this says little about the rest.
constexpr double kEstimateAfterSeconds = 2;

}  // namespace

std::string CImportDlg::WorkText() const {
  if (!work_) return {};
  std::string text = "Applying " + work_->name;
  if (work_->done >= 0 && work_->total > 0) {
    text += ": " + Grouped(work_->done) + " of " + Records(work_->total);
    const double elapsed = clock_() - work_->started;
    if (work_->done > 0 && elapsed >= kEstimateAfterSeconds && work_->done < work_->total) {
      text += ", " + TimeLeft(elapsed * (work_->total - work_->done) / work_->done);
    }
  }
  if (run_.stopRequested) text += " (stopping after this record)";
  return text;
}

std::string CImportDlg::KindStatus() const {
  std::string names;
  for (const KindInfo& info : Kinds()) {
    if (!run_.state.IsCurrent(info.kind)) continue;
    names += (names.empty() ? "" : ", ") + std::string(info.buttonCaption);
  }
  return names.empty() ? "No kind chosen" : "Kind: " + names;
}

std::string CImportDlg::ListCaption(int statusTextId, const std::string& searchText) const {
  const bool archive = statusTextId == kArchiveStatusText;
  const int files = (archive ? run_.archive : run_.inbound).RowCount();
  return std::string(archive ? "Archive: " : "Inbound: ") + Grouped(files) +
         (files == 1 ? " file" : " files") + " in " + searchText;
}

void CImportDlg::NoteAccept(const std::string& name, const Outcome& outcome, bool fromInbound,
                            bool stillThere) {
  std::string text;
  switch (outcome.status) {
    case Outcome::Status::Applied:
      text = name + ": " +
             (outcome.done == outcome.total
                  ? Records(outcome.done)
                  : Grouped(outcome.done) + " of " + Records(outcome.total)) +
             " applied";
      break;
    case Outcome::Status::NothingToApply:
      text =
          name + ": nothing to apply" + (outcome.reason.empty() ? "" : " (" + outcome.reason + ")");
      break;
    case Outcome::Status::Failed:
      text = name + " failed: " + outcome.reason;
      break;
    case Outcome::Status::KeepWaiting:
      text = name + (fromInbound ? " stays waiting: " : " not applied: ") + outcome.reason;
      lastAccept_ = text;
      return;
  }
  // Applied, failed or finished, but still in Inbound: a later step failed
  // (its message said which), and the file waits for the next Accept.
  if (stillThere) text += "; it stays waiting in Inbound";
  lastAccept_ = text;
}

std::string CImportDlg::LinkStatus() const {
  const char* state = "up";
  if (connecting_) {
    state = "connecting";
  } else if (const char* unusable = LinkUnusable(run_)) {
    state = unusable == std::string_view(kLinkLost) ? "lost" : "down";
  }
  return "Host " + LinkTarget(run_.state) + ": link " + state;
}

std::string CImportDlg::LoadedFileName() const {
  if (!loaded_.Loaded()) return std::string();
  // A summary kind's file is the one its summary row names.
  for (const KindBehaviour& kind : KindTable()) {
    if (kind.needsLoadedFile && run_.state.IsCurrent(kind.kind))
      return std::string(run_.detail.CellText(0, 0));
  }
  return loaded_.name;
}

std::string CImportDlg::StatusLineText() const {
  std::string text = LinkStatus() + "   |   " + KindStatus() + "   |   ";
  // The work in hand, and the last result only once it is over.
  if (work_) return text + WorkText();
  const std::string loaded = LoadedFileName();
  if (loaded.empty()) {
    text += "No file loaded";
  } else {
    text += "Loaded: " + loaded + (loaded_.FromInbound() ? " (Inbound)" : " (archive)");
  }
  if (!lastAccept_.empty()) text += "   |   Last Accept: " + lastAccept_;
  if (!note_.empty()) text += "   |   " + note_;
  return text;
}

}  // namespace vexilo
