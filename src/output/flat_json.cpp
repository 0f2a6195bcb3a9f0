// The reader of flat JSON objects: a small one of its own, since the
// journal's texts are bytes (a name need not be UTF-8) and its lines are
// read one by one, most of them never.
#include "output/flat_json.h"

#include <charconv>

namespace vexilo {

// Value's word scan also uses this to take an uppercase exponent mark E, which its lowercase
// letter range would miss.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Paired with IsHexDigit: FourHex refuses the escape when this returns -1. For example, 'c' gives
// 12.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

// String only passes code points up to U+10FFFF with no lone surrogate. Example: U+00E9 is below
// 0x800, so it becomes two bytes, 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A reader of one line: each step takes what it recognises and moves on, or
// says the line is not what the journal holds.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}

  // When this returns false, members keeps whatever was read before the step that failed. AtEnd
  // refuses an object that is followed by anything but blanks.
  bool Object(std::vector<JsonMember>& members) {
    members.clear();
    SkipBlanks();
    if (!Take('{')) return false;
    SkipBlanks();
    if (Take('}')) return AtEnd();
    // Each pass reads one key:value pair and then needs a comma or the closing brace. A trailing
    // comma before } fails, because the next pass needs a quote.
    for (;;) {
      JsonMember member;
      SkipBlanks();
      if (!Take('"') || !String(member.key)) return false;
      SkipBlanks();
      if (!Take(':')) return false;
      SkipBlanks();
      if (!Value(member)) return false;
      // A repeated key refuses the whole line instead of choosing one of its values.
      for (const JsonMember& earlier : members) {
        if (earlier.key == member.key) return false;
      }
      members.push_back(std::move(member));
      SkipBlanks();
      if (Take('}')) return AtEnd();
      if (!Take(',')) return false;
    }
  }

 private:
  void SkipBlanks() {
    while (!rest_.empty() &&
           (rest_[0] == ' ' || rest_[0] == '\t' || rest_[0] == '\r' || rest_[0] == '\n')) {
      rest_.remove_prefix(1);
    }
  }
  // Take consumes a character only when it matches, so a failed Take leaves the position unchanged
  // for the next alternative.
  bool Take(char c) {
    if (rest_.empty() || rest_[0] != c) return false;
    rest_.remove_prefix(1);
    return true;
  }
  bool AtEnd() {
    SkipBlanks();
    return rest_.empty();
  }

  bool Value(JsonMember& member) {
    if (Take('"')) {
      member.type = JsonMember::Type::Text;
      return String(member.text);
    }
    // Any value that is not a text is cut as the longest run of number or literal characters. A
    // nested { or [ gives an empty word, which Number refuses, so nested values fail here.
    std::size_t length = 0;
    while (length < rest_.size() &&
           (IsHexDigit(rest_[length]) || rest_[length] == '-' || rest_[length] == '+' ||
            rest_[length] == '.' || (rest_[length] >= 'a' && rest_[length] <= 'z'))) {
      ++length;
    }
    const std::string_view word = rest_.substr(0, length);
    rest_.remove_prefix(length);
    if (word == "true" || word == "false" || word == "null") {
      member.type = JsonMember::Type::Other;
      member.text = word;
      return true;
    }
    return Number(word, member);
  }

  // The whole word must fit the grammar, so leftovers such as 1.2.3, 1e or truex fail.
  static bool Number(std::string_view word, JsonMember& member) {
    // -?digits(.digits)?([eE][+-]?digits)?
    std::size_t i = 0;
    if (i < word.size() && word[i] == '-') ++i;
    const std::size_t intStart = i;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
    if (i == intStart) return false;
    bool integer = true;
    if (i < word.size() && word[i] == '.') {
      integer = false;
      const std::size_t start = ++i;
      while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
      if (i == start) return false;
    }
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
      integer = false;
      ++i;
      if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
      const std::size_t start = i;
      while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
      if (i == start) return false;
    }
    if (i != word.size()) return false;
    member.text = word;
    member.type = JsonMember::Type::Other;
    // Only a plain integer that fits std::int64_t becomes Integer. A value like
    // 99999999999999999999 overflows from_chars and stays Other, with its text kept.
    if (integer) {
      const auto [end, error] =
          std::from_chars(word.data(), word.data() + word.size(), member.number);
      if (error == std::errc() && end == word.data() + word.size()) {
        member.type = JsonMember::Type::Integer;
      }
    }
    return true;
  }

  bool FourHex(std::uint32_t& value) {
    if (rest_.size() < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(rest_[static_cast<std::size_t>(i)]);
      if (digit < 0) return false;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    rest_.remove_prefix(4);
    return true;
  }

  // The rest of a string whose opening quote was taken.
  bool String(std::string& out) {
    out.clear();
    for (;;) {
      // The plain run up to the next quote, escape or control byte at once.
      std::size_t run = 0;
      // Bytes of 0x80 and above pass through unchanged, which is how text that is not UTF-8 is
      // kept as it is.
      while (run < rest_.size() && rest_[run] != '"' && rest_[run] != '\\' &&
             static_cast<unsigned char>(rest_[run]) >= 0x20) {
        ++run;
      }
      out.append(rest_.substr(0, run));
      rest_.remove_prefix(run);
      // Running out of input before the closing quote means the string is unterminated.
      if (rest_.empty()) return false;
      const char c = rest_[0];
      rest_.remove_prefix(1);
      if (c == '"') return true;
      if (c != '\\') return false;  // a control byte: JSON writes it escaped
      if (rest_.empty()) return false;
      const char e = rest_[0];
      rest_.remove_prefix(1);
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!FourHex(cp)) return false;
          // A low surrogate with no high surrogate before it is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !FourHex(low) || low < 0xDC00 || low > 0xDFFF) {
              return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  std::string_view rest_;
};

}  // namespace

// The lead byte decides the length. C2 to DF start two bytes (C0 and C1 would be overlong), E0 to
// EF start three, and F0 to F4 start four. Anything else fails, including a stray continuation
// byte.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07u;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    // A three-byte form below 0x800 is overlong, and D800 to DFFF are surrogates. A four-byte form
    // must land in 0x10000 to 0x10FFFF, which F4 followed by a high second byte would exceed.
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += length;
  }
  return true;
}

// A fresh reader is made for each call, so no position carries over from one line to the next.
bool ParseFlatObject(std::string_view line, std::vector<JsonMember>& members) {
  return LineReader(line).Object(members);
}

}  // namespace vexilo
