// PLU maintenance to the host: for each detail row, read the host's record
// by its key (writing a blank record first when the host has none), lay the
// row's fields over it and write it back. Only the listed fields change.
//
// Only a reply from the host that is too short to hold a record says "no
// such record". A read that failed or got no answer says nothing: a blank
// written then would land over the record the host does have, and the
// fields this file does not carry would be lost for good. Such a row is not
// applied, and the file stays waiting.
#include <array>
#include <string>
#include <string_view>

#include "hostlink/connect.h"
#include "hostlink/host_records.h"
#include "hostlink/merges.h"
#include "hostlink/record_read.h"
#include "hostlink/term_link.h"

namespace vexilo {

namespace {

constexpr const char* kNoPluRows = "no row holds a PLU number to apply";

}  // namespace

Outcome MergePluToHost(Run& run, LoadedFile& file) {
  WaitCursor wait(run.view);
  const int rows = run.detail.RowCount();
  if (rows == 0) {
    run.MessageUnlessUnattended(" Create CSV List BEFORE merge to SERVER\nFile [" + file.path +
                                "] has [" + std::to_string(rows) + "] Items");
    run.detail.DeleteAllRows();
    return Outcome::NothingToApply(kNoPluRows);
  }
  if (const char* unusable = LinkUnusable(run)) return Outcome::KeepWaiting(unusable);
  CTSock& link = *run.link;

  run.view.ShowProgress(true);
  run.view.SetProgressRange(0, rows);
  file.records = 0;

  int eligible = 0;
  int failed = 0;
  TermReplyHead head;
  HostRecordBuffer record{};
  std::array<std::uint8_t, kWriteReplyCapacity> writeReply{};
  std::array<std::string_view, kPluColumnCount> columns;

  bool stopped = false;
  for (int i = 0; i < rows; ++i) {
    // Between two records only: the record in hand is always finished.
    if (run.stopRequested) {
      stopped = true;
      break;
    }
    if (i % 10 == 1) run.view.SetProgressPos(i);
    const std::string_view code = run.detail.CellText(i, 0);
    if (!IsPluCode(code)) continue;
    ++eligible;
    // A host that stopped answering is not asked again for each row.
    if (link.Lost()) {
      ++failed;
      continue;
    }

    const std::string key = PluKey(code);
    const HostRead first = ReadHostRecord(link, key, record);
    if (first == HostRead::Failed) {
      ++failed;
      continue;
    }
    if (first == HostRead::Absent) {
      const HostRecordBuffer blank = BlankPluRecord(key);
      link.Transact(kCommandWrite, static_cast<int>(blank.size()), blank.data(), head,
                    writeReply.data(), kWriteReplyCapacity);
    }
    // Read again, whether or not the first read found the record.
    if (ReadHostRecord(link, key, record) != HostRead::Found) {
      ++failed;
      continue;
    }

    for (int c = 0; c < kPluColumnCount; ++c)
      columns[static_cast<std::size_t>(c)] = run.detail.CellText(i, c);
    MergePluRow(record.data(), columns);
    record[kHostRecordSize] = 0;
    record[kHostRecordSize + 1] = 0;
    const int written = link.Transact(kCommandWrite, static_cast<int>(record.size()), record.data(),
                                      head, writeReply.data(), kWriteReplyCapacity);
    if (written == -1) {
      ++failed;
      continue;
    }
    ++file.records;
  }

  run.view.ShowProgress(false);
  run.view.SetProgressRange(0, rows);

  if (failed > 0) {
    run.Message(std::to_string(failed) + " of " + std::to_string(eligible) +
                    " PLU records were not written to the host from file [" + file.path + "]",
                RecordsNotWrittenExplanation(run, file.path));
  }
  // What was sent stays sent; the rest comes with the whole file next time.
  if (stopped) return Outcome::KeepWaiting(kStoppedByOperator);
  // Whole files or nothing: a file of which a record did not reach the host
  // stays waiting, and the next run sends it again whole (the merge reads and
  // overwrites, so the records already sent come out the same).
  if (eligible == 0) return Outcome::NothingToApply(kNoPluRows);
  if (file.records == 0) return Outcome::KeepWaiting("no PLU record reached the host");
  if (failed > 0) {
    return Outcome::KeepWaiting(std::to_string(failed) + " of " + std::to_string(eligible) +
                                " PLU records not applied");
  }
  return Outcome::Applied(file.records, eligible);
}

}  // namespace vexilo
