#include "control/journal_steps.h"

#include <unistd.h>

#include <ctime>

#include "app/hand_off.h"
#include "control/finishing.h"
#include "output/archive.h"
#include "platform/digest.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"
#include "platform/system.h"

namespace vexilo {

namespace {

const char* EventOf(const Outcome& outcome) {
  switch (outcome.status) {
    case Outcome::Status::Applied:
    case Outcome::Status::NothingToApply:
      return "applied";
    case Outcome::Status::Failed:
      return "failed";
    case Outcome::Status::KeepWaiting:
      break;
  }
  return "left-waiting";
}

// Keeps the journal small: compacted when it has grown past its size, at
// the first file a run takes and whenever a long run has made it grow again.
// The caller holds the store's lock, as every Accept does.
void KeepJournalSmall(Run& run, const AppliedJournal& journal) {
  const CompactionResult result = journal.CompactWhenLarge(JournalCompactionLimits());
  // The journal still serves as it is: a failed compaction is worth a
  // notice, not a file left waiting.
  if (result.failed) {
    run.Notice("The store's journal [" + journal.PathText() +
               "] could not be compacted: " + result.error);
  }
  if (result.badLines > 0) {
    run.Notice("The store's journal [" + journal.PathText() + "] held " +
               std::to_string(result.badLines) + (result.badLines == 1 ? " line" : " lines") +
               " that could not be read; skipped, and kept in [" +
               OlderGenerationPath(journal.PathText()) + "].");
  }
}

// Appends an event of `file`; says so when it cannot be written.
bool Record(Run& run, const AppliedJournal& journal, const FileIdentity& file,
            const JournalEvent& event) {
  std::string error;
  if (journal.Append(file, event, error)) return true;
  run.Problem("Could not write [" + journal.PathText() + "]: " + error);
  return false;
}

// What an operator does about a file held after a hand-off without outcome.
constexpr const char* kHeldUntilAsked =
    "; it is held: no unattended run hands it off again; accept it in the importer's window, "
    "which asks before it does";

// The journal's side of the hand-offs of one apply: set as the run's
// hand-off record while the processor runs.
class JournalHandOff final : public HandOffRecord {
 public:
  JournalHandOff(Run& run, const AppliedJournal& journal, const FileIdentity& file, int records)
      : run_(run), journal_(journal), file_(file), records_(records), previous_(run.handOff) {
    run_.handOff = this;
  }
  ~JournalHandOff() override { run_.handOff = previous_; }
  JournalHandOff(const JournalHandOff&) = delete;
  JournalHandOff& operator=(const JournalHandOff&) = delete;

  // Synced before the program starts: a run that dies from here on leaves
  // "handed-off" as the file's last event.
  bool HandingOff(const std::string& unsettled) override {
    return Record(run_, journal_, file_, {"handed-off", 0, records_, {}, unsettled});
  }
  void OutcomeUnknown() override { outcomeUnknown_ = true; }
  bool Unknown() const { return outcomeUnknown_; }

 private:
  Run& run_;
  const AppliedJournal& journal_;
  const FileIdentity& file_;
  int records_;
  HandOffRecord* previous_;
  bool outcomeUnknown_ = false;
};

enum class HandOffAnswer { Again, AppliedBefore, Hold };

// A file handed off by a run that never recorded the outcome may be applied
// already, in whole or in part: it is never handed off again on the run's
// own. An unattended run holds it; the dialog asks the operator, who can
// check the program's own record first.
HandOffAnswer AskAboutHandOff(Run& run, const std::string& path, const std::string& unsettled) {
  if (run.state.unattended) return HandOffAnswer::Hold;
  if (run.view.AskYesNo(path + " was " + unsettled + ".\n\nApply it again now?")) {
    return HandOffAnswer::Again;
  }
  if (run.view.AskYesNo("Was " + path +
                        " applied already?\n\nYes: it is finished without being applied again "
                        "(archived and removed from Inbound).\nNo: it stays waiting in Inbound.")) {
    return HandOffAnswer::AppliedBefore;
  }
  return HandOffAnswer::Hold;
}

constexpr const char* kAppliedAsTheOperatorSaid =
    "applied by an earlier hand-off, as the operator said";

// Finishes a file that was applied before (by a run that died, or as the
// operator says) without applying it again: its copies, unless the newest
// already holds its content, its removal from Inbound and "consumed".
Outcome FinishAppliedBefore(Run& run, const AppliedJournal& journal, const KindBehaviour& kind,
                            LoadedFile& file, const FileIdentity& identity,
                            const Outcome& finished) {
  const std::string archive = NewestArchivePath(run, kind.archive, file);
  if (FinishFile(run, kind, file, finished, identity.digest)) {
    Record(run, journal, identity, {"consumed", finished.done, finished.total, archive, {}});
  }
  return finished;
}

}  // namespace

std::string JournalRunId() {
  return platform::FormatUtc(std::time(nullptr), "%Y%m%dT%H%M%SZ") + "-" +
         std::to_string(::getpid());
}

Outcome AcceptOnce(Run& run, const AppliedJournal& journal, const KindBehaviour& kind,
                   LoadedFile& file) {
  const std::string path = run.paths.inboundDir + file.name;
  // The size and time recorded are those of the very file digested. An
  // unattended load has just read the whole file and took its digest on the
  // way; it stands while the path still shows that size and time. Otherwise
  // one open gives all three.
  const FileDigest loaded = std::move(file.digest);
  file.digest = {};
  std::string digest;
  platform::FileStatus status;
  if (!loaded.sha256.empty() && loaded.path == path) {
    const auto now = platform::GetStatus(path);
    if (now && now->size == loaded.size &&
        static_cast<std::int64_t>(now->lastWrite) == loaded.lastWrite) {
      digest = loaded.sha256;
      status = *now;
    }
  }
  if (digest.empty() &&
      platform::Sha256HexOfFile(path, digest, &status) != platform::ReadStatus::Ok) {
    // Not readable now: its processor says why, and it stays waiting.
    Outcome outcome = kind.apply(run, file);
    FinishFile(run, kind, file, outcome);
    return outcome;
  }
  const FileIdentity identity{Info(kind.kind).name, file.name, status.size,
                              static_cast<std::int64_t>(status.lastWrite), digest};
  KeepJournalSmall(run, journal);
  JournalEvent earlier;
  switch (journal.Lookup(identity, earlier)) {
    case AppliedJournal::Past::Unreadable: {
      // What the journal holds is unknown: the file may have been applied
      // by a run that died before consuming it. Nothing is applied on a
      // guess.
      run.Problem("The store's journal [" + journal.PathText() +
                  "] cannot be read: " + journal.ReadError() + "\nNothing was applied.");
      Outcome waiting = Outcome::KeepWaiting("the store's journal cannot be read");
      FinishFile(run, kind, file, waiting);
      return waiting;
    }
    case AppliedJournal::Past::AppliedNotConsumed:
      run.Notice(path +
                 " was applied by a run that ended before consuming it; it is finished now without "
                 "being applied again.");
      file.path = path;
      return FinishAppliedBefore(run, journal, kind, file, identity,
                                 Outcome::Applied(earlier.records, earlier.of));
    case AppliedJournal::Past::Begun:
      run.Notice(path + " was being applied by a run that did not finish; it is applied again.");
      break;
    case AppliedJournal::Past::HandedOff: {
      file.path = path;
      // A hand-off line without its text (written by hand) holds all the same.
      const std::string unsettled =
          earlier.cause.empty() ? std::string("handed off, and no outcome of that was recorded")
                                : earlier.cause;
      switch (AskAboutHandOff(run, path, unsettled)) {
        case HandOffAnswer::Again:
          break;
        case HandOffAnswer::AppliedBefore: {
          // The operator's word stands for the outcome nobody recorded.
          const Outcome applied = Outcome::Applied(file.records, file.records);
          if (Record(run, journal, identity,
                     {"applied", applied.done, applied.total, {}, kAppliedAsTheOperatorSaid})) {
            return FinishAppliedBefore(run, journal, kind, file, identity, applied);
          }
          Outcome unrecorded = Outcome::KeepWaiting("the store's journal could not be written");
          FinishFile(run, kind, file, unrecorded);
          return unrecorded;
        }
        case HandOffAnswer::Hold: {
          // Nothing is written: the hand-off stays the file's last event.
          Outcome held = Outcome::KeepWaiting("it was " + unsettled + kHeldUntilAsked);
          FinishFile(run, kind, file, held);
          return held;
        }
      }
      break;
    }
    case AppliedJournal::Past::None:
      break;
  }
  // Nothing is applied that the journal does not know of.
  if (!Record(run, journal, identity, {"begin", 0, 0, {}, {}})) {
    Outcome waiting = Outcome::KeepWaiting("the store's journal could not be written");
    FinishFile(run, kind, file, waiting);
    return waiting;
  }
  Outcome outcome;
  bool outcomeUnknown = false;
  {
    JournalHandOff handOff(run, journal, identity, file.records);
    outcome = kind.apply(run, file);
    outcomeUnknown = handOff.Unknown();
  }
  if (outcomeUnknown) {
    // Handed off, and what became of it is not known: no outcome is
    // written, so that this run and every later one hold the file until an
    // operator decides.
    outcome = Outcome::KeepWaiting(outcome.reason + kHeldUntilAsked);
  } else {
    Record(run, journal, identity,
           {EventOf(outcome), outcome.done, outcome.total, {}, outcome.reason});
  }
  const std::string archive = NewestArchivePath(run, kind.archive, file);
  if (FinishFile(run, kind, file, outcome)) {
    Record(run, journal, identity, {"consumed", outcome.done, outcome.total, archive, {}});
  }
  return outcome;
}

}  // namespace vexilo
