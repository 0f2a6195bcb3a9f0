// How a plan shows what it compares: every text as printable ASCII (other
// bytes, and the double quote that encloses a value in the text form, as
// \xHH, so that a line of a terminal or a JSON text says which bytes they
// are; a path keeps its backslashes), prices with two decimals, and
// bytes that differ as ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guarded_read.h"

namespace vexilo {

// Why a file a plan reads could not be read, in the words the apply step
// keeps it waiting with.
std::string WhyNotRead(platform::ReadStatus status, const std::string& path);

std::string ShownText(std::string_view bytes);

// Hundredths with two decimals: 199 "1.99", -5 "-0.05".
std::string ShownMoney(std::int64_t hundredths);

// Bytes `from` to `to`, both included.
struct ByteRange {
  std::size_t from = 0;
  std::size_t to = 0;
};

// The runs of bytes where `a` and `b` (`size` bytes each) differ, in order.
std::vector<ByteRange> DifferingRanges(const std::uint8_t* a, const std::uint8_t* b,
                                       std::size_t size);

// The bytes of `range` in `record` as text.
std::string ShownBytes(const std::uint8_t* record, const ByteRange& range);

// A range as the name of what changes: "bytes 22-45" ("byte 7" for one).
std::string ByteRangeField(std::size_t from, std::size_t to);

}  // namespace vexilo
