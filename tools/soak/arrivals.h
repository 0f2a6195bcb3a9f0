// What head office sends a store in the soak: maintenance files of every
// kind, written as the end-to-end tests write them, with item numbers that
// name the file they came in (so that the stock tool's postings can be
// counted per file), now and then a poison file (empty, a header alone, no
// readable record, a line the stock tool rejects), a name no kind can take,
// a repeat of an earlier file's content, or a file whose time lies far in
// the past or the future.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "soak_random.h"

namespace vexilo::soak {

// The kinds of file head office sends. GIV files are taken by the GIV or the
// PLM switch, whichever the store runs that day.
enum class FileType { Fdn, Prs, Exe, Giv, Fds, Exp };
inline constexpr int kFileTypeCount = 6;

const char* TypeName(FileType type);

// One item line of an FDS file, and whether the stock tool takes it.
struct FdsItem {
  std::string item;
  bool valid = true;
};

struct Delivery {
  enum class State { Waiting, Left, Removed };

  int id = 0;
  int day = 0;
  FileType type = FileType::Fdn;
  std::string name;     // in Inbound
  std::string content;  // kept while the file may still be compared
  std::int64_t size = 0;
  std::string digest;           // SHA-256, as the store's journal records it
  std::string what = "plain";   // how it came: plain, empty, header-only, ...
  bool oddName = false;         // a name no run of its kind takes
  std::string token;            // odd names: a part of the name every report shows as it is
  std::int64_t mtimeShift = 0;  // seconds its time lies from the moment it came (late files)
  std::vector<FdsItem> items;   // FDS: its item lines
  State state = State::Waiting;
};

class Arrivals {
 public:
  // `inventoryItems`: how many items the INV-R database holds (EXP files
  // name them in turn).
  explicit Arrivals(int inventoryItems);

  // `count` files of the day, drawn with `dice`. `waiting` says whether a
  // name is still in Inbound (a name is never sent over a waiting file).
  std::vector<Delivery> Batch(int day, int count, Dice& dice,
                              const std::function<bool(const std::string&)>& waiting);
  // `count` plain files in fixed proportions and sizes: the same workload on
  // any day.
  std::vector<Delivery> MeasuredBatch(int day, int count,
                                      const std::function<bool(const std::string&)>& waiting);

  // The INV-R item key of number `n` ("ITEM" and five digits, blank-padded
  // to 22 bytes).
  static std::string InventoryKey(int n);

 private:
  Delivery Plain(int day, FileType type, const std::function<bool(const std::string&)>& waiting);
  void Poison(Delivery& delivery, Dice& dice);
  void OddName(Delivery& delivery, Dice& dice,
               const std::function<bool(const std::string&)>& waiting);
  bool Repeat(Delivery& delivery, Dice& dice);
  void Keep(const Delivery& delivery);

  int inventoryItems_;
  int nextId_ = 0;
  std::int64_t serial_[kFileTypeCount] = {};
  std::int64_t nextPlu_ = 0;
  std::int64_t nextSku_ = 0;
  std::int64_t nextInventoryItem_ = 0;
  std::int64_t nextOdd_ = 0;
  // Recent contents of each type, for repeats.
  std::map<FileType, std::deque<Delivery>> recent_;
};

}  // namespace vexilo::soak
