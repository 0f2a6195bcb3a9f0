#include "app/command_line.h"

#include <cctype>
#include <string_view>

namespace vexilo {

std::string JoinArguments(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  // The command-line text begins with the first non-blank character.
  const auto first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

Options TakeOptions(int argc, const char* const* argv) {
  Options options;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (i == 0 || argument.empty() || argument[0] != '-') {
      options.rest.push_back(argv[i]);
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--status") {
      options.status = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--plan") {
      options.plan = true;
    } else if (options.unusable.empty()) {
      options.unusable = argument;
    }
  }
  return options;
}

CommandLine ParseCommandLine(const std::string& text) {
  CommandLine cl;
  cl.text = text;

  // The first token: the characters up to the first white space, as "%s"
  // reads them (leading white space skipped).
  std::size_t begin = 0;
  while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  const std::string token = text.substr(begin, end - begin);
  if (token.size() > kMaxHostNameLength) {
    cl.hostTooLong = true;
  } else if (token.size() > 2) {
    cl.hostName = token;
  }

  // A switch counts when found (case-sensitively) at a position above 0.
  for (const KindInfo& info : Kinds()) {
    const auto pos = text.find(info.kindSwitch);
    if (pos != std::string::npos && pos > 0) {
      cl.requested[static_cast<std::size_t>(Index(info.kind))] = true;
      cl.anySwitch = true;
    }
  }
  return cl;
}

}  // namespace vexilo
