/*
 * Turns what a plan compares into the texts a change shows: a read status into the cause the apply
 * step gives, raw bytes into printable text, hundredths into a price with two decimals, and two
 * equal-sized buffers into the runs of bytes where they differ. DifferingRanges finds the runs,
 * then ShownBytes and ByteRangeField turn each run into a change's values and its field name.
 */
#include "plan/shown_values.h"

#include <cstdio>

#include "app/file_steps.h"
#include "app/outcome.h"
#include "platform/printable.h"

namespace vexilo {

std::string WhyNotRead(platform::ReadStatus status, const std::string& path) {
  switch (status) {
    case platform::ReadStatus::Missing:
      return kNotFound;
    case platform::ReadStatus::Busy:
      return StillBeingWrittenCause(path);
    // Every status other than Missing and Busy gives the same general cause.
    default:
      return kCouldNotBeRead;
  }
}

std::string ShownText(std::string_view bytes) {
  return platform::PrintableText(bytes, platform::Unprintable::HexUpper, "\"");
}

std::string ShownMoney(std::int64_t hundredths) {
  // Dividing the magnitude keeps the remainder non-negative: -105 gives 1 and 5, printed "-1.05";
  // dividing -105 itself would give -1 and -5.
  const std::int64_t magnitude = hundredths < 0 ? -hundredths : hundredths;
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", hundredths < 0 ? "-" : "",
                static_cast<long long>(magnitude / 100), static_cast<long long>(magnitude % 100));
  return text;
}

std::vector<ByteRange> DifferingRanges(const std::uint8_t* a, const std::uint8_t* b,
                                       std::size_t size) {
  std::vector<ByteRange> ranges;
  std::size_t i = 0;
  // For example, "abcd" against "aXYd" gives the one range {1, 2}. Both buffers must hold `size`
  // bytes.
  while (i < size) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    ByteRange range{i, i};
    while (range.to + 1 < size && a[range.to + 1] != b[range.to + 1]) ++range.to;
    ranges.push_back(range);
    // Scanning resumes past the run, so two ranges are always parted by at least one equal byte.
    i = range.to + 1;
  }
  return ranges;
}

std::string ShownBytes(const std::uint8_t* record, const ByteRange& range) {
  // Both ends are included, so a range of one byte has length 1.
  return ShownText(std::string_view(reinterpret_cast<const char*>(record) + range.from,
                                    range.to - range.from + 1));
}

std::string ByteRangeField(std::size_t from, std::size_t to) {
  if (from == to) return "byte " + std::to_string(from);
  return "bytes " + std::to_string(from) + "-" + std::to_string(to);
}

}  // namespace vexilo
