// The records a POS host holds, by their 22-byte key: an open-addressing
// table of 8-byte slots (a record's number and its key's hash; for 10,000
// records it stays in the processor's cache while a journal of a million
// writes is replayed) beside the record bytes. A key is found with one hash
// and, mostly, one probe and one comparison; putting a record under a key it
// already has overwrites the bytes in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo {

inline constexpr std::size_t kRecordKeySize = 22;

class RecordIndex {
 public:
  RecordIndex();

  // The record under the first kRecordKeySize bytes of `key`, or null; the
  // pointer holds until the next Put or Clear.
  const std::string* Find(std::string_view key) const;
  // Stores `record` (at least kRecordKeySize bytes) under its key. Returns
  // the size of the record it replaced, or -1 when the key was new.
  long Put(std::string_view record);
  void Clear();
  // Asks the processor to fetch the slot of `key` (kRecordKeySize bytes)
  // ahead of a Find or Put of it, so that a replay waits less for memory.
  void Prefetch(std::string_view key) const;

  std::size_t size() const { return records_.size(); }
  // Every record, in no particular order.
  const std::vector<std::string>& records() const { return records_; }

 private:
  struct Slot {
    std::uint32_t record;  // 1 + index into records_; 0 for an empty slot
    std::uint32_t hash;    // the low half of the key's hash
  };

  std::size_t SlotOf(std::string_view key, std::uint64_t hash) const;
  void Grow();

  std::vector<Slot> slots_;  // a power of two, at most half full
  std::vector<std::string> records_;
};

}  // namespace vexilo
