// Preset records to the host: every 256-byte record of type "14" or "23" of a
// PRS_BIN file is written as it stands.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/file_steps.h"
#include "hostlink/connect.h"
#include "hostlink/host_records.h"
#include "hostlink/merges.h"
#include "hostlink/term_link.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"

namespace vexilo {

Outcome MergePresetRecords(Run& run, const LoadedFile& file) {
  WaitCursor wait(run.view);
  const std::string& source = file.path;

  if (!platform::FileExists(source)) {
    run.MessageUnlessUnattended(" NO PRESET Items are in Mnt LIST");
    return Outcome::KeepWaiting(kNotFound);
  }
  if (const char* unusable = LinkUnusable(run)) return Outcome::KeepWaiting(unusable);

  std::string content;
  switch (platform::ReadWholeFile(source, content)) {
    case platform::ReadStatus::Ok:
      break;
    case platform::ReadStatus::Busy:
      // Still being written by another process: it cannot be opened (as a
      // file without sharing cannot be), and waits for the next run.
      run.Message(" OPENING Merge file failed");
      return Outcome::KeepWaiting(StillBeingWrittenCause(source));
    case platform::ReadStatus::Missing:
    case platform::ReadStatus::Failed:
      run.Message(" OPENING Merge file failed");
      return Outcome::KeepWaiting(kCouldNotBeRead);
  }

  const int records = static_cast<int>(content.size() / kHostRecordSize);
  run.view.ShowProgress(true);
  run.view.SetProgressRange(0, records);

  TermReplyHead head;
  HostRecordBuffer buffer{};
  std::array<std::uint8_t, kWriteReplyCapacity> reply{};
  int sent = 0;
  int failed = 0;
  bool stopped = false;
  for (int i = 0; i < records; ++i) {
    // Between two records only: the record in hand is always finished.
    if (run.stopRequested) {
      stopped = true;
      break;
    }
    const auto* record = reinterpret_cast<const std::uint8_t*>(content.data()) +
                         static_cast<std::size_t>(i) * kHostRecordSize;
    if (IsSentPresetType(record)) {
      std::memcpy(buffer.data(), record, kHostRecordSize);
      buffer[kHostRecordSize] = 0;
      buffer[kHostRecordSize + 1] = 0;
      ++sent;
      if (run.link->Transact(kCommandWrite, static_cast<int>(buffer.size()), buffer.data(), head,
                             reply.data(), kWriteReplyCapacity) == -1) {
        ++failed;
      }
    }
    run.view.SetProgressPos(i);
  }

  run.view.ShowProgress(false);
  run.view.SetProgressRange(0, records);

  if (failed > 0) {
    const std::string count = std::to_string(failed) + " of " + std::to_string(sent);
    run.Message(count + " preset records were not written to the host from file [" + source + "]",
                RecordsNotWrittenExplanation(run, source));
    // Whole files or nothing: it stays waiting and is sent again whole.
    return Outcome::KeepWaiting(count + " preset records not applied");
  }
  if (stopped) return Outcome::KeepWaiting(kStoppedByOperator);
  return Outcome::Applied(sent, sent);
}

}  // namespace vexilo
