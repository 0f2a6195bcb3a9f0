/*
 * Encodes a cell as a length prefix in 7-bit groups followed by its text, decodes cells one at a
 * time, and provides CellStore, a chunked allocator whose handed-out bytes never move. A list
 * sizes a row with EncodedCellSize, takes room from Allocate and writes cells with PutEncodedCell;
 * Extend lets the newest allocation grow in place.
 */
#include "app/row_cells.h"

#include <algorithm>
#include <cstring>

namespace vexilo {

namespace {

// Chunks start small (a file list of a few rows stays small) and double up
// to a size where one more chunk is a small part of a large list.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;

}  // namespace

std::size_t EncodedCellSize(std::string_view text) {
  std::size_t size = text.size() + 1;
  // One prefix byte per started 7-bit group of the length: 127 takes 1 byte, 128 takes 2, 16384
  // takes 3.
  for (std::size_t n = text.size() >> 7; n != 0; n >>= 7) ++size;
  return size;
}

char* PutEncodedCell(char* out, std::string_view text) {
  std::size_t n = text.size();
  while (n >= 0x80) {
    *out++ = static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  *out++ = static_cast<char>(n);
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

bool NextEncodedCell(const char*& at, const char* end, std::string_view& cell) {
  std::size_t length = 0;
  int shift = 0;
  for (;;) {
    // A prefix cut off by the end, or longer than ten bytes (shift past 63), reads as the end of
    // the row.
    if (at == end || shift > 63) return false;
    const auto byte = static_cast<unsigned char>(*at++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
    shift += 7;
  }
  // A length beyond the bytes left also reads as the end of the row.
  if (length > static_cast<std::size_t>(end - at)) return false;
  cell = std::string_view(at, length);
  at += length;
  return true;
}

char* CellStore::Allocate(std::size_t size) {
  if (size > left_) {
    // Chunk sizes run 4096, 8192, and so on up to 1 MiB. A larger request gets a chunk of its own
    // size, and the unused tail of the previous chunk is left behind.
    nextChunkSize_ =
        nextChunkSize_ == 0 ? kFirstChunk : std::min(nextChunkSize_ * 2, kLargestChunk);
    const std::size_t chunkSize = std::max(nextChunkSize_, size);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunkSize));
    next_ = chunks_.back().get();
    left_ = chunkSize;
  }
  char* at = next_;
  next_ += size;
  left_ -= size;
  used_ += size;
  return at;
}

bool CellStore::Extend(const char* end, std::size_t extra) {
  // Only the allocation ending at the current free pointer can grow, and only within its chunk.
  if (end != next_ || extra > left_) return false;
  next_ += extra;
  left_ -= extra;
  used_ += extra;
  return true;
}

}  // namespace vexilo
