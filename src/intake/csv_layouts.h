// The column layouts of the three comma-separated maintenance files. A data
// line's field i is column i; the detail list shows column i under the
// caption of the table below, and the PLU merge, the GIV merge, the scale
// host-change file and StockPost.exe read a record's values by these column
// numbers. Captions are exact, blanks included: a caption's width sets its
// column's initial width.
//
// Every layout: lines under 20 characters are no data lines. Column 0 is the
// record's key, shown as KeyText at the layout's key width when its field
// ends at a comma; column 2 is shown as DescriptionText at width 24.
//
// PLU layout (FDN files): 33 columns; a line fills columns 0 to 31, key width
// 5. Column 32 ("Delete") is never filled from a line.
//
//   col caption              col caption       col caption
//    0  "PLU #"              11  "Price 4"     22  "FrMod4"
//    1  "ShortDescr"         12  "Price Lmt"   23  "Dsc1"
//    2  "Long Description "  13  "ModsCn"      24  "Dsc2"
//    3  "Price 1"            14  "Hold"        25  "Dsc3"
//    4  "Price 2"            15  "Bitmap"      26  "Dsc4"
//    5  "Tax"                16  "Type"        27  "Dsc5"
//    6  "Class"              17  "Restrict"    28  "Dsc6"
//    7  "Call"               18  "Enforce"     29  "Dsc7"
//    8  "Dept"               19  "FrMod1"      30  "ModToMod"
//    9  "Catg"               20  "FrMod2"      31  "Reference"
//   10  "Price 3"            21  "FrMod3"      32  "Delete"
//
// GIV layout (GIV and PLM files): 39 columns, all filled from a line, key
// width 5.
//
//   col caption                       col caption         col caption
//    0  "SKU "                        13  "Vendor"        26  "AltIndex  "
//    1  "ShortDescr  "                14  "UCost"         27  "DiscFlag"
//    2  "Long Description        "    15  "Price 2"       28  "LinkCode"
//    3  "Price 1 "                    16  "Qty 2"         29  "SplitPrice"
//    4  "Tax"                         17  "Price 3"       30  "MixMatch"
//    5  "PLU X-Ref"                   18  "Qty 3"         31  "Coupon"
//    6  "Class"                       19  "Price 4"       32  "Deposit"
//    7  "Call"                        20  "Qty 4"         33  "Link Only"
//    8  "Dept"                        21  "QOH  "         34  "AdvFlag"
//    9  "Catg"                        22  "QOO  "         35  "Advantage"
//   10  "PackDsc"                     23  "MOQ  "         36  "Scale"
//   11  "Units-Pack"                  24  "ROQ  "         37  "AdvCpn"
//   12  "Units-Unit"                  25  "ROP  "         38  "UnitDsc"
//
// Inventory layout (FDS files): 15 columns; a line fills columns 0 to 13,
// key width 20. Column 14 (" QOO    ") is never filled from a line.
//
//   col caption        col caption        col caption
//    0  "Item #   "     5  "MenuUnits"    10  "DayCode"
//    1  "Description "  6  "Purc->Inv"    11  " ROP    "
//    2  "Location"      7  "Inv->Menu"    12  " ROQ    "
//    3  "PurcUnits"     8  "$-MenuUnit"   13  " MOQ    "
//    4  "InvUnits"      9  "VendorName"   14  " QOO    "
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vexilo {

// Lines shorter than this are skipped by every reader of these files.
inline constexpr std::size_t kShortestDataLine = 20;
// The column every layout keeps its record key in.
inline constexpr int kKeyColumn = 0;
// The column every layout shows through DescriptionText, and its width.
inline constexpr int kDescriptionColumn = 2;
inline constexpr int kDescriptionWidth = 24;

struct CsvColumn {
  int index;
  const char* caption;
};

struct CsvLayout {
  std::span<const CsvColumn> columns;  // every column of the detail list, in order
  int cellsPerLine;                    // columns 0 to cellsPerLine - 1 come from a line
  int keyWidth;                        // KeyText width of the key column
};

namespace plu_columns {
inline constexpr int kPluNumber = 0;
inline constexpr int kShortDescr = 1;
inline constexpr int kLongDescription = 2;
inline constexpr int kPrice1 = 3;
inline constexpr int kPrice2 = 4;
inline constexpr int kTax = 5;
inline constexpr int kClass = 6;
inline constexpr int kCall = 7;
inline constexpr int kDept = 8;
inline constexpr int kCatg = 9;
inline constexpr int kPrice3 = 10;
inline constexpr int kPrice4 = 11;
inline constexpr int kPriceLmt = 12;
inline constexpr int kModsCn = 13;
inline constexpr int kHold = 14;
inline constexpr int kBitmap = 15;
inline constexpr int kType = 16;
inline constexpr int kRestrict = 17;
inline constexpr int kEnforce = 18;
inline constexpr int kFrMod1 = 19;
inline constexpr int kFrMod2 = 20;
inline constexpr int kFrMod3 = 21;
inline constexpr int kFrMod4 = 22;
inline constexpr int kDsc1 = 23;
inline constexpr int kDsc2 = 24;
inline constexpr int kDsc3 = 25;
inline constexpr int kDsc4 = 26;
inline constexpr int kDsc5 = 27;
inline constexpr int kDsc6 = 28;
inline constexpr int kDsc7 = 29;
inline constexpr int kModToMod = 30;
inline constexpr int kReference = 31;
inline constexpr int kDelete = 32;
}  // namespace plu_columns

namespace giv_columns {
inline constexpr int kSku = 0;
inline constexpr int kShortDescr = 1;
inline constexpr int kLongDescription = 2;
inline constexpr int kPrice1 = 3;
inline constexpr int kTax = 4;
inline constexpr int kPluXRef = 5;
inline constexpr int kClass = 6;
inline constexpr int kCall = 7;
inline constexpr int kDept = 8;
inline constexpr int kCatg = 9;
inline constexpr int kPackDsc = 10;
inline constexpr int kUnitsPack = 11;
inline constexpr int kUnitsUnit = 12;
inline constexpr int kVendor = 13;
inline constexpr int kUCost = 14;
inline constexpr int kPrice2 = 15;
inline constexpr int kQty2 = 16;
inline constexpr int kPrice3 = 17;
inline constexpr int kQty3 = 18;
inline constexpr int kPrice4 = 19;
inline constexpr int kQty4 = 20;
inline constexpr int kQoh = 21;
inline constexpr int kQoo = 22;
inline constexpr int kMoq = 23;
inline constexpr int kRoq = 24;
inline constexpr int kRop = 25;
inline constexpr int kAltIndex = 26;
inline constexpr int kDiscFlag = 27;
inline constexpr int kLinkCode = 28;
inline constexpr int kSplitPrice = 29;
inline constexpr int kMixMatch = 30;
inline constexpr int kCoupon = 31;
inline constexpr int kDeposit = 32;
inline constexpr int kLinkOnly = 33;
inline constexpr int kAdvFlag = 34;
inline constexpr int kAdvantage = 35;
inline constexpr int kScale = 36;
inline constexpr int kAdvCpn = 37;
inline constexpr int kUnitDsc = 38;
}  // namespace giv_columns

namespace inventory_columns {
inline constexpr int kItemNumber = 0;
inline constexpr int kDescription = 1;
inline constexpr int kLocation = 2;
inline constexpr int kPurcUnits = 3;
inline constexpr int kInvUnits = 4;
inline constexpr int kMenuUnits = 5;
inline constexpr int kPurcToInv = 6;
inline constexpr int kInvToMenu = 7;
inline constexpr int kPricePerMenuUnit = 8;
inline constexpr int kVendorName = 9;
inline constexpr int kDayCode = 10;
inline constexpr int kRop = 11;
inline constexpr int kRoq = 12;
inline constexpr int kMoq = 13;
inline constexpr int kQoo = 14;
}  // namespace inventory_columns

inline constexpr CsvColumn kPluColumns[] = {
    {plu_columns::kPluNumber, "PLU #"},
    {plu_columns::kShortDescr, "ShortDescr"},
    {plu_columns::kLongDescription, "Long Description "},
    {plu_columns::kPrice1, "Price 1"},
    {plu_columns::kPrice2, "Price 2"},
    {plu_columns::kTax, "Tax"},
    {plu_columns::kClass, "Class"},
    {plu_columns::kCall, "Call"},
    {plu_columns::kDept, "Dept"},
    {plu_columns::kCatg, "Catg"},
    {plu_columns::kPrice3, "Price 3"},
    {plu_columns::kPrice4, "Price 4"},
    {plu_columns::kPriceLmt, "Price Lmt"},
    {plu_columns::kModsCn, "ModsCn"},
    {plu_columns::kHold, "Hold"},
    {plu_columns::kBitmap, "Bitmap"},
    {plu_columns::kType, "Type"},
    {plu_columns::kRestrict, "Restrict"},
    {plu_columns::kEnforce, "Enforce"},
    {plu_columns::kFrMod1, "FrMod1"},
    {plu_columns::kFrMod2, "FrMod2"},
    {plu_columns::kFrMod3, "FrMod3"},
    {plu_columns::kFrMod4, "FrMod4"},
    {plu_columns::kDsc1, "Dsc1"},
    {plu_columns::kDsc2, "Dsc2"},
    {plu_columns::kDsc3, "Dsc3"},
    {plu_columns::kDsc4, "Dsc4"},
    {plu_columns::kDsc5, "Dsc5"},
    {plu_columns::kDsc6, "Dsc6"},
    {plu_columns::kDsc7, "Dsc7"},
    {plu_columns::kModToMod, "ModToMod"},
    {plu_columns::kReference, "Reference"},
    {plu_columns::kDelete, "Delete"},
};

inline constexpr CsvColumn kGivColumns[] = {
    {giv_columns::kSku, "SKU "},
    {giv_columns::kShortDescr, "ShortDescr  "},
    {giv_columns::kLongDescription, "Long Description        "},
    {giv_columns::kPrice1, "Price 1 "},
    {giv_columns::kTax, "Tax"},
    {giv_columns::kPluXRef, "PLU X-Ref"},
    {giv_columns::kClass, "Class"},
    {giv_columns::kCall, "Call"},
    {giv_columns::kDept, "Dept"},
    {giv_columns::kCatg, "Catg"},
    {giv_columns::kPackDsc, "PackDsc"},
    {giv_columns::kUnitsPack, "Units-Pack"},
    {giv_columns::kUnitsUnit, "Units-Unit"},
    {giv_columns::kVendor, "Vendor"},
    {giv_columns::kUCost, "UCost"},
    {giv_columns::kPrice2, "Price 2"},
    {giv_columns::kQty2, "Qty 2"},
    {giv_columns::kPrice3, "Price 3"},
    {giv_columns::kQty3, "Qty 3"},
    {giv_columns::kPrice4, "Price 4"},
    {giv_columns::kQty4, "Qty 4"},
    {giv_columns::kQoh, "QOH  "},
    {giv_columns::kQoo, "QOO  "},
    {giv_columns::kMoq, "MOQ  "},
    {giv_columns::kRoq, "ROQ  "},
    {giv_columns::kRop, "ROP  "},
    {giv_columns::kAltIndex, "AltIndex  "},
    {giv_columns::kDiscFlag, "DiscFlag"},
    {giv_columns::kLinkCode, "LinkCode"},
    {giv_columns::kSplitPrice, "SplitPrice"},
    {giv_columns::kMixMatch, "MixMatch"},
    {giv_columns::kCoupon, "Coupon"},
    {giv_columns::kDeposit, "Deposit"},
    {giv_columns::kLinkOnly, "Link Only"},
    {giv_columns::kAdvFlag, "AdvFlag"},
    {giv_columns::kAdvantage, "Advantage"},
    {giv_columns::kScale, "Scale"},
    {giv_columns::kAdvCpn, "AdvCpn"},
    {giv_columns::kUnitDsc, "UnitDsc"},
};

inline constexpr CsvColumn kInventoryColumns[] = {
    {inventory_columns::kItemNumber, "Item #   "},
    {inventory_columns::kDescription, "Description "},
    {inventory_columns::kLocation, "Location"},
    {inventory_columns::kPurcUnits, "PurcUnits"},
    {inventory_columns::kInvUnits, "InvUnits"},
    {inventory_columns::kMenuUnits, "MenuUnits"},
    {inventory_columns::kPurcToInv, "Purc->Inv"},
    {inventory_columns::kInvToMenu, "Inv->Menu"},
    {inventory_columns::kPricePerMenuUnit, "$-MenuUnit"},
    {inventory_columns::kVendorName, "VendorName"},
    {inventory_columns::kDayCode, "DayCode"},
    {inventory_columns::kRop, " ROP    "},
    {inventory_columns::kRoq, " ROQ    "},
    {inventory_columns::kMoq, " MOQ    "},
    {inventory_columns::kQoo, " QOO    "},
};

inline constexpr CsvLayout kPluLayout{kPluColumns, 32, 5};
inline constexpr CsvLayout kGivLayout{kGivColumns, 39, 5};
inline constexpr CsvLayout kInventoryLayout{kInventoryColumns, 14, 20};

inline constexpr int kPluColumnCount = static_cast<int>(std::size(kPluColumns));  // 33

// A caption without its blanks, as a record's field is named after its column.
constexpr std::string_view CaptionName(const CsvLayout& layout, int column) {
  std::string_view caption = layout.columns[static_cast<std::size_t>(column)].caption;
  while (!caption.empty() && caption.front() == ' ') caption.remove_prefix(1);
  while (!caption.empty() && caption.back() == ' ') caption.remove_suffix(1);
  return caption;
}

namespace csv_layout_checks {
// Each table lists its columns in order, so a column constant is also the
// row of its caption.
consteval bool InOrder(std::span<const CsvColumn> columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].index != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(InOrder(kPluColumns) && std::size(kPluColumns) == 33);
static_assert(InOrder(kGivColumns) && std::size(kGivColumns) == 39);
static_assert(InOrder(kInventoryColumns) && std::size(kInventoryColumns) == 15);
}  // namespace csv_layout_checks

}  // namespace vexilo
