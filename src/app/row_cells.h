// Where a list keeps the texts of its rows: every row's cells are one run of
// bytes in a store shared by the whole list, so a row costs its texts and a
// byte or two a cell, not a heap string per cell. A 1,000,000-row file read
// into a list takes about the file's own size.
//
// Row encoding, cell after cell from column 0:
//
//   length   1 to 5 bytes, 7 bits each, low bits first; the high bit is set
//            on every byte but the last
//   text     `length` bytes, any values
//
// A row holds cells up to the last one written; the cells after it read as
// empty texts.
//
// The store hands out room in chunks that never move, so a row's bytes stay
// where they are until the row is written again (then it moves to the end of
// the store, and its old bytes are waste) or the store is cleared. When the
// waste outgrows the rows, the list copies its rows into a fresh store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vexilo {

// Bytes a cell of `text` takes in a row.
std::size_t EncodedCellSize(std::string_view text);
// Writes the cell at `out`; returns the byte after it.
char* PutEncodedCell(char* out, std::string_view text);
// Reads the cell at `at` (before `end`) and moves `at` past it. False at the
// end of the row (or at a cell cut short, which reads as the end).
bool NextEncodedCell(const char*& at, const char* end, std::string_view& cell);

class CellStore {
 public:
  CellStore() = default;
  CellStore(const CellStore&) = delete;
  CellStore& operator=(const CellStore&) = delete;
  CellStore(CellStore&&) noexcept = default;
  CellStore& operator=(CellStore&&) noexcept = default;

  // Room for `size` bytes at the end of the store.
  char* Allocate(std::size_t size);
  // Grows the allocation that ends at `end` by `extra` bytes, when it is the
  // last one and its chunk has the room. False otherwise (nothing changes).
  bool Extend(const char* end, std::size_t extra);
  // `size` bytes of earlier rows are no longer used.
  void Discard(std::size_t size) { waste_ += size; }

  std::size_t LiveBytes() const { return used_ - waste_; }
  std::size_t WasteBytes() const { return waste_; }
  // The waste is worth a copy into a fresh store: it is more than the rows
  // hold, and more than a little.
  bool WorthCompacting() const { return waste_ > kTolerableWaste && waste_ > LiveBytes(); }

 private:
  static constexpr std::size_t kTolerableWaste = std::size_t{1} << 20;

  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;  // free room of the last chunk
  std::size_t left_ = 0;
  std::size_t nextChunkSize_ = 0;
  std::size_t used_ = 0;   // bytes handed out
  std::size_t waste_ = 0;  // of which no longer used
};

}  // namespace vexilo
