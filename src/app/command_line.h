// The command line is the only configuration: the host machine name and the
// kind switches, found in the arguments joined with single spaces.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/kinds.h"

namespace vexilo {

inline constexpr std::size_t kMaxHostNameLength = 31;

struct CommandLine {
  std::string text;                          // the arguments joined with single spaces
  std::string hostName;                      // the first token when it has 3 or more characters
  std::array<bool, kKindCount> requested{};  // switch found at a position above 0
  bool anySwitch = false;
  bool hostTooLong = false;  // first token longer than 31 characters: refused
};

// Joins argv[1..] with single spaces.
std::string JoinArguments(int argc, const char* const* argv);

// The options, taken out of the arguments (anywhere among them) before the
// rest is joined into the command line.
struct Options {
  bool help = false;              // -h, --help
  bool version = false;           // --version
  bool status = false;            // --status: what waits and what was applied, read only
  bool json = false;              // --json: JSON Lines on standard output
  bool plan = false;              // --plan: what the waiting files would change, read only
  std::string unusable;           // the first other argument beginning with '-'
  std::vector<const char*> rest;  // argv[0] and the arguments that are no option
};

Options TakeOptions(int argc, const char* const* argv);

CommandLine ParseCommandLine(const std::string& text);

}  // namespace vexilo
