/*
 * Generates the files a soak test delivers to a store. Plain builds a delivery of one of six
 * types, advancing per-type serials and the PLU, SKU, inventory and odd-name counters, so
 * successive files differ. Batch picks types by weight and sometimes poisons a delivery, gives it
 * a name a Windows path cannot carry, repeats earlier content or shifts its modification time,
 * then seals it with size and SHA-256 digest. Deliveries still marked "plain" are kept per type,
 * at most ten each, as the pool Repeat copies from. MeasuredBatch makes only plain deliveries, in
 * fixed shares of the same weights.
 */
#include "arrivals.h"

#include <array>
#include <cstdio>

#include "platform/digest.h"

namespace vexilo::soak {

namespace {

// Of every fifty files a store gets in a day.
constexpr std::array<int, kFileTypeCount> kWeights = {10, 5, 2, 10, 13, 10};
// The sum of kWeights, so every draw below it falls in exactly one type's band.
constexpr int kWeightTotal = 50;

// Executables come under a few names, each sent again now and then.
constexpr std::array<const char*, 4> kProgramNames = {"POSMAIN.EXE", "KDSVIEW.EXE", "PRICER.EXE",
                                                      "LABELS.EXE"};

// Rows in each FDN, GIV and FDS file; a rejected FDS line takes row number kRowsPerFile + 1.
constexpr int kRowsPerFile = 3;
// Size of each PRS and EXP record; the short-record poison cuts content to 100 bytes, below it.
constexpr std::size_t kRecordSize = 256;

// Zero-pads to at least `width` digits without cutting longer values: Digits(42, 6) is "000042",
// Digits(1234, 3) is "1234".
std::string Digits(std::int64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
  return text;
}

std::string Stem(FileType type) {
  switch (type) {
    case FileType::Fdn:
      return "FDN_Maintenance.";
    case FileType::Prs:
      return "PRS_BIN.";
    case FileType::Exe:
      return "";
    case FileType::Giv:
      return "GIV_Maintenance.";
    case FileType::Fds:
      return "FDS_Maintenance.";
    case FileType::Exp:
      return "EXP_BIN.";
  }
  return "";
}

constexpr const char* kFdnHeader = "PLU #,ShortDescr,Long Description,Price 1,Price 2\r\n";
constexpr const char* kGivHeader = "SKU,ShortDescr,Long Description,Price 1,Tax,PLU X-Ref\r\n";
constexpr const char* kFdsHeader =
    "Item #,Description,Location,PurcUnits,InvUnits,MenuUnits,P2I,I2M,Price,Vendor,Day,ROP,ROQ,"
    "MOQ\r\n";

// A 256-byte record: `head` (type and key, blank-padded to 22 bytes), then
// a filling that differs from file to file.
std::string Record(const std::string& head, std::int64_t serial) {
  // Pads or cuts the head to 22 bytes; bytes 22 to 255 then cycle through the letters from the
  // serial, so serial 0 puts 'w' at byte 22.
  std::string record = head;
  record.resize(22, ' ');
  for (std::size_t i = record.size(); i < kRecordSize; ++i)
    record += static_cast<char>('a' + (static_cast<std::size_t>(serial) + i) % 26);
  return record;
}

}  // namespace

// Indexed by the FileType value, as kWeights and serial_ are.
const char* TypeName(FileType type) {
  static constexpr std::array<const char*, kFileTypeCount> kNames = {"FDN", "PRS", "EXE",
                                                                     "GIV", "FDS", "EXP"};
  return kNames[static_cast<std::size_t>(type)];
}

// n = 3 gives "ITEM00003" and 13 blanks, a full 22-byte key.
std::string Arrivals::InventoryKey(int n) {
  std::string key = "ITEM" + Digits(n, 5);
  key.resize(22, ' ');
  return key;
}

Arrivals::Arrivals(int inventoryItems) : inventoryItems_(inventoryItems) {}

Delivery Arrivals::Plain(int day, FileType type,
                         const std::function<bool(const std::string&)>& waiting) {
  Delivery d;
  d.id = nextId_++;
  d.day = day;
  d.type = type;
  // serial_ counts per type, so each type's names run 001, 002 and on independently; the tag is
  // the same serial in six digits.
  const std::int64_t serial = ++serial_[static_cast<std::size_t>(type)];
  const std::string tag = Digits(serial, 6);
  d.name = Stem(type) + Digits(serial, 3);
  switch (type) {
    case FileType::Fdn:
      d.content = kFdnHeader;
      for (int r = 1; r <= kRowsPerFile; ++r) {
        // Five digits without a leading zero: every code a PLU of its own.
        const std::int64_t plu = 10000 + nextPlu_++ % 90000;
        char row[96];
        // The cents follow the serial: serial 7 gives a price of 1.07.
        std::snprintf(row, sizeof row, "%lld,IT%s,Item %s row %d,1.%02lld,2.49,\r\n",
                      static_cast<long long>(plu), tag.c_str(), tag.c_str(), r,
                      static_cast<long long>(serial % 100));
        d.content += row;
      }
      break;
    case FileType::Prs:
      d.content = Record("14P" + tag + "-1", serial) + Record("23P" + tag + "-2", serial);
      break;
    case FileType::Exe: {
      // Starts at the serial's program name and steps on while the current one is waiting; when
      // all are, the name stays taken and Batch swaps the delivery for a stock file.
      d.name = kProgramNames[static_cast<std::size_t>(serial) % kProgramNames.size()];
      for (std::size_t i = 0; i < kProgramNames.size() && waiting(d.name); ++i)
        d.name = kProgramNames[(static_cast<std::size_t>(serial) + i) % kProgramNames.size()];
      d.content = "#!/bin/sh\n# " + d.name + " build " + tag + "\necho " + tag + "\n";
      break;
    }
    case FileType::Giv:
      d.content = kGivHeader;
      for (int r = 1; r <= kRowsPerFile; ++r) {
        // SKUs from 4000000 to 8999999, always seven digits.
        const std::int64_t sku = 4000000 + nextSku_++ % 5000000;
        char row[96];
        std::snprintf(row, sizeof row, "%lld,G%s,GIV item %s,1.99,0,%d,0,0,12,0,0,0,0,FARM,\r\n",
                      static_cast<long long>(sku), tag.c_str(), tag.c_str(), 100 + r);
        d.content += row;
      }
      break;
    case FileType::Fds:
      d.content = kFdsHeader;
      for (int r = 1; r <= kRowsPerFile; ++r) {
        char item[32];
        std::snprintf(item, sizeof item, "S%s-%d", tag.c_str(), r);
        // Each posted item is listed with true; the rejected line in Poison is listed with false.
        d.items.push_back({item, true});
        char row[96];
        std::snprintf(row, sizeof row,
                      "%s,Flour %s,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\r\n", item,
                      tag.c_str());
        d.content += row;
      }
      break;
    case FileType::Exp:
      for (int r = 0; r < 2; ++r) {
        // Cycles through the inventory keys modulo inventoryItems_, so later EXP files reuse keys
        // of earlier ones.
        const int item = static_cast<int>(nextInventoryItem_++ % inventoryItems_);
        d.content += Record(InventoryKey(item), serial);
      }
      break;
  }
  return d;
}

void Arrivals::Poison(Delivery& d, Dice& dice) {
  // What each type can be sent as that holds nothing to apply.
  std::vector<std::string> ways = {"empty"};
  switch (d.type) {
    case FileType::Fdn:
    case FileType::Giv:
      ways.insert(ways.end(), {"header-only", "no-record"});
      break;
    case FileType::Fds:
      ways.insert(ways.end(), {"header-only", "rejected-line"});
      break;
    case FileType::Prs:
    case FileType::Exp:
      ways.emplace_back("short-record");
      break;
    case FileType::Exe:
      break;
  }
  // An Exe has only "empty", so it is always sent empty when poisoned.
  d.what = ways[static_cast<std::size_t>(dice.Below(static_cast<int>(ways.size())))];
  if (d.what == "empty") {
    d.content.clear();
    d.items.clear();
  } else if (d.what == "header-only") {
    d.content = d.type == FileType::Fds   ? kFdsHeader
                : d.type == FileType::Fdn ? kFdnHeader
                                          : kGivHeader;
    d.items.clear();
  } else if (d.what == "no-record") {
    // sizeof - 1 drops the literal's closing NUL; the NUL bytes inside stay, since assign is given
    // the length.
    static constexpr char kNoRecord[] = "\x01\x02\xff\xfe\0\0 nothing here\r\n\x7f\x7f\r\n";
    d.content.assign(kNoRecord, sizeof kNoRecord - 1);
  } else if (d.what == "short-record") {
    d.content = d.content.substr(0, 100);
  } else if (d.what == "rejected-line") {
    // The stock tool posts the good lines and rejects this one: the file is
    // used up (posted in part) and must never be sent again.
    const std::string item = "S" + Digits(serial_[static_cast<std::size_t>(FileType::Fds)], 6) +
                             "-" + std::to_string(kRowsPerFile + 1);
    // serial_ for FDS was just advanced by Plain, so the rejected item continues this file's rows:
    // serial 7 gives "S000007-4".
    d.items.push_back({item, false});
    d.content += item + ",Salt,Dry store,BAG,LB,OZ,many,16,0.02,Mill,1,10,20,5\r\n";
  }
}

void Arrivals::OddName(Delivery& d, Dice& dice,
                       const std::function<bool(const std::string&)>& waiting) {
  // A counter of 1 gives "900001"; the token wraps after 100000.
  d.token = "9" + Digits(++nextOdd_ % 100000, 5);
  // A trailing blank, a colon, a backslash, a line feed: names a Windows
  // path cannot carry; ".EXE" is too short to be a file of its kind.
  static constexpr std::array<const char*, 4> kTails = {" ", ":1", "\\1", "\n1"};
  if (d.type == FileType::Exe) {
    // With ".EXE" already waiting the delivery is left as Plain made it, not marked odd.
    if (waiting(".EXE")) return;
    d.name = ".EXE";
    d.token = ".EXE";
  } else {
    d.name = Stem(d.type) + d.token + kTails[static_cast<std::size_t>(dice.Below(4))];
  }
  d.oddName = true;
  d.what = "odd-name";
}

bool Arrivals::Repeat(Delivery& d, Dice& dice) {
  const auto found = recent_.find(d.type);
  // With nothing kept for this type the delivery stays plain and false is returned.
  if (found == recent_.end() || found->second.empty()) return false;
  const Delivery& earlier =
      found->second[static_cast<std::size_t>(dice.Below(static_cast<int>(found->second.size())))];
  // Only content and items are copied; the name stays the new one, so the same bytes arrive under
  // a fresh name.
  d.content = earlier.content;
  d.items = earlier.items;
  d.what = "repeat";
  return true;
}

void Arrivals::Keep(const Delivery& d) {
  // The ten most recent plain deliveries per type are kept, oldest dropped first.
  if (d.what != "plain") return;
  std::deque<Delivery>& kept = recent_[d.type];
  kept.push_back(d);
  if (kept.size() > 10) kept.pop_front();
}

namespace {

void Seal(Delivery& d) {
  // Has to follow every change to content, since size and digest describe the final bytes.
  d.size = static_cast<std::int64_t>(d.content.size());
  d.digest = platform::Sha256Hex(d.content);
}

}  // namespace

std::vector<Delivery> Arrivals::Batch(int day, int count, Dice& dice,
                                      const std::function<bool(const std::string&)>& waiting) {
  std::vector<Delivery> batch;
  // A name counts as taken when waiting or already given to a delivery in this batch.
  const auto taken = [&](const std::string& name) {
    if (waiting(name)) return true;
    for (const Delivery& d : batch) {
      if (d.name == name) return true;
    }
    return false;
  };
  for (int i = 0; i < count; ++i) {
    // A draw of 17 passes FDN (0–9), PRS (10–14) and EXE (15–16) and lands in GIV (17–26).
    int draw = dice.Below(kWeightTotal);
    std::size_t type = 0;
    while (draw >= kWeights[type]) draw -= kWeights[type++];
    Delivery d = Plain(day, static_cast<FileType>(type), taken);
    // Every program name waiting: the slot goes to a stock file.
    if (d.type == FileType::Exe && taken(d.name)) d = Plain(day, FileType::Fds, taken);
    // Rolls 0–3 poison, 4 gives an odd name and 5–9 try a repeat; a failed repeat leaves the
    // delivery plain.
    const int roll = dice.Below(100);
    if (roll < 4) {
      Poison(d, dice);
    } else if (roll < 5) {
      OddName(d, dice, taken);
    } else if (roll < 10) {
      Repeat(d, dice);
    }
    if (dice.Chance(4)) {
      static constexpr std::array<std::int64_t, 4> kShifts = {-400 * 86400, -3 * 3600, 2 * 86400,
                                                              365 * 86400};
      // Seconds: 400 days back, 3 hours back, 2 days ahead, a year ahead.
      d.mtimeShift = kShifts[static_cast<std::size_t>(dice.Below(4))];
    }
    // Keep runs before Seal; Repeat copies only content and items, which are final by now.
    Keep(d);
    Seal(d);
    batch.push_back(std::move(d));
  }
  return batch;
}

std::vector<Delivery> Arrivals::MeasuredBatch(
    int day, int count, const std::function<bool(const std::string&)>& waiting) {
  // The types in fixed shares (largest remainders), taken in turn.
  std::array<int, kFileTypeCount> share{};
  std::array<int, kFileTypeCount> remainder{};
  int given = 0;
  // For count 7 the floors give FDN, GIV, FDS and EXP one each (remainders 20, 20, 41, 20) and PRS
  // none (35); the three left go to FDS, PRS, then FDN, which wins the tie at 20 by coming first.
  for (std::size_t t = 0; t < kFileTypeCount; ++t) {
    share[t] = count * kWeights[t] / kWeightTotal;
    remainder[t] = count * kWeights[t] % kWeightTotal;
    given += share[t];
  }
  while (given < count) {
    std::size_t best = 0;
    for (std::size_t t = 1; t < kFileTypeCount; ++t) {
      if (remainder[t] > remainder[best]) best = t;
    }
    ++share[best];
    // -1 keeps a type from taking a second extra file.
    remainder[best] = -1;
    ++given;
  }
  std::vector<Delivery> batch;
  const auto taken = [&](const std::string& name) {
    if (waiting(name)) return true;
    for (const Delivery& d : batch) {
      if (d.name == name) return true;
    }
    return false;
  };
  // Round robin until a pass finds every share used; for the shares above the order is FDN, PRS,
  // GIV, FDS, EXP, FDN, FDS.
  for (bool more = true; more;) {
    more = false;
    for (std::size_t t = 0; t < kFileTypeCount; ++t) {
      if (share[t] == 0) continue;
      --share[t];
      more = true;
      Delivery d = Plain(day, static_cast<FileType>(t), taken);
      if (d.type == FileType::Exe && taken(d.name)) d = Plain(day, FileType::Fds, taken);
      // No dice and no Keep: measured deliveries are never altered nor offered to Repeat.
      Seal(d);
      batch.push_back(std::move(d));
    }
  }
  return batch;
}

}  // namespace vexilo::soak
