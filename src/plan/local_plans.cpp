// Plans of the kinds applied on this machine: EXE (a file of the POS
// directory replaced), FDS (lines handed to the stock-posting tool), EXP
// (items deleted from INV-R, which is opened for reading only) and PLM (lines
// of the scales' host-change file). Nothing is written.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_steps.h"
#include "app/outcome.h"
#include "intake/binary_records.h"
#include "intake/readers.h"
#include "invdb/inv_database.h"
#include "invdb/inv_index.h"
#include "output/host_change.h"
#include "plan/planner.h"
#include "plan/shown_values.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"
#include "platform/keep_alive.h"
#include "platform/system.h"

namespace vexilo {

namespace {

constexpr const char* kToolName = "StockPost.exe";
// The end the scales' records carry. ShownLine strips only this exact end, so a line ending in a
// bare "\n" still shows its end as escaped bytes.
constexpr std::string_view kHostChangeLineEnd = "\r\r\n";

// Keys posFiles_, so names that differ only in case plan against the same POS directory file. The
// cast through unsigned char keeps toupper defined for bytes above 127.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The size and the UTC time in one text, so an executable's before and after compare as a single
// value.
std::string FileFacts(long long size, std::time_t time) {
  return std::to_string(size) + " bytes, " + platform::FormatUtc(time, "%Y-%m-%d %H:%M:%S UTC");
}

// The lines of the scales' file, each with its line end.
std::vector<std::string_view> LinesOf(std::string_view content) {
  // Each line keeps its '\n' and any '\r' before it, so lines that differ only in their end
  // compare unequal. A last line without '\n' is kept whole, and empty content gives no lines. For
  // example, "a\r\r\nb" gives "a\r\r\n" and "b".
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    const std::size_t length = end == std::string_view::npos ? content.size() : end + 1;
    lines.push_back(content.substr(0, length));
    content.remove_prefix(length);
  }
  return lines;
}

// A line as a plan shows it: without the line end the scales' records end
// with; any other end is shown as its bytes.
std::string ShownLine(std::string_view line) {
  if (line.ends_with(kHostChangeLineEnd)) line.remove_suffix(kHostChangeLineEnd.size());
  return ShownText(line);
}

// The item's name: the text its data block begins with.
std::string ItemName(const std::uint8_t* block) {
  std::string_view text(reinterpret_cast<const char*>(block), inv::kBlockSize);
  // The name stops at the first NUL. With none, find gives npos and the whole block is kept.
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return ShownText(text);
}

}  // namespace

FilePlan Planner::PlanFile(MaintenanceKind kind, const LoadedFile& file, const ChangeSink& sink) {
  // The wait cursor is held for as long as the kind's plan runs. A kind outside the switch gives
  // an empty plan.
  WaitCursor wait(run_.view);
  switch (kind) {
    case MaintenanceKind::FDN:
      return PlanPlu(file, sink);
    case MaintenanceKind::PRS:
      return PlanPresets(file, sink);
    case MaintenanceKind::EXE:
      return PlanExecutable(file, sink);
    case MaintenanceKind::GIV:
      return PlanGiv(file, sink);
    case MaintenanceKind::FDS:
      return PlanStockHandOff(file, sink);
    case MaintenanceKind::EXP:
      return PlanExplosion(file, sink);
    case MaintenanceKind::PLM:
      return PlanScales(file, sink);
  }
  return {};
}

FilePlan Planner::PlanExecutable(const LoadedFile& file, const ChangeSink& sink) {
  FilePlan plan = PlanOfFile(MaintenanceKind::EXE, file.name);
  const std::optional<platform::FileStatus> source = platform::GetStatus(file.path);
  // A missing path, or one that is not a regular file such as a directory, is planned as not
  // found.
  if (!source || !source->isRegular) {
    plan.error = kNotFound;
    return plan;
  }
  plan.records = 1;
  // The copy is made when the file is applied, and takes that time.
  const PosFile after{source->size, static_cast<long long>(std::time(nullptr))};
  const std::string name = Upper(file.name);
  std::optional<PosFile> before;
  // A file that an earlier executable of this planner installs is compared with that planned
  // install, not with the disk. So a second file of the same name shows as a change from the
  // first.
  if (const auto planned = posFiles_.find(name); planned != posFiles_.end()) {
    before = planned->second;
  } else if (const auto there = platform::GetStatus(run_.paths.posRoot + file.name)) {
    before = PosFile{there->size, static_cast<long long>(there->lastWrite)};
  }
  const std::string target = ShownText(run_.paths.posRoot + file.name);
  const std::string now = FileFacts(after.size, after.lastWrite);
  // A file already there is always counted as changed, whatever its size and time.
  if (before) {
    ++plan.changed;
    sink({target, "file", FileFacts(before->size, before->lastWrite), now});
  } else {
    ++plan.added;
    sink({target, "file", std::nullopt, now});
  }
  posFiles_[name] = after;
  return plan;
}

FilePlan Planner::PlanStockHandOff(const LoadedFile& file, const ChangeSink& sink) {
  FilePlan plan = PlanOfFile(MaintenanceKind::FDS, file.name);
  std::string held;
  int lines = 0;
  // Each line is read as one cell, and the callback only counts lines.
  const int rows = StreamDataRows(
      run_, MaintenanceKind::FDS, file, 1, [&lines](std::span<const std::string_view>) { ++lines; },
      &held);
  // A negative count means the file could not be streamed. The reason left in `held` is used, or
  // not found when it is empty.
  if (rows < 0) {
    plan.error = held.empty() ? std::string(kNotFound) : held;
    return plan;
  }
  // What the tool does with the lines is its own affair: the plan says how
  // many it would be given.
  plan.records = lines;
  plan.changed = lines;
  // A file with no lines reports no change.
  if (lines > 0) sink({kToolName, "lines handed over", std::nullopt, std::to_string(lines)});
  return plan;
}

FilePlan Planner::PlanExplosion(const LoadedFile& file, const ChangeSink& sink) {
  FilePlan plan = PlanOfFile(MaintenanceKind::EXP, file.name);
  std::string content;
  const platform::ReadStatus status = platform::ReadWholeFile(file.path, content);
  if (status != platform::ReadStatus::Ok) {
    plan.error = WhyNotRead(status, file.path);
    return plan;
  }
  // Opened read-only, so planning cannot alter INV-R.
  InvDatabase database(kInvDataFileName, kInvIndexFileName, InvAccess::ReadOnly);
  IndexHandle* index = database.index();
  // The index's key length must match kExplosionKeyLength, because each key is taken as the
  // record's first kExplosionKeyLength bytes.
  if (!database.data() || !index || index->keyLength != inv::kExplosionKeyLength) {
    plan.error = "INV-R cannot be opened (error " + std::to_string(InvErrorCode) +
                 ") in the working directory";
    return plan;
  }
  int failed = 0;
  // A trailing part shorter than one record is not planned.
  const std::size_t records = content.size() / kMaintenanceRecordSize;
  std::uint8_t block[inv::kBlockSize];
  for (std::size_t i = 0; i < records; ++i) {
    const auto* record =
        reinterpret_cast<const std::uint8_t*>(content.data()) + i * kMaintenanceRecordSize;
    ++plan.records;
    platform::KeepAlive();
    // The untrimmed key is what deletedItems_ holds. Trailing spaces are trimmed only for the
    // shown key.
    const std::string key(reinterpret_cast<const char*>(record), inv::kExplosionKeyLength);
    std::string_view keyText = key;
    while (!keyText.empty() && keyText.back() == ' ') keyText.remove_suffix(1);
    const std::string shownKey = ShownText(keyText);
    std::uint16_t pointer = 0;
    std::uint8_t tag = 0;
    // An item an earlier record deletes is not there any more.
    const bool deletedBefore = deletedItems_.contains(key);
    const std::uint16_t found = deletedBefore ? 0 : FindLiveKey(index, record, &pointer, &tag);
    // The error code is checked only when a lookup ran. A failed lookup counts toward the error
    // and reports no change.
    if (!deletedBefore && InvErrorCode != kInvOk) {
      ++failed;
      continue;
    }
    // An item not found, including one an earlier record already deletes, is unchanged. Its change
    // has neither a before nor an after.
    if (found != 1) {
      ++plan.unchanged;
      sink({shownKey, "item", std::nullopt, std::nullopt});
      continue;
    }
    ++plan.changed;
    // When the item's block cannot be read, the deletion is still reported, with a placeholder in
    // place of the name.
    const std::string name = ReadDataBlock(database.data(), pointer, block) == 1
                                 ? ItemName(block)
                                 : std::string("(its item block cannot be read)");
    sink({shownKey, "item", name, std::nullopt});
    // Recording the key makes later records, and later files, plan against the item as already
    // gone.
    deletedItems_.insert(key);
  }
  if (failed > 0) {
    plan.error = std::to_string(failed) + " of " + std::to_string(plan.records) +
                 " keys could not be looked up in INV-R";
  }
  return plan;
}

FilePlan Planner::PlanScales(const LoadedFile& file, const ChangeSink& sink) {
  FilePlan plan = PlanOfFile(MaintenanceKind::PLM, file.name);
  std::string held;
  std::string written;
  const int rows = HostChangeRecords(
      run_, file, [&written](std::string_view line) { written.append(line); }, &held);
  if (rows < 0) {
    plan.error = held.empty() ? std::string(kNotFound) : held;
    return plan;
  }
  // A file without rows leaves the scales' file as it is.
  if (rows == 0) return plan;
  // The scales' file is read from disk only once per planner. A later PLM file is compared with
  // what the previous one would write. A missing file counts as empty, so every line is added.
  if (!hostChange_) {
    std::string content;
    const platform::ReadStatus status = platform::ReadWholeFile(kHostChangePath, content);
    if (status != platform::ReadStatus::Ok && status != platform::ReadStatus::Missing) {
      plan.error = std::string(kHostChangePath) + " " + WhyNotRead(status, kHostChangePath);
      return plan;
    }
    hostChange_ = std::move(content);
  }
  const std::vector<std::string_view> before = LinesOf(*hostChange_);
  const std::vector<std::string_view> after = LinesOf(written);
  // `records` counts the rows the reader gives, not the lines compared.
  plan.records = rows;
  for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    const bool had = i < before.size();
    const bool has = i < after.size();
    if (had && has && before[i] == after[i]) {
      ++plan.unchanged;
      continue;
    }
    if (had) {
      ++plan.changed;
    } else {
      ++plan.added;
    }
    // The key is the line's 1-based number.
    sink({std::to_string(i + 1), "line", had ? std::optional(ShownLine(before[i])) : std::nullopt,
          has ? std::optional(ShownLine(after[i])) : std::nullopt});
  }
  hostChange_ = std::move(written);
  return plan;
}

}  // namespace vexilo
