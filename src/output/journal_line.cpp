// Journal lines written and read back: the writer as the JSON library writes
// (directly for plain ASCII, which is nearly every line), the reader a small
// one of its own that takes the bytes as they are and reads only the flat
// objects the journal holds.
#include "output/journal_line.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

namespace vexilo {

namespace {

constexpr std::size_t kDigestLength = 64;
constexpr std::string_view kHexSuffix = "_hex";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

bool Unhex(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>((high << 4) | low));
  }
  return true;
}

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

  bool Object(std::vector<JsonMember>& members) {
    members.clear();
    SkipBlanks();
    if (!Take('{')) return false;
    SkipBlanks();
    if (Take('}')) return AtEnd();
    for (;;) {
      JsonMember member;
      SkipBlanks();
      if (!Take('"') || !String(member.key)) return false;
      SkipBlanks();
      if (!Take(':')) return false;
      SkipBlanks();
      if (!Value(member)) return false;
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
      while (run < rest_.size() && rest_[run] != '"' && rest_[run] != '\\' &&
             static_cast<unsigned char>(rest_[run]) >= 0x20) {
        ++run;
      }
      out.append(rest_.substr(0, run));
      rest_.remove_prefix(run);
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

const JsonMember* Find(const std::vector<JsonMember>& members, std::string_view key) {
  for (const JsonMember& member : members) {
    if (member.key == key) return &member;
  }
  return nullptr;
}

bool TextOf(const std::vector<JsonMember>& members, std::string_view key, std::string& out) {
  const JsonMember* member = Find(members, key);
  if (member == nullptr || member->type != JsonMember::Type::Text) return false;
  out = member->text;
  return true;
}

bool IntegerOf(const std::vector<JsonMember>& members, std::string_view key, std::int64_t& out) {
  const JsonMember* member = Find(members, key);
  if (member == nullptr || member->type != JsonMember::Type::Integer) return false;
  out = member->number;
  return true;
}

int CountOf(const std::vector<JsonMember>& members, std::string_view key) {
  std::int64_t value = 0;
  if (!IntegerOf(members, key, value)) return 0;
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// Appends `text` as a JSON string when every byte is printable ASCII, as the
// JSON library writes it (only '"' and '\\' escaped); false, having
// appended nothing, for any other byte.
bool AppendPlainString(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return true;
}

}  // namespace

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
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += length;
  }
  return true;
}

bool ParseFlatObject(std::string_view line, std::vector<JsonMember>& members) {
  return LineReader(line).Object(members);
}

bool ParseEventLine(std::string_view line, JournalLine& out) {
  std::vector<JsonMember> members;
  if (!ParseFlatObject(line, members)) return false;
  // The exact bytes of a text that is not UTF-8 replace its readable form.
  for (const JsonMember& member : members) {
    const std::string_view key = member.key;
    if (key.size() <= kHexSuffix.size() || !key.ends_with(kHexSuffix)) continue;
    if (member.type != JsonMember::Type::Text) return false;
    const std::string_view base = key.substr(0, key.size() - kHexSuffix.size());
    std::string bytes;
    if (!Unhex(member.text, bytes)) return false;
    bool replaced = false;
    for (JsonMember& text : members) {
      if (text.key == base) {
        text.type = JsonMember::Type::Text;
        text.text = bytes;
        replaced = true;
      }
    }
    if (!replaced) {
      JsonMember text;
      text.key = base;
      text.type = JsonMember::Type::Text;
      text.text = std::move(bytes);
      members.push_back(std::move(text));
    }
  }
  out = JournalLine{};
  if (!TextOf(members, "event", out.event.event) || !TextOf(members, "kind", out.file.kind)) {
    return false;
  }
  out.namesFile = TextOf(members, "file", out.file.file) &&
                  IntegerOf(members, "size", out.file.size) &&
                  TextOf(members, "digest", out.file.digest);
  IntegerOf(members, "mtime", out.file.mtime);
  out.event.records = CountOf(members, "records");
  out.event.of = CountOf(members, "of");
  TextOf(members, "archive", out.event.archive);
  TextOf(members, "cause", out.event.cause);
  TextOf(members, "time", out.time);
  TextOf(members, "run", out.run);
  return true;
}

std::string FormatEventLine(const std::string& time, const std::string& run,
                            const FileIdentity& file, const JournalEvent& event) {
  // Written here as the JSON library writes it (keys in order, no blanks)
  // when every text is plain ASCII, which names, digests and paths nearly
  // always are: a run writes three lines for every file it takes.
  std::string out;
  out.reserve(320);
  bool plain = true;
  const auto text = [&](const char* key, std::string_view value) {
    out += key;
    plain = plain && AppendPlainString(out, value);
  };
  const auto number = [&](const char* key, std::int64_t value) {
    out += key;
    out += std::to_string(value);
  };
  text("{\"archive\":", event.archive);
  text(",\"cause\":", event.cause);
  text(",\"digest\":", file.digest);
  text(",\"event\":", event.event);
  text(",\"file\":", file.file);
  text(",\"kind\":", file.kind);
  number(",\"mtime\":", file.mtime);
  number(",\"of\":", event.of);
  number(",\"records\":", event.records);
  text(",\"run\":", run);
  number(",\"size\":", file.size);
  text(",\"time\":", time);
  out += "}";
  if (plain) return out;
  const std::pair<const char*, const std::string*> texts[] = {{"time", &time},
                                                              {"run", &run},
                                                              {"kind", &file.kind},
                                                              {"file", &file.file},
                                                              {"digest", &file.digest},
                                                              {"event", &event.event},
                                                              {"archive", &event.archive},
                                                              {"cause", &event.cause}};
  nlohmann::json line = {
      {"size", file.size}, {"mtime", file.mtime}, {"records", event.records}, {"of", event.of}};
  for (const auto& [key, value] : texts) {
    line[key] = *value;
    // A name may hold any byte: what is not UTF-8 is replaced in the text
    // that every tool reads, and kept exactly beside it.
    if (!IsUtf8(*value)) line[std::string(key) + std::string(kHexSuffix)] = Hex(*value);
  }
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view DigestOf(std::string_view line) {
  static constexpr std::string_view kKey = "\"digest\":\"";
  const std::size_t at = line.find(kKey);
  if (at == std::string_view::npos || line.find(kKey, at + 1) != std::string_view::npos) return {};
  const std::string_view value = line.substr(at + kKey.size());
  if (value.size() <= kDigestLength || value[kDigestLength] != '"') return {};
  for (std::size_t i = 0; i < kDigestLength; ++i) {
    if (!IsHexDigit(value[i])) return {};
  }
  return value.substr(0, kDigestLength);
}

std::string IdentityKey(const FileIdentity& file) {
  std::string key;
  key.reserve(file.kind.size() + file.file.size() + file.digest.size() + 32);
  key += std::to_string(file.kind.size());
  key += ':';
  key += file.kind;
  key += std::to_string(file.file.size());
  key += ':';
  key += file.file;
  key += std::to_string(file.size);
  key += ':';
  key += file.digest;
  return key;
}

}  // namespace vexilo
