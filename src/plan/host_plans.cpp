// Plans of the kinds that write host records (FDN, GIV, PRS). Each record is
// read over the link as the merges read it (command 2, hostlink/record_read.h)
// and laid next to what the merge would write: the PLU merge's fields over
// the host's record (or over the blank record it writes first), the GIV
// record built whole from its line, the preset record as it stands. Nothing
// is written.
//
// A field's value is shown as the detail list shows the file's values: texts
// without their padding, numbers in decimal, prices with two decimals (the
// host keeps hundredths). Bytes that differ outside every field whose shown
// value changes are given as byte ranges, so that no difference goes unsaid.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_steps.h"
#include "app/outcome.h"
#include "hostlink/connect.h"
#include "hostlink/host_records.h"
#include "hostlink/record_read.h"
#include "intake/csv_layouts.h"
#include "intake/fields.h"
#include "intake/readers.h"
#include "plan/planner.h"
#include "plan/shown_values.h"
#include "platform/byte_order.h"
#include "platform/guarded_read.h"
#include "platform/keep_alive.h"

namespace vexilo {

namespace {

// The fields of a host record with the captions of their file layout.
struct NamedFields {
  const std::vector<RecordField>* fields;
  std::vector<std::string> captions;
  std::vector<bool> money;
};

// Prices are kept in hundredths.
bool IsMoneyCaption(std::string_view caption) {
  return caption.starts_with("Price") || caption == "UCost";
}

NamedFields Named(const std::vector<RecordField>& fields, const CsvLayout& layout) {
  NamedFields named{&fields, {}, {}};
  for (const RecordField& field : fields) {
    std::string caption = Trimmed(layout.columns[static_cast<std::size_t>(field.column)].caption);
    named.money.push_back(IsMoneyCaption(caption));
    // A column stored twice (the PLU bitmap) names its narrower field apart.
    for (const RecordField& other : fields) {
      if (other.column == field.column && other.width > field.width) {
        caption += " (" + std::to_string(field.width * 8) + " bits)";
        break;
      }
    }
    named.captions.push_back(std::move(caption));
  }
  return named;
}

const NamedFields& PluNamedFields() {
  static const NamedFields named = Named(PluFields(), kPluLayout);
  return named;
}

const NamedFields& GivNamedFields() {
  static const NamedFields named = Named(GivFields(), kGivLayout);
  return named;
}

std::string FieldValue(const std::uint8_t* record, const RecordField& field, bool money) {
  const std::uint8_t* at = record + field.offset;
  const auto text = [&](std::size_t length) {
    std::string_view bytes(reinterpret_cast<const char*>(at), length);
    while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
    return ShownText(bytes);
  };
  switch (field.encoding) {
    case FieldEncoding::Description:
    case FieldEncoding::Fixed:
    case FieldEncoding::Padded:
      return text(field.width);
    case FieldEncoding::Prefix: {
      const void* zero = std::memchr(at, 0, field.width);
      return text(zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - at)
                       : field.width);
    }
    case FieldEncoding::Short:
    case FieldEncoding::IntLow16:
    case FieldEncoding::BitmapShort:
      return std::to_string(static_cast<std::int16_t>(GetU16(at)));
    case FieldEncoding::Int: {
      const std::int32_t value = GetI32(at);
      return money ? ShownMoney(value) : std::to_string(value);
    }
  }
  return {};
}

// The changes from `before` to `after` (256-byte records). With `before`
// null the record is new: the fields whose value differs from `base` (what
// the host would hold of a record nobody filled) are given, or the record
// alone when none does. Returns whether anything changes.
bool CompareRecords(const std::string& key, const std::uint8_t* before, const std::uint8_t* base,
                    const std::uint8_t* after, const NamedFields& named, const ChangeSink& sink) {
  const std::vector<RecordField>& fields = *named.fields;
  bool any = false;
  std::array<bool, kHostRecordSize> said{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const RecordField& field = fields[i];
    const std::uint8_t* was = before != nullptr ? before : base;
    std::string now = FieldValue(was, field, named.money[i]);
    std::string then = FieldValue(after, field, named.money[i]);
    if (now == then) continue;
    any = true;
    for (std::size_t b = field.offset; b < field.offset + field.width; ++b) said[b] = true;
    sink({key, named.captions[i], before != nullptr ? std::optional(std::move(now)) : std::nullopt,
          std::move(then)});
  }
  if (before == nullptr) {
    if (!any) sink({key, kRecordField, std::nullopt, "new"});
    return true;
  }
  for (const ByteRange& range : DifferingRanges(before, after, kHostRecordSize)) {
    // Bytes of a field already given are not given again.
    bool unsaid = false;
    for (std::size_t b = range.from; b <= range.to; ++b) unsaid = unsaid || !said[b];
    if (!unsaid) continue;
    any = true;
    sink({key, ByteRangeField(range.from, range.to), ShownBytes(before, range),
          ShownBytes(after, range)});
  }
  return any;
}

const std::uint8_t* Bytes(const std::string& record) {
  return reinterpret_cast<const std::uint8_t*>(record.data());
}

std::string AsRecord(const HostRecordBuffer& buffer) {
  std::string record(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  record[kHostRecordSize] = 0;
  record[kHostRecordSize + 1] = 0;
  return record;
}

// The error of a file some of whose records could not be read from the host.
std::string HostReadsFailed(int failed, int records, const std::string& why) {
  if (failed == records) return why;
  return std::to_string(failed) + " of " + std::to_string(records) +
         " records could not be read from the host: " + why;
}

}  // namespace

const std::string* Planner::HostRecord(const std::string& key, std::string& error) {
  if (const auto known = hostRecords_.find(key); known != hostRecords_.end()) return &known->second;
  if (const char* unusable = LinkUnusable(run_)) {
    error = "host link to " + LinkTarget(run_.state) + ": " + unusable;
    return nullptr;
  }
  HostRecordBuffer record{};
  switch (ReadHostRecord(*run_.link, key, record)) {
    case HostRead::Found:
      return &(hostRecords_[key] = AsRecord(record));
    case HostRead::Absent:
      return &(hostRecords_[key] = std::string());
    case HostRead::Failed:
      break;
  }
  error = "the host " + LinkTarget(run_.state) + " did not answer";
  return nullptr;
}

FilePlan Planner::PlanPlu(const LoadedFile& file, const ChangeSink& sink) {
  FilePlan plan = PlanOfFile(MaintenanceKind::FDN, file.name);
  std::string held;
  int failed = 0;
  std::string why;
  std::array<std::string_view, kPluColumnCount> columns{};
  const int rows = StreamDataRows(
      run_, MaintenanceKind::FDN, file, kPluLayout.cellsPerLine,
      [&](std::span<const std::string_view> cells) {
        const std::string_view code = cells.empty() ? std::string_view() : cells[kKeyColumn];
        if (!IsPluCode(code)) return;
        ++plan.records;
        platform::KeepAlive();
        const std::string key = PluKey(code);
        const std::string* found = HostRecord(key, why);
        if (found == nullptr) {
          ++failed;
          return;
        }
        const std::string now = *found;
        HostRecordBuffer after = BlankPluRecord(key);
        if (!now.empty()) std::memcpy(after.data(), now.data(), kHostRecordSize);
        for (std::size_t c = 0; c < columns.size(); ++c)
          columns[c] = c < cells.size() ? cells[c] : std::string_view();
        MergePluRow(after.data(), columns);
        const std::string shownKey = ShownText(TrimmedView(code));
        if (now.empty()) {
          ++plan.added;
          const HostRecordBuffer blank = BlankPluRecord(key);
          CompareRecords(shownKey, nullptr, blank.data(), after.data(), PluNamedFields(), sink);
        } else if (CompareRecords(shownKey, Bytes(now), nullptr, after.data(), PluNamedFields(),
                                  sink)) {
          ++plan.changed;
        } else {
          ++plan.unchanged;
        }
        hostRecords_[key] = AsRecord(after);
      },
      &held);
  if (rows < 0) {
    plan.error = held.empty() ? std::string(kNotFound) : held;
  } else if (failed > 0) {
    plan.error = HostReadsFailed(failed, plan.records, why);
  }
  return plan;
}

FilePlan Planner::PlanGiv(const LoadedFile& file, const ChangeSink& sink) {
  FilePlan plan = PlanOfFile(MaintenanceKind::GIV, file.name);
  std::string content;
  const platform::ReadStatus status = platform::ReadWholeFile(file.path, content);
  if (status != platform::ReadStatus::Ok) {
    plan.error = WhyNotRead(status, file.path);
    return plan;
  }
  // A record's key is its first 22 bytes: "12" and the SKU.
  const HostRecordBuffer background = BuildGivRecord({});
  int failed = 0;
  std::string why;
  ForEachGivRecord(content, [&](HostRecordBuffer& record) {
    ++plan.records;
    platform::KeepAlive();
    const std::string key(reinterpret_cast<const char*>(record.data()), kHostKeySize);
    const std::string* found = HostRecord(key, why);
    if (found == nullptr) {
      ++failed;
      return;
    }
    const std::string now = *found;
    const RecordField& sku = GivFields().front();
    std::string_view skuText(key.data() + sku.offset, sku.width);
    const std::string shownKey = ShownText(TrimmedView(skuText));
    if (now.empty()) {
      ++plan.added;
      CompareRecords(shownKey, nullptr, background.data(), record.data(), GivNamedFields(), sink);
    } else if (CompareRecords(shownKey, Bytes(now), nullptr, record.data(), GivNamedFields(),
                              sink)) {
      ++plan.changed;
    } else {
      ++plan.unchanged;
    }
    hostRecords_[key] = AsRecord(record);
  });
  if (failed > 0) plan.error = HostReadsFailed(failed, plan.records, why);
  return plan;
}

FilePlan Planner::PlanPresets(const LoadedFile& file, const ChangeSink& sink) {
  FilePlan plan = PlanOfFile(MaintenanceKind::PRS, file.name);
  std::string content;
  const platform::ReadStatus status = platform::ReadWholeFile(file.path, content);
  if (status != platform::ReadStatus::Ok) {
    plan.error = WhyNotRead(status, file.path);
    return plan;
  }
  int failed = 0;
  std::string why;
  const std::size_t records = content.size() / kHostRecordSize;
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t* record = Bytes(content) + i * kHostRecordSize;
    if (!IsSentPresetType(record)) continue;
    ++plan.records;
    platform::KeepAlive();
    const std::string key(reinterpret_cast<const char*>(record), kHostKeySize);
    const std::string* found = HostRecord(key, why);
    if (found == nullptr) {
      ++failed;
      continue;
    }
    const std::string now = *found;
    std::string_view keyText = key;
    while (!keyText.empty() && keyText.back() == ' ') keyText.remove_suffix(1);
    const std::string shownKey = ShownText(keyText);
    if (now.empty()) {
      ++plan.added;
      sink({shownKey, kRecordField, std::nullopt, "new"});
    } else {
      const std::vector<ByteRange> ranges = DifferingRanges(Bytes(now), record, kHostRecordSize);
      if (ranges.empty()) {
        ++plan.unchanged;
      } else {
        ++plan.changed;
        for (const ByteRange& range : ranges) {
          sink({shownKey, ByteRangeField(range.from, range.to), ShownBytes(Bytes(now), range),
                ShownBytes(record, range)});
        }
      }
    }
    HostRecordBuffer written{};
    std::memcpy(written.data(), record, kHostRecordSize);
    hostRecords_[key] = AsRecord(written);
  }
  if (failed > 0) plan.error = HostReadsFailed(failed, plan.records, why);
  return plan;
}

}  // namespace vexilo
