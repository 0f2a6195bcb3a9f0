// The record table of the POS host; see record_index.h.
#include "record_index.h"

#include <cstring>

namespace vexilo {

namespace {

constexpr std::size_t kInitialSlots = 1024;

std::uint64_t Load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A hash of the 22 key bytes: three words mixed by multiplication, folded
// so that the low bits (the ones that pick a slot) depend on every byte.
std::uint64_t HashKey(const char* key) {
  std::uint64_t tail = 0;
  std::memcpy(&tail, key + 16, kRecordKeySize - 16);
  std::uint64_t h = Load64(key) * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 29) ^ Load64(key + 8)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 31) ^ tail) * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

}  // namespace

RecordIndex::RecordIndex() : slots_(kInitialSlots) {}

void RecordIndex::Clear() {
  slots_.assign(kInitialSlots, Slot{});
  records_.clear();
}

// The slot that holds `key`, or the empty slot where it would go.
std::size_t RecordIndex::SlotOf(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash);
  for (std::size_t i = (hash >> 32) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.record == 0) return i;
    if (slot.hash == tag &&
        std::memcmp(records_[slot.record - 1].data(), key.data(), kRecordKeySize) == 0)
      return i;
  }
}

void RecordIndex::Prefetch(std::string_view key) const {
  const std::uint64_t hash = HashKey(key.data());
  __builtin_prefetch(&slots_[(hash >> 32) & (slots_.size() - 1)]);
}

const std::string* RecordIndex::Find(std::string_view key) const {
  if (key.size() < kRecordKeySize) return nullptr;
  const Slot& slot = slots_[SlotOf(key, HashKey(key.data()))];
  return slot.record == 0 ? nullptr : &records_[slot.record - 1];
}

long RecordIndex::Put(std::string_view record) {
  const std::uint64_t hash = HashKey(record.data());
  Slot& slot = slots_[SlotOf(record, hash)];
  if (slot.record != 0) {
    std::string& held = records_[slot.record - 1];
    const auto replaced = static_cast<long>(held.size());
    held.assign(record);
    return replaced;
  }
  records_.emplace_back(record);
  slot = Slot{static_cast<std::uint32_t>(records_.size()), static_cast<std::uint32_t>(hash)};
  if (records_.size() * 2 > slots_.size()) Grow();
  return -1;
}

void RecordIndex::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.record == 0) continue;
    // Keys in the table are distinct: the first empty slot of the hash.
    const std::uint64_t hash = HashKey(records_[slot.record - 1].data());
    std::size_t i = (hash >> 32) & mask;
    while (slots_[i].record != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace vexilo
