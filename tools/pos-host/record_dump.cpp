// Host records decoded through the merges' own field tables, each field named
// after the source column it comes from.
#include "record_dump.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "hostlink/host_records.h"
#include "intake/csv_layouts.h"
#include "platform/byte_order.h"
#include "platform/printable.h"

namespace vexilo {

namespace {

// Bytes between double quotes: the quote and the backslash are escaped too.
std::string Quotable(const std::uint8_t* bytes, std::size_t size) {
  // Unprintable bytes become lowercase hex escapes, and the quote and backslash are escaped as
  // well, so a field's bytes cannot end its surrounding quotes early.
  return platform::PrintableText(std::string_view(reinterpret_cast<const char*>(bytes), size),
                                 platform::Unprintable::HexLower, "\"\\");
}

// Writes one line per field: its column caption, then '@' and its byte offset, then its value.
// Text encodings print `width` bytes between quotes. The caller must ensure that every field's
// offset plus width lies within the record.
void DescribeFields(std::string& out, const std::uint8_t* record,
                    const std::vector<RecordField>& fields, const CsvLayout& layout) {
  for (const RecordField& f : fields) {
    const std::string_view name = CaptionName(layout, f.column);
    char line[96];
    // The caption is padded to 17 characters but not cut. The 96-byte buffer is the only limit,
    // and snprintf truncates anything longer.
    std::snprintf(line, sizeof line, "  %-17.*s @%-3zu ", static_cast<int>(name.size()),
                  name.data(), f.offset);
    out += line;
    switch (f.encoding) {
      case FieldEncoding::Description:
      case FieldEncoding::Fixed:
      case FieldEncoding::Padded:
      case FieldEncoding::Prefix:
        out += '"';
        out += Quotable(record + f.offset, f.width);
        out += '"';
        break;
      case FieldEncoding::Short:
      case FieldEncoding::IntLow16:
      case FieldEncoding::BitmapShort:
        // Read as signed, so the bytes of 0xFFFF print as -1.
        out += std::to_string(static_cast<std::int16_t>(GetU16(record + f.offset)));
        break;
      case FieldEncoding::Int:
        out += std::to_string(GetI32(record + f.offset));
        break;
    }
    out += "\n";
  }
}

}  // namespace

std::string DescribeHostRecord(const std::uint8_t* record, std::size_t size) {
  std::string out;
  // Clamped to `size`, so a record shorter than a key is never read past its end.
  const std::size_t keyBytes = std::min(size, kHostKeySize);
  const std::string type = Quotable(record, std::min<std::size_t>(size, 2));
  out += "type " + type + "  key \"" + Quotable(record, keyBytes) + "\"  (" + std::to_string(size) +
         " bytes)\n";
  // The field tables need a full host record. A shorter record, or a type other than "18" or "12",
  // falls through to the hex rows.
  if (size >= kHostRecordSize && type == "18") {
    DescribeFields(out, record, PluFields(), kPluLayout);
  } else if (size >= kHostRecordSize && type == "12") {
    DescribeFields(out, record, GivFields(), kGivLayout);
  } else {
    // Same row layout as the hex dump in main: 16 bytes per row, led by the row's offset in four
    // hex digits.
    for (std::size_t row = 0; row < size; row += 16) {
      char line[32];
      std::snprintf(line, sizeof line, "  %04zx ", row);
      out += line;
      for (std::size_t i = row; i < std::min(size, row + 16); ++i) {
        std::snprintf(line, sizeof line, " %02x", unsigned{record[i]});
        out += line;
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace vexilo
