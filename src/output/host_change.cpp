// The scales' host-change file "C:\POS\hostchng.dat": one record per detail
// row of a GIV maintenance file loaded under the PLM kind.
//
// Record layout (every <FD> is the separator byte 0xFD):
//
//   SPIA <FD> DNO<dept> <FD> PNO<plu x-ref> <FD> UPC<12-digit code> <FD>
//   DN1<long description> <FD> DN2<vendor> <FD> UPR<price> <FD> UMELB <FD>
//   WTA <FD> CR CR LF
//
// from the GIV columns of a detail row (intake/csv_layouts.h):
//
//   dept        trimmed Dept
//   plu x-ref   trimmed PLU X-Ref
//   code        trimmed SKU left-padded with zeros to 12 characters
//               (its last 12 characters when longer)
//   description trimmed Long Description
//   vendor      trimmed Vendor
//   price       ScaledInt of Price 1 divided by 10 toward zero, "%5.5d"
//
// The scale software reads lines that end in two carriage returns and a line
// feed; that is the file format. A value never carries the separator or a line
// break into the file: those bytes become spaces. The file is replaced as a
// whole, so the scales see either the previous file or the complete new one.
#include "output/host_change.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/file_steps.h"
#include "intake/csv_layouts.h"
#include "intake/fields.h"
#include "intake/readers.h"
#include "intake/text_lines.h"
#include "platform/atomic_write.h"
#include "platform/guarded_read.h"

namespace vexilo {

namespace {

constexpr char kSeparator = static_cast<char>(0xFD);
constexpr std::string_view kLineEnd = "\r\r\n";

// The record takes its values from the GIV columns of the detail list.
namespace giv = giv_columns;

constexpr std::size_t kUpcWidth = 12;

// Appends `text` with the separator and line breaks turned into spaces.
void AppendValue(std::string& out, std::string_view text) {
  const std::size_t from = out.size();
  out.append(text);
  for (std::size_t i = from; i < out.size(); ++i) {
    char& c = out[i];
    if (c == kSeparator || c == '\r' || c == '\n') c = ' ';
  }
}

// The SKU left-padded with zeros to 12 characters, its last 12 when longer.
void AppendUpcCode(std::string& out, std::string_view sku) {
  if (sku.size() < kUpcWidth) {
    out.append(kUpcWidth - sku.size(), '0');
  } else {
    sku.remove_prefix(sku.size() - kUpcWidth);
  }
  AppendValue(out, sku);
}

// ScaledInt of the price divided by 10 toward zero, in at least five digits
// (zero-filled, a minus sign before them when negative): printf's "%5.5d".
void AppendUnitPrice(std::string& out, std::string_view priceText) {
  constexpr std::size_t kDigits = 5;
  const std::int64_t tenths = ScaledInt(priceText) / 10;
  if (tenths < 0) out.push_back('-');
  char digits[24];
  const auto converted =
      std::to_chars(digits, digits + sizeof digits, tenths < 0 ? -tenths : tenths);
  const auto length = static_cast<std::size_t>(converted.ptr - digits);
  if (length < kDigits) out.append(kDigits - length, '0');
  out.append(digits, length);
}

// Appends the record of one row to `out` (cleared first); `cell(column)` is
// the row's text in a GIV column, empty where the row has none. Every value
// is the cell trimmed.
template <typename CellOf>
void RecordOf(std::string& out, const CellOf& cell) {
  out.clear();
  const auto separator = [&out] { out.push_back(kSeparator); };
  const auto value = [&](std::string_view tag, int column) {
    out.append(tag);
    AppendValue(out, TrimmedView(cell(column)));
    separator();
  };
  out.append("SPIA");
  separator();
  value("DNO", giv::kDept);
  value("PNO", giv::kPluXRef);
  out.append("UPC");
  AppendUpcCode(out, TrimmedView(cell(giv::kSku)));
  separator();
  value("DN1", giv::kLongDescription);
  value("DN2", giv::kVendor);
  out.append("UPR");
  AppendUnitPrice(out, cell(giv::kPrice1));
  separator();
  out.append("UMELB");
  separator();
  out.append("WTA");
  separator();
  out.append(kLineEnd);
}

}  // namespace

bool WriteHostChangeFile(Run& run, int records) {
  if (records <= 0) return true;
  // Only rows that exist: a record of empty cells would reach the scales as
  // an item with code zero.
  const int rows = std::min(records, run.detail.RowCount());
  // One pass: each record goes to the new file as it is made. On failure the
  // scales keep the previous file.
  platform::AtomicFileWriter file(kHostChangePath);
  std::string record;
  for (int row = 0; row < rows; ++row) {
    RecordOf(record, [&run, row](int column) { return run.detail.CellText(row, column); });
    file.Write(record);
  }
  return ReportedWrite(run, kHostChangePath, file.Commit());
}

namespace {

// The record's last column is the last cell cut from a line.
constexpr int kWantedCells = std::max({giv::kDept, giv::kPluXRef, giv::kSku, giv::kLongDescription,
                                       giv::kVendor, giv::kPrice1}) +
                             1;

// Makes each row's record in `line` and hands it to `record`.
auto RecordOfRow(std::string& line, const std::function<void(std::string_view)>& record) {
  return [&line, &record](std::span<const std::string_view> cells) {
    RecordOf(line, [cells](int column) {
      const auto at = static_cast<std::size_t>(column);
      return at < cells.size() ? cells[at] : std::string_view();
    });
    record(line);
  };
}

}  // namespace

int HostChangeRecords(Run& run, const LoadedFile& file,
                      const std::function<void(std::string_view)>& record,
                      std::string* heldBecause) {
  std::string line;
  return StreamDataRows(run, MaintenanceKind::GIV, file, kWantedCells, RecordOfRow(line, record),
                        heldBecause);
}

int ConvertGivFileForScales(Run& run, LoadedFile& file, bool& written) {
  written = true;
  file.unlistedRows = 0;
  // Opened with the first record: a GIV file without rows leaves the
  // previous file as it is. Without a Commit the new file is dropped.
  std::optional<platform::AtomicFileWriter> out;
  std::string line;
  const std::function<void(std::string_view)> write = [&out](std::string_view record) {
    if (!out) out.emplace(kHostChangePath);
    out->Write(record);
  };
  const int rows = StreamGivFile(run, file, kWantedCells, RecordOfRow(line, write));
  // Only a GIV file read whole replaces the scales' file.
  if (rows < 1 || !out) return rows;
  file.unlistedRows = rows;
  written = ReportedWrite(run, kHostChangePath, out->Commit());
  return rows;
}

Outcome ShowHostChangeFile(Run& run, const LoadedFile& file) {
  run.view.ShowEditBox(true);
  // Unattended the records went from the file to the scales' file directly.
  const int rows = run.state.unattended ? file.unlistedRows : run.detail.RowCount();
  Outcome shown = rows > 0 ? Outcome::Applied(rows, rows)
                           : Outcome::NothingToApply("no GIV record in the file");
  // An unattended run has no edit box to fill: the file is not read back.
  if (run.state.unattended) return shown;
  std::string content;
  if (platform::ReadWholeFile(kHostChangePath, content) != platform::ReadStatus::Ok) return shown;
  // Read as text: CR LF ends a line, so each record line keeps one CR.
  std::string text;
  TextLines lines(content);
  std::string_view line;
  while (lines.Next(line)) {
    if (line.empty()) continue;
    text.append(line);
    text.append("\r\n");
  }
  run.view.SetEditText(text);
  return shown;
}

}  // namespace vexilo
