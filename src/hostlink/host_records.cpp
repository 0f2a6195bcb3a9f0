// Host record layouts. Integers are little-endian; fields follow each other
// without gaps, so 32-bit fields lie at offsets that are not multiples of 4.
//
// HostPluRecord ("18"), as the PLU merge writes it; bytes not listed are
// kept as the host sent them:
//
//   offset width  field (detail column)        encoding
//        0   22   key                          kept
//       22   24   Long Description (2)         DescriptionText
//       46   12   ShortDescr (1)               FixedText
//       70    2   Catg (9)                     ScaledShort
//       72    2   Dept (8)                     ScaledShort
//       74    2   Class (6)                    ScaledShort
//       78    2   Reference (31)               ScaledShort
//       82    2   Tax (5)                      ScaledShort
//       84    2   Call (7)                     ScaledShort
//    86-98    2   Dsc1..Dsc7 (23..29)          ScaledShort
//      100    2   ModToMod (30)                ScaledShort
//      102    2   ModsCn (13)                  ScaledShort
//      108    2   Hold (14)                    ScaledShort
//      110    2   Bitmap (15)                  ScaledShort when ScaledInt < 250
//      112    2   Enforce (18)                 ScaledShort
//      114    2   Type (16)                    ScaledShort
//      116    2   Restrict (17)                ScaledShort
//      122    4   Price 1 (3)                  ScaledInt
//      126    4   Price 2 (4)                  ScaledInt
//      130    4   Price 3 (10)                 ScaledInt
//      134    4   Price 4 (11)                 ScaledInt
//  138-150    4   FrMod1..FrMod4 (19..22)      ScaledInt
//      154    4   Price Lmt (12)               ScaledInt
//      158    4   Bitmap (15)                  ScaledInt
//
// HostGivRecord ("12"), built whole from one line on its background; an
// empty field leaves its bytes at the background:
//
//   offset width  field (line field)           encoding
//        2   12   SKU (0)                      padded with spaces
//       22   24   Long Description (2)         padded with spaces
//       46    6   Vendor (13)                  prefix
//       58    5   PLU X-Ref (5)                prefix
//       70    6   UnitDsc (38)                 prefix
//       76    6   PackDsc (10)                 prefix
//       82   12   Advantage (35)               prefix
//       94   12   ShortDescr (1)               padded with spaces
//      106   12   AltIndex (26)                prefix
//      118    4   Price 1 (3)                  ScaledInt
//      122    4   UCost (14)                   ScaledInt
//      134    4   QOH (21), 138 QOO (22), 142 MOQ (23), 146 ROQ (24), 150 ROP (25)
//      194    2   AdvCpn (37)                  ScaledShort (background spaces)
//      196    2   DiscFlag (27)                ScaledShort
//      200    2   Tax (4)                      ScaledInt, low 16 bits
//  202-212    2   Call (7), Class (6), LinkCode (28), Dept (8), Catg (9), Scale (36)
//      214    4   Price 2 (15), 218 Price 3 (17), 222 Price 4 (19)   ScaledInt
//  226-240    2   Qty 2 (16), Qty 3 (18), Qty 4 (20), AdvFlag (34), SplitPrice (29),
//                 MixMatch (30), Coupon (31), Deposit (32)           ScaledShort
//      250    2   Link Only (33), 252 Units-Unit (12), 254 Units-Pack (11)
#include "hostlink/host_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"
#include "intake/fields.h"

namespace vexilo {

namespace {

using E = FieldEncoding;

const std::vector<RecordField> kPluFields = {
    {"Long Description", 2, 22, 24, E::Description},
    {"ShortDescr", 1, 46, 12, E::Fixed},
    {"Catg", 9, 70, 2, E::Short},
    {"Dept", 8, 72, 2, E::Short},
    {"Class", 6, 74, 2, E::Short},
    {"Reference", 31, 78, 2, E::Short},
    {"Tax", 5, 82, 2, E::Short},
    {"Call", 7, 84, 2, E::Short},
    {"Dsc1", 23, 86, 2, E::Short},
    {"Dsc2", 24, 88, 2, E::Short},
    {"Dsc3", 25, 90, 2, E::Short},
    {"Dsc4", 26, 92, 2, E::Short},
    {"Dsc5", 27, 94, 2, E::Short},
    {"Dsc6", 28, 96, 2, E::Short},
    {"Dsc7", 29, 98, 2, E::Short},
    {"ModToMod", 30, 100, 2, E::Short},
    {"ModsCn", 13, 102, 2, E::Short},
    {"Hold", 14, 108, 2, E::Short},
    {"Bitmap", 15, 110, 2, E::BitmapShort},
    {"Enforce", 18, 112, 2, E::Short},
    {"Type", 16, 114, 2, E::Short},
    {"Restrict", 17, 116, 2, E::Short},
    {"Price 1", 3, 122, 4, E::Int},
    {"Price 2", 4, 126, 4, E::Int},
    {"Price 3", 10, 130, 4, E::Int},
    {"Price 4", 11, 134, 4, E::Int},
    {"FrMod1", 19, 138, 4, E::Int},
    {"FrMod2", 20, 142, 4, E::Int},
    {"FrMod3", 21, 146, 4, E::Int},
    {"FrMod4", 22, 150, 4, E::Int},
    {"Price Lmt", 12, 154, 4, E::Int},
    {"Bitmap", 15, 158, 4, E::Int},
};

const std::vector<RecordField> kGivFields = {
    {"SKU", 0, 2, 12, E::Padded},
    {"Long Description", 2, 22, 24, E::Padded},
    {"Vendor", 13, 46, 6, E::Prefix},
    {"PLU X-Ref", 5, 58, 5, E::Prefix},
    {"UnitDsc", 38, 70, 6, E::Prefix},
    {"PackDsc", 10, 76, 6, E::Prefix},
    {"Advantage", 35, 82, 12, E::Prefix},
    {"ShortDescr", 1, 94, 12, E::Padded},
    {"AltIndex", 26, 106, 12, E::Prefix},
    {"Price 1", 3, 118, 4, E::Int},
    {"UCost", 14, 122, 4, E::Int},
    {"QOH", 21, 134, 4, E::Int},
    {"QOO", 22, 138, 4, E::Int},
    {"MOQ", 23, 142, 4, E::Int},
    {"ROQ", 24, 146, 4, E::Int},
    {"ROP", 25, 150, 4, E::Int},
    {"AdvCpn", 37, 194, 2, E::Short},
    {"DiscFlag", 27, 196, 2, E::Short},
    {"Tax", 4, 200, 2, E::IntLow16},
    {"Call", 7, 202, 2, E::Short},
    {"Class", 6, 204, 2, E::Short},
    {"LinkCode", 28, 206, 2, E::Short},
    {"Dept", 8, 208, 2, E::Short},
    {"Catg", 9, 210, 2, E::Short},
    {"Scale", 36, 212, 2, E::Short},
    {"Price 2", 15, 214, 4, E::Int},
    {"Price 3", 17, 218, 4, E::Int},
    {"Price 4", 19, 222, 4, E::Int},
    {"Qty 2", 16, 226, 2, E::Short},
    {"Qty 3", 18, 228, 2, E::Short},
    {"Qty 4", 20, 230, 2, E::Short},
    {"AdvFlag", 34, 232, 2, E::Short},
    {"SplitPrice", 29, 234, 2, E::Short},
    {"MixMatch", 30, 236, 2, E::Short},
    {"Coupon", 31, 238, 2, E::Short},
    {"Deposit", 32, 240, 2, E::Short},
    {"Link Only", 33, 250, 2, E::Short},
    {"Units-Unit", 12, 252, 2, E::Short},
    {"Units-Pack", 11, 254, 2, E::Short},
};

// The text of a record's GIV background for bytes 0 to 21.
constexpr std::string_view kGivTypeText = "1200";

// Appended to a GIV line so that each of its 39 fields is followed by a comma.
constexpr std::string_view kGivFieldCommas = ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,";

void PutText(std::uint8_t* to, std::size_t width, std::string_view text) {
  const std::size_t n = std::min(width, text.size());
  std::memcpy(to, text.data(), n);
  std::memset(to + n, ' ', width - n);
}

std::string Printable(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned c = bytes[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

void DescribeFields(std::string& out, const std::uint8_t* record, const std::vector<RecordField>& fields) {
  for (const RecordField& f : fields) {
    char line[96];
    std::snprintf(line, sizeof line, "  %-17s @%-3zu ", f.name, f.offset);
    out += line;
    switch (f.encoding) {
      case E::Description:
      case E::Fixed:
      case E::Padded:
      case E::Prefix:
        out += '"';
        out += Printable(record + f.offset, f.width);
        out += '"';
        break;
      case E::Short:
      case E::IntLow16:
      case E::BitmapShort:
        out += std::to_string(static_cast<std::int16_t>(GetU16(record + f.offset)));
        break;
      case E::Int:
        out += std::to_string(GetI32(record + f.offset));
        break;
    }
    out += "\n";
  }
}

}  // namespace

const std::vector<RecordField>& PluFields() { return kPluFields; }
const std::vector<RecordField>& GivFields() { return kGivFields; }

void StoreField(std::uint8_t* record, const RecordField& field, std::string_view text) {
  std::uint8_t* at = record + field.offset;
  const int width = static_cast<int>(field.width);
  switch (field.encoding) {
    case E::Description:
      PutText(at, field.width, DescriptionText(text, width));
      break;
    case E::Fixed:
      PutText(at, field.width, FixedText(text, width));
      break;
    case E::Padded:
      PutText(at, field.width, text);
      break;
    case E::Prefix: {
      const std::size_t n = std::min(field.width, text.size());
      std::memcpy(at, text.data(), n);
      if (n < field.width) at[n] = 0;
      break;
    }
    case E::Short:
      PutU16(at, ScaledShort(text));
      break;
    case E::Int:
      PutI32(at, ScaledInt(text));
      break;
    case E::IntLow16:
      PutU16(at, static_cast<std::uint16_t>(static_cast<std::uint32_t>(ScaledInt(text)) & 0xFFFF));
      break;
    case E::BitmapShort:
      if (ScaledInt(text) < 250) PutU16(at, ScaledShort(text));
      break;
  }
}

std::string PluKey(std::string_view code) {
  std::string key = "18";
  key += code;
  if (key.size() < 7) key.resize(7, ' ');
  key.resize(kHostKeySize, ' ');
  return key;
}

std::array<std::uint8_t, kReadRequestSize> ReadRequest(std::string_view key) {
  std::array<std::uint8_t, kReadRequestSize> request{};
  PutU16(request.data() + kReadSelectorOffset, kReadSelector);
  PutText(request.data() + kReadKeyOffset, kHostKeySize, key);
  return request;
}

HostRecordBuffer BlankPluRecord(std::string_view key) {
  HostRecordBuffer record{};
  std::memset(record.data(), ' ', kPluTextEnd);
  PutText(record.data(), kHostKeySize, key);
  return record;
}

void MergePluRow(std::uint8_t* record, const std::array<std::string_view, kPluColumnCount>& columns) {
  for (const RecordField& field : kPluFields) {
    StoreField(record, field, columns[static_cast<std::size_t>(field.column)]);
  }
}

HostRecordBuffer BuildGivRecord(std::string_view line) {
  HostRecordBuffer record{};
  std::memset(record.data(), ' ', kGivTextEnd);
  std::memcpy(record.data(), kGivTypeText.data(), kGivTypeText.size());
  record[kGivAdvCpnOffset] = ' ';
  record[kGivAdvCpnOffset + 1] = ' ';

  std::string fields(line);
  fields += kGivFieldCommas;
  for (const RecordField& field : kGivFields) {
    const std::string text = CsvField(fields, field.column);
    if (!text.empty()) StoreField(record.data(), field, text);
  }
  return record;
}

std::string DescribeHostRecord(const std::uint8_t* record, std::size_t size) {
  std::string out;
  const std::size_t keyBytes = std::min(size, kHostKeySize);
  const std::string type = Printable(record, std::min<std::size_t>(size, 2));
  out += "type " + type + "  key \"" + Printable(record, keyBytes) + "\"  (" + std::to_string(size) +
         " bytes)\n";
  if (size >= kHostRecordSize && type == "18") {
    DescribeFields(out, record, kPluFields);
  } else if (size >= kHostRecordSize && type == "12") {
    DescribeFields(out, record, kGivFields);
  } else {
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
