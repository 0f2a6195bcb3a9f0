// The JSON the store's journal is made of, read as bytes: one flat object a
// line (texts, numbers, literals; nothing nested). The reader takes a text's
// bytes as they are, so a line written by hand or by another tool with bytes
// that are not UTF-8 is still read, and it refuses what the journal never
// holds (a nested value, a key twice) rather than guess which value counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo {

// A member of a flat JSON object: a text (decoded to its bytes), an integer,
// or any other value (a fraction, true, false, null) as written.
struct JsonMember {
  enum class Type { Text, Integer, Other };
  std::string key;
  Type type = Type::Other;
  std::string text;
  std::int64_t number = 0;
};

// Reads `line` as one JSON object whose values are texts, numbers or
// literals (no nested object or array, no key twice); false when it is not
// one. Bytes that are not UTF-8 inside a text are taken as they are.
bool ParseFlatObject(std::string_view line, std::vector<JsonMember>& members);

// A hex digit of either case, and its value (-1 for any other character).
bool IsHexDigit(char c);
int HexValue(char c);

// True when `text` is well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF).
bool IsUtf8(std::string_view text);

}  // namespace vexilo
