#include "control/finishing.h"

#include "app/file_steps.h"
#include "intake/file_lists.h"
#include "output/archive.h"
#include "platform/digest.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"

namespace vexilo {

namespace {

// Nothing is loaded any more; the list the file came from shows what is
// there now.
void Release(Run& run, LoadedFile& file) {
  const SourceMarker from = file.marker;
  file.marker = SourceMarker::None;
  file.heldBecause.clear();
  run.detail.DeleteAllRows();
  if (from == SourceMarker::Inbound) {
    // An unattended walk takes its files from the listing made when it
    // began and lists Inbound again when it ends: listing it after every
    // file would make a backlog cost the square of its length.
    if (!run.state.unattended) {
      run.inbound.DeleteAllRows();
      ListInboundFiles(run);
    }
  } else {
    ListArchiveFiles(run);
  }
  // After a release nothing is ready to apply.
  file.records = 0;
}

// The file stays where it is. An unattended run says so for a waiting file
// that is still there, or may be (its status could not be read).
void KeepWaiting(Run& run, const KindBehaviour& kind, LoadedFile& file, const std::string& why) {
  std::string unknown;
  if (run.state.unattended && file.FromInbound() && !platform::SurelyAbsent(file.path, unknown)) {
    run.report.LeftWaiting(file.path, why);
  }
  if (!kind.keepsFileLoaded) Release(run, file);
}

// The newest copy the kind keeps already holds this very content.
bool AlreadyKept(const Run& run, const KindBehaviour& kind, const LoadedFile& file,
                 const std::string& digest) {
  if (digest.empty()) return false;
  const std::string newest = NewestArchivePath(run, kind.archive, file);
  std::string content;
  if (newest.empty() || platform::ReadWholeFile(newest, content) != platform::ReadStatus::Ok)
    return false;
  if (kind.archive.allCopy != nullptr) {
    std::string allCopy;
    const std::string allPath = run.paths.storeRoot + "\\ALLmnt\\" + kind.archive.allCopy;
    if (platform::ReadWholeFile(allPath, allCopy) != platform::ReadStatus::Ok) return false;
    if (platform::Sha256Hex(allCopy) != digest) return false;
  }
  return platform::Sha256Hex(content) == digest;
}

}  // namespace

bool FinishFile(Run& run, const KindBehaviour& kind, LoadedFile& file, Outcome outcome,
                const std::string& keptDigest) {
  // A file its load could not read (or make safe) is never consumed.
  if (!file.heldBecause.empty()) outcome = Outcome::KeepWaiting(file.heldBecause);

  switch (outcome.status) {
    case Outcome::Status::KeepWaiting:
      KeepWaiting(run, kind, file, outcome.reason);
      return false;
    case Outcome::Status::NothingToApply:
      // Unattended, a file with nothing to apply is finished like any other,
      // so that it holds nothing back; the dialog keeps it where its kind
      // says so.
      if (!run.state.unattended && !kind.consumeWhenNothingToApply) {
        KeepWaiting(run, kind, file, outcome.reason);
        return false;
      }
      [[fallthrough]];
    case Outcome::Status::Applied:
    case Outcome::Status::Failed:
      // Nothing leaves Inbound without a copy; a copy already kept (by a
      // run that died before consuming the file) is not made twice.
      if (!AlreadyKept(run, kind, file, keptDigest) &&
          !ArchiveAppliedFile(run, kind.archive, file)) {
        KeepWaiting(run, kind, file, "not archived");
        return false;
      }
      break;
  }

  const std::string name = FileNameOf(file.path);
  const bool consumed = file.FromInbound() && ReportedDelete(run, file.path);
  if (outcome.Is(Outcome::Status::Failed)) {
    if (run.state.unattended) run.report.Cause(outcome.reason);
  } else if (consumed) {
    run.report.Applied(kind.kind, name, outcome.done);
  }
  Release(run, file);
  return consumed;
}

}  // namespace vexilo
