// Host record layouts. Integers are little-endian; fields follow each other
// without gaps, so 32-bit fields lie at offsets that are not multiples of 4.
// Each field takes its text from the source column of the same name (the PLU
// and GIV layouts of intake/csv_layouts.h).
//
// HostPluRecord ("18"), as the PLU merge writes it; bytes not listed are
// kept as the host sent them:
//
//   offset width  field (PLU column)           encoding
//        0   22   key                          kept
//       22   24   Long Description             DescriptionText
//       46   12   ShortDescr                   FixedText
//       70    2   Catg                         ScaledShort
//       72    2   Dept                         ScaledShort
//       74    2   Class                        ScaledShort
//       78    2   Reference                    ScaledShort
//       82    2   Tax                          ScaledShort
//       84    2   Call                         ScaledShort
//    86-98    2   Dsc1..Dsc7                   ScaledShort
//      100    2   ModToMod                     ScaledShort
//      102    2   ModsCn                       ScaledShort
//      108    2   Hold                         ScaledShort
//      110    2   Bitmap                       ScaledShort when ScaledInt < 250
//      112    2   Enforce                      ScaledShort
//      114    2   Type                         ScaledShort
//      116    2   Restrict                     ScaledShort
//      122    4   Price 1                      ScaledInt
//      126    4   Price 2                      ScaledInt
//      130    4   Price 3                      ScaledInt
//      134    4   Price 4                      ScaledInt
//  138-150    4   FrMod1..FrMod4               ScaledInt
//      154    4   Price Lmt                    ScaledInt
//      158    4   Bitmap                       ScaledInt
//
// HostGivRecord ("12"), built whole from one line on its background; an
// empty field leaves its bytes at the background:
//
//   offset width  field (GIV column)           encoding
//        2   12   SKU                          padded with spaces
//       22   24   Long Description             padded with spaces
//       46    6   Vendor                       prefix
//       58    5   PLU X-Ref                    prefix
//       70    6   UnitDsc                      prefix
//       76    6   PackDsc                      prefix
//       82   12   Advantage                    prefix
//       94   12   ShortDescr                   padded with spaces
//      106   12   AltIndex                     prefix
//      118    4   Price 1                      ScaledInt
//      122    4   UCost                        ScaledInt
//      134    4   QOH, 138 QOO, 142 MOQ, 146 ROQ, 150 ROP             ScaledInt
//      194    2   AdvCpn                       ScaledShort (background spaces)
//      196    2   DiscFlag                     ScaledShort
//      200    2   Tax                          ScaledInt, low 16 bits
//  202-212    2   Call, Class, LinkCode, Dept, Catg, Scale            ScaledShort
//      214    4   Price 2, 218 Price 3, 222 Price 4                   ScaledInt
//  226-240    2   Qty 2, Qty 3, Qty 4, AdvFlag, SplitPrice, MixMatch,
//                 Coupon, Deposit                                     ScaledShort
//      250    2   Link Only, 252 Units-Unit, 254 Units-Pack           ScaledShort
#include "hostlink/host_records.h"

#include <algorithm>
#include <cstring>

#include "intake/fields.h"
#include "intake/text_lines.h"
#include "platform/byte_order.h"

namespace vexilo {

namespace {

using E = FieldEncoding;

namespace plu = plu_columns;
namespace giv = giv_columns;

const std::vector<RecordField> kPluFields = {
    {plu::kLongDescription, 22, 24, E::Description},
    {plu::kShortDescr, 46, 12, E::Fixed},
    {plu::kCatg, 70, 2, E::Short},
    {plu::kDept, 72, 2, E::Short},
    {plu::kClass, 74, 2, E::Short},
    {plu::kReference, 78, 2, E::Short},
    {plu::kTax, 82, 2, E::Short},
    {plu::kCall, 84, 2, E::Short},
    {plu::kDsc1, 86, 2, E::Short},
    {plu::kDsc2, 88, 2, E::Short},
    {plu::kDsc3, 90, 2, E::Short},
    {plu::kDsc4, 92, 2, E::Short},
    {plu::kDsc5, 94, 2, E::Short},
    {plu::kDsc6, 96, 2, E::Short},
    {plu::kDsc7, 98, 2, E::Short},
    {plu::kModToMod, 100, 2, E::Short},
    {plu::kModsCn, 102, 2, E::Short},
    {plu::kHold, 108, 2, E::Short},
    {plu::kBitmap, 110, 2, E::BitmapShort},
    {plu::kEnforce, 112, 2, E::Short},
    {plu::kType, 114, 2, E::Short},
    {plu::kRestrict, 116, 2, E::Short},
    {plu::kPrice1, 122, 4, E::Int},
    {plu::kPrice2, 126, 4, E::Int},
    {plu::kPrice3, 130, 4, E::Int},
    {plu::kPrice4, 134, 4, E::Int},
    {plu::kFrMod1, 138, 4, E::Int},
    {plu::kFrMod2, 142, 4, E::Int},
    {plu::kFrMod3, 146, 4, E::Int},
    {plu::kFrMod4, 150, 4, E::Int},
    {plu::kPriceLmt, 154, 4, E::Int},
    {plu::kBitmap, 158, 4, E::Int},
};

const std::vector<RecordField> kGivFields = {
    {giv::kSku, 2, 12, E::Padded},        {giv::kLongDescription, 22, 24, E::Padded},
    {giv::kVendor, 46, 6, E::Prefix},     {giv::kPluXRef, 58, 5, E::Prefix},
    {giv::kUnitDsc, 70, 6, E::Prefix},    {giv::kPackDsc, 76, 6, E::Prefix},
    {giv::kAdvantage, 82, 12, E::Prefix}, {giv::kShortDescr, 94, 12, E::Padded},
    {giv::kAltIndex, 106, 12, E::Prefix}, {giv::kPrice1, 118, 4, E::Int},
    {giv::kUCost, 122, 4, E::Int},        {giv::kQoh, 134, 4, E::Int},
    {giv::kQoo, 138, 4, E::Int},          {giv::kMoq, 142, 4, E::Int},
    {giv::kRoq, 146, 4, E::Int},          {giv::kRop, 150, 4, E::Int},
    {giv::kAdvCpn, 194, 2, E::Short},     {giv::kDiscFlag, 196, 2, E::Short},
    {giv::kTax, 200, 2, E::IntLow16},     {giv::kCall, 202, 2, E::Short},
    {giv::kClass, 204, 2, E::Short},      {giv::kLinkCode, 206, 2, E::Short},
    {giv::kDept, 208, 2, E::Short},       {giv::kCatg, 210, 2, E::Short},
    {giv::kScale, 212, 2, E::Short},      {giv::kPrice2, 214, 4, E::Int},
    {giv::kPrice3, 218, 4, E::Int},       {giv::kPrice4, 222, 4, E::Int},
    {giv::kQty2, 226, 2, E::Short},       {giv::kQty3, 228, 2, E::Short},
    {giv::kQty4, 230, 2, E::Short},       {giv::kAdvFlag, 232, 2, E::Short},
    {giv::kSplitPrice, 234, 2, E::Short}, {giv::kMixMatch, 236, 2, E::Short},
    {giv::kCoupon, 238, 2, E::Short},     {giv::kDeposit, 240, 2, E::Short},
    {giv::kLinkOnly, 250, 2, E::Short},   {giv::kUnitsUnit, 252, 2, E::Short},
    {giv::kUnitsPack, 254, 2, E::Short},
};

// The text of a record's GIV background for bytes 0 to 21.
constexpr std::string_view kGivTypeText = "1200";

// A GIV line is read as if these commas followed it, so that each of its 39
// fields is closed by a comma; the fields a record can take its text from
// are as many.
constexpr std::string_view kGivFieldCommas = ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,";
constexpr std::size_t kGivFieldSlots = kGivFieldCommas.size();

// Shorter lines of a GIV file are not data lines.
constexpr std::size_t kMinGivLineLength = 30;

void PutText(std::uint8_t* to, std::size_t width, std::string_view text) {
  const std::size_t n = std::min(width, text.size());
  std::memcpy(to, text.data(), n);
  std::memset(to + n, ' ', width - n);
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

void MergePluRow(std::uint8_t* record,
                 const std::array<std::string_view, kPluColumnCount>& columns) {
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

  // Field n is the text before the (n+1)-th comma of the line followed by
  // kGivFieldCommas: every piece of the line, the one after its last comma
  // included, and empty fields after it. The line is cut into its fields
  // once, not searched again for each.
  std::array<std::string_view, kGivFieldSlots> pieces{};
  std::string_view rest = line;
  for (std::string_view& piece : pieces) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      piece = rest;
      break;
    }
    piece = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
  }
  for (const RecordField& field : kGivFields) {
    const auto column = static_cast<std::size_t>(field.column);
    const std::string_view text = column < pieces.size() ? pieces[column] : std::string_view();
    if (!text.empty()) StoreField(record.data(), field, text);
  }
  return record;
}

int ForEachGivRecord(std::string_view content,
                     const std::function<void(HostRecordBuffer&)>& record) {
  int records = 0;
  bool headerSeen = false;
  TextLines reader(content);
  std::string_view line;
  while (reader.Next(line)) {
    // Empty lines are passed over wherever they stand, so the first line
    // that is not empty is the header; short lines carry no record.
    if (line.empty()) continue;
    if (!headerSeen) {
      headerSeen = true;
      continue;
    }
    if (line.size() < kMinGivLineLength) continue;
    ++records;
    HostRecordBuffer built = BuildGivRecord(line);
    record(built);
  }
  return records;
}

bool IsPluCode(std::string_view code) {
  if (code.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(code[0]);
  return first > '0' && first <= '9';
}

bool IsSentPresetType(const std::uint8_t* record) {
  return (record[0] == '1' && record[1] == '4') || (record[0] == '2' && record[1] == '3');
}

}  // namespace vexilo
