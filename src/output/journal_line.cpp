// Journal lines written and read back: written as the JSON library writes
// them (directly for plain ASCII, which is nearly every line), read by the
// flat-object reader, with a text's exact bytes taken from its "_hex"
// member.
#include "output/journal_line.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace vexilo {

namespace {

constexpr std::size_t kDigestLength = 64;
constexpr std::string_view kHexSuffix = "_hex";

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
  // The first member of that name; a line that holds it twice is no event
  // (the reader refuses a key twice), whichever a lookup finds.
  static constexpr std::string_view kKey = "\"digest\":\"";
  const void* found = ::memmem(line.data(), line.size(), kKey.data(), kKey.size());
  if (found == nullptr) return {};
  const std::string_view value = line.substr(
      static_cast<std::size_t>(static_cast<const char*>(found) - line.data()) + kKey.size());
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
