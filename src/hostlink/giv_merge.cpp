// GIV maintenance to the host: every data line of the file becomes one whole
// "12" record, built on a fixed background and written without reading the
// host first. GIV files are not archived, so a file whose records did not all
// reach the host must stay waiting.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/file_steps.h"
#include "hostlink/connect.h"
#include "hostlink/host_records.h"
#include "hostlink/merges.h"
#include "hostlink/term_link.h"
#include "platform/guarded_read.h"

namespace vexilo {

int SendGivRecord(Run& run, std::uint8_t* buffer) {
  buffer[kHostRecordSize] = 0;
  buffer[kHostRecordSize + 1] = 0;
  if (!run.link) return 0;
  WaitCursor wait(run.view);
  TermReplyHead head;
  std::array<std::uint8_t, kWriteReplyCapacity> reply{};
  const int result = run.link->Transact(kCommandWrite, static_cast<int>(kRecordWithTrailer), buffer,
                                        head, reply.data(), kWriteReplyCapacity);
  return result == -1 ? 0 : 1;
}

Outcome MergeGivToHost(Run& run, const LoadedFile& file) {
  WaitCursor wait(run.view);
  // Nothing can be sent: the file must not be consumed.
  if (const char* unusable = LinkUnusable(run)) return Outcome::KeepWaiting(unusable);
  const std::string& source = file.path;

  // The records come from the file itself, not from the rows the reader put
  // up: the rows go first, so that a large file and its rows are never held
  // at once.
  run.detail.DeleteAllRows();
  std::string content;
  switch (platform::ReadWholeFile(source, content)) {
    case platform::ReadStatus::Ok:
      break;
    case platform::ReadStatus::Missing:
      run.MessageUnlessUnattended(
          "Import File [C:pos GIV_Maintenance.csv\n  NOT found--Update aborted");
      return Outcome::KeepWaiting(kNotFound);
    case platform::ReadStatus::Busy:
      return Outcome::KeepWaiting(StillBeingWrittenCause(source));
    case platform::ReadStatus::Failed:
      return Outcome::KeepWaiting(kCouldNotBeRead);
  }

  int failed = 0;
  const int lines = ForEachGivRecord(content, [&run, &failed](HostRecordBuffer& record) {
    if (SendGivRecord(run, record.data()) != 1) ++failed;
  });

  if (failed > 0) {
    const std::string count = std::to_string(failed) + " of " + std::to_string(lines);
    run.Message(count + " GIV records were not written to the host from file [" + source + "]",
                RecordsNotWrittenExplanation(run, source));
    return Outcome::KeepWaiting(count + " GIV records not written");
  }
  if (lines == 0) return Outcome::NothingToApply("no GIV record in the file");
  return Outcome::Applied(lines, lines);
}

}  // namespace vexilo
