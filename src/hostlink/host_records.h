// The host's 256-byte records and the request data that carries them. A host
// record is the same 256 bytes as a record of a binary maintenance file
// (kMaintenanceRecordSize): presets go to the host as they lie in their file.
// The first two characters of a record are its type: "18" PLU, "12" GIV item,
// "14" and "23" presets. The first 22 bytes are the record's key. A record
// travels with a 2-byte trailer of 0.
//
// Read request data (command 2), 24 bytes:
//
//   offset  width  field
//        0      2  selector word, 1
//        2     22  record key
//
// Write request data (command 9), 258 bytes: the record, then the trailer 0.
//
// The field layouts of the PLU record (HostPluRecord) and of the GIV record
// (HostGivRecord) are the tables kPluFields and kGivFields in
// host_records.cpp, each field naming its source column of the PLU or GIV
// layout (intake/csv_layouts.h); the merges and the host's record dump both
// use them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/binary_records.h"
#include "intake/csv_layouts.h"

namespace vexilo {

inline constexpr std::size_t kHostRecordSize = kMaintenanceRecordSize;
inline constexpr std::size_t kRecordTrailerSize = 2;
inline constexpr std::size_t kRecordWithTrailer = kHostRecordSize + kRecordTrailerSize;  // 258
inline constexpr std::size_t kHostKeySize = 22;
inline constexpr std::size_t kReadRequestSize = 2 + kHostKeySize;  // 24
inline constexpr std::size_t kReadSelectorOffset = 0;
inline constexpr std::size_t kReadKeyOffset = 2;
inline constexpr std::uint16_t kReadSelector = 1;
// Reply capacities: a read takes the record and its trailer; a write's reply
// is read and ignored.
inline constexpr int kReadReplyCapacity = 258;
inline constexpr int kWriteReplyCapacity = 260;

// Background of the GIV record: bytes 0 to 3 "1200", spaces to 117, zero to
// 193, spaces at 194 and 195, zero to 255.
inline constexpr std::size_t kGivTextEnd = 118;
inline constexpr std::size_t kGivAdvCpnOffset = 194;
// The PLU record written when the host has none: the key, spaces to 69, zero
// from 70 on.
inline constexpr std::size_t kPluTextEnd = 70;

using HostRecordBuffer = std::array<std::uint8_t, kRecordWithTrailer>;  // record and trailer

// How a field's text becomes its bytes.
enum class FieldEncoding {
  Description,  // DescriptionText at the field's width
  Fixed,        // FixedText at the field's width
  Padded,       // the text followed by spaces, cut to the width
  Prefix,       // the first characters up to the width; a zero byte after a shorter text
  Short,        // ScaledShort, 16 bits
  Int,          // ScaledInt, 32 bits
  IntLow16,     // ScaledInt, its low 16 bits
  BitmapShort,  // ScaledShort, only when ScaledInt of the text is below 250
};

struct RecordField {
  int column;  // source column: of the PLU layout (detail column) or the GIV layout (line field)
  std::size_t offset;
  std::size_t width;
  FieldEncoding encoding;
};

// The field tables, in record order.
const std::vector<RecordField>& PluFields();
const std::vector<RecordField>& GivFields();

// Stores `text` into `record` as `field` says. The caller decides whether an
// empty text is stored.
void StoreField(std::uint8_t* record, const RecordField& field, std::string_view text);

// The 22-character PLU key of a PLU code: "18", the code left-justified in at
// least 5 characters, spaces, cut to 22.
std::string PluKey(std::string_view code);
// The 24 bytes of a read request for `key` (22 characters).
std::array<std::uint8_t, kReadRequestSize> ReadRequest(std::string_view key);
// The blank PLU record for `key`, trailer 0.
HostRecordBuffer BlankPluRecord(std::string_view key);
// Overwrites the PLU fields that a detail row carries (columns indexed as the
// detail list's PLU column set). Every other byte stays as read.
void MergePluRow(std::uint8_t* record,
                 const std::array<std::string_view, kPluColumnCount>& columns);

// The GIV record of one data line, built on the GIV background (trailer 0).
// Reads nothing beyond the line, however malformed it is.
HostRecordBuffer BuildGivRecord(std::string_view line);

// The records of a GIV file's content, in file order, as the GIV merge sends
// them: the first line that is not empty is the header, and empty lines and
// lines under 30 characters carry no record. `record` gets each one (its
// trailer 0); returns how many there were.
int ForEachGivRecord(std::string_view content,
                     const std::function<void(HostRecordBuffer&)>& record);

// A row's PLU code names a record the PLU merge applies: its first character
// is a digit 1 to 9 (a leading 0, a letter or an empty code is passed over).
bool IsPluCode(std::string_view code);

// The preset records the host takes: types "14" and "23", read as text, so a
// record whose first or second byte is 0 matches neither.
bool IsSentPresetType(const std::uint8_t* record);

}  // namespace vexilo
