// Field conversions of the comma-separated maintenance files.
//
// The number reading follows the decimal grammar of scanf's "%f": an optional
// sign, digits, an optional point and digits, an optional exponent. Hex
// numbers, "inf" and "nan" are not numbers here; reading stops where that
// grammar stops, so "0x1A" reads as 0 and "1e" as 1. Values beyond the
// integer range keep their low bits, computed without undefined behaviour.
#include "intake/fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vexilo {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr std::string_view kThirtySpaces = "                              ";
constexpr std::string_view kTenSpaces = "          ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view LeftTrimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// The first `width` characters of text + padding (all of it when shorter).
std::string Cut(std::string_view text, std::string_view padding, int width) {
  if (width <= 0) return {};
  const std::size_t want = static_cast<std::size_t>(width);
  std::string result;
  const std::size_t fromText = std::min(want, text.size());
  const std::size_t fromPadding = std::min(want - fromText, padding.size());
  result.reserve(fromText + fromPadding);
  result.append(text.substr(0, fromText));
  result.append(padding.substr(0, fromPadding));
  return result;
}

// Length of the longest prefix of `t` that is a decimal number by the "%f"
// grammar; 0 when it holds no digit of a mantissa.
std::size_t DecimalNumberLength(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(t[i])) ++i, ++digits;
  if (i < n && t[i] == '.') {
    std::size_t j = i + 1;
    std::size_t fraction = 0;
    while (j < n && IsDigit(t[j])) ++j, ++fraction;
    if (digits + fraction == 0) return 0;
    i = j;
  } else if (digits == 0) {
    return 0;
  }
  // The exponent counts only with at least one digit.
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (t[j] == '+' || t[j] == '-')) ++j;
    const std::size_t start = j;
    while (j < n && IsDigit(t[j])) ++j;
    if (j > start) i = j;
  }
  return i;
}

// The number at the start of `t`, 0 when there is none or it is not finite.
double ReadNumber(std::string_view t) {
  const std::size_t length = DecimalNumberLength(t);
  if (length == 0) return 0.0;
  std::string_view number = t.substr(0, length);
  bool negative = false;
  if (number.front() == '+' || number.front() == '-') {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::general);
  (void)end;
  // Out of range: an overflow is not finite (read as 0), an underflow is 0.
  if (ec != std::errc{} || !std::isfinite(value)) return 0.0;
  return negative ? -value : value;
}

// The low 32 bits of the integer part of a finite value.
std::int32_t LowBits32(double truncated) {
  if (!std::isfinite(truncated)) return 0;
  // fmod is exact; the remainder lies in (-2^32, 2^32) and fits an int64.
  const double remainder = std::fmod(truncated, 4294967296.0);
  const auto wide = static_cast<std::int64_t>(remainder);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

std::int32_t ScaledFromTrimmed(std::string_view t) {
  int decimals = 0;
  const std::size_t point = t.find('.');
  if (point != std::string_view::npos && point >= 1) {
    decimals = static_cast<int>(t.size() - point - 1);
  }
  const double value = ReadNumber(t);
  double scale = 1.0;
  switch (decimals) {
    case 1:
      scale = 10.0;
      break;
    case 2:
      scale = 100.0;
      break;
    case 3:
      scale = 1000.0;
      break;
    default:
      break;
  }
  // The nudge absorbs the binary error of the decimal fraction (0.29 * 100 is
  // 28.999...); it goes away from zero so negative values come out exact too.
  const double nudged = value * scale + (value < 0.0 ? -0.05 : 0.05);
  return LowBits32(std::trunc(nudged));
}

}  // namespace

std::string CsvField(std::string_view line, int n) {
  if (line.empty() || n < 0) return {};
  std::string_view rest = line;
  for (int i = 0;; ++i) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return {};  // this and every later field is empty
    if (i == n) return std::string(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
}

std::vector<std::string_view> SplitFields(std::string_view line, int maxFields) {
  std::vector<std::string_view> fields;
  SplitFieldsInto(line, maxFields, fields);
  return fields;
}

void SplitFieldsInto(std::string_view line, int maxFields, std::vector<std::string_view>& fields) {
  fields.clear();
  std::string_view rest = line;
  while (static_cast<int>(fields.size()) < maxFields) {
    const std::size_t comma = rest.find(',');
    if (comma != std::string_view::npos) {
      fields.push_back(rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
    } else {
      if (rest.empty()) break;
      fields.push_back(rest);
      break;
    }
  }
}

std::string Trimmed(std::string_view text) { return std::string(TrimmedView(text)); }

std::string_view TrimmedView(std::string_view text) {
  const std::string_view left = LeftTrimmed(text);
  const std::size_t last = left.find_last_not_of(kWhiteSpace);
  return last == std::string_view::npos ? std::string_view{} : left.substr(0, last + 1);
}

std::string FixedText(std::string_view text, int width) {
  return Cut(LeftTrimmed(text), kThirtySpaces, width);
}

std::string DescriptionText(std::string_view text, int width) {
  // A text that begins with a tilde keeps all of its tildes; otherwise every
  // tilde stands for a comma.
  if (text.empty() || text.front() == '~' || text.find('~') == std::string_view::npos) {
    return FixedText(text, width);
  }
  std::string restored(text);
  for (char& c : restored) {
    if (c == '~') c = ',';
  }
  return FixedText(restored, width);
}

std::string KeyText(std::string_view text, int width) {
  const std::string_view left = LeftTrimmed(text);
  // An all-blank text stays blank once the padding is appended: the padding
  // is white space too and goes with the leading blanks.
  if (left.empty()) return {};
  return Cut(left, kTenSpaces, width);
}

std::int32_t ScaledInt(std::string_view text) {
  const std::string t = Trimmed(text);
  return ScaledFromTrimmed(t);
}

std::uint16_t ScaledShort(std::string_view text) {
  const std::string t = Trimmed(text);
  if (t.empty()) return 0;
  if (t.find('.') != std::string::npos) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(ScaledFromTrimmed(t)));
  }
  // atoi: an optional sign, then digits up to the first other character. Only
  // the low 16 bits are kept, so the arithmetic runs modulo 2^16.
  std::size_t i = 0;
  bool negative = false;
  if (t[i] == '+' || t[i] == '-') {
    negative = t[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i) {
    value = (value * 10u + static_cast<std::uint32_t>(t[i] - '0')) & 0xFFFFu;
  }
  if (negative) value = (0u - value) & 0xFFFFu;
  return static_cast<std::uint16_t>(value);
}

}  // namespace vexilo
