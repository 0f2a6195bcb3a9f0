#include "cli/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

namespace vexilo {

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The value after '=': quoted (the quotes dropped; in double quotes a
// backslash keeps the next character) or bare up to the first blank or
// comment. False when a quote is not closed.
bool ParseValue(const std::string& line, std::size_t at, std::string& value) {
  value.clear();
  if (at < line.size() && (line[at] == '"' || line[at] == '\'')) {
    const char quote = line[at];
    for (std::size_t i = at + 1; i < line.size(); ++i) {
      if (line[i] == quote) return true;
      if (quote == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    return false;
  }
  for (std::size_t i = at; i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#';
       ++i)
    value += line[i];
  return true;
}

}  // namespace

std::string SettingsFilePath() {
  if (const char* named = std::getenv("VEXILO_SETTINGS_FILE"); named != nullptr) return named;
  return VEXILO_SETTINGS_PATH;
}

std::vector<std::pair<std::string, std::string>> ParseSettings(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> settings;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    if (line.compare(at, 7, "export ") == 0) at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line.compare(at, 7, "VEXILO_") != 0) continue;
    std::size_t end = at;
    while (end < line.size() && IsNameCharacter(line[end])) ++end;
    if (end >= line.size() || line[end] != '=') continue;
    std::string value;
    if (!ParseValue(line, end + 1, value)) continue;
    settings.emplace_back(line.substr(at, end - at), value);
  }
  return settings;
}

std::string TakeSettingsFile(const std::string& path) {
  if (path.empty()) return {};
  std::string text;
  {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "re"),
                                                             &std::fclose);
    if (!in) {
      if (errno == ENOENT) return {};
      return "The settings file [" + path + "] could not be read: " + std::strerror(errno) +
             "; its settings were not taken.";
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, n);
    if (std::ferror(in.get())) {
      return "The settings file [" + path + "] could not be read: " + std::strerror(errno) +
             "; its settings were not taken.";
    }
  }
  const auto settings = ParseSettings(text);
  // The environment wins (a service's own settings, a test's, a variable
  // given on the command line); within the file the last assignment of a
  // name counts, as for the shell and systemd.
  std::set<std::string> given;
  for (const auto& setting : settings) {
    if (std::getenv(setting.first.c_str()) != nullptr) given.insert(setting.first);
  }
  for (const auto& [name, value] : settings) {
    if (given.count(name) == 0) ::setenv(name.c_str(), value.c_str(), 1);
  }
  return {};
}

}  // namespace vexilo
