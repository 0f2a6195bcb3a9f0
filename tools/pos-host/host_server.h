// The POS host's server: accepts one connection after another and answers
// terminal messages from its record journal, until SIGTERM or SIGINT.
#pragma once

#include <cstdint>
#include <string>

#include "record_journal.h"

namespace vexilo::poshost {

// Deliberate misbehaviour, for tests of the importer.
struct Faults {
  bool silent = false;     // read requests, never answer or act on them
  int delayMs = 0;         // wait this long before each answer
  int closeAfter = 0;      // close a connection after this many requests (0: never)
  bool oversized = false;  // answers claim and carry a body above 1032 bytes
  bool malformed = false;  // answers claim more body bytes than they carry
};

struct ServerOptions {
  std::string bindAddress = "0.0.0.0";
  int port = 700;
  std::string readyFile;  // written with the port once listening
  bool verbose = false;   // one line per request on standard error
  Faults faults;
};

// Status word of the 5-byte reply head (its first four bytes); the fifth
// byte echoes the command.
inline constexpr std::uint32_t kStatusOk = 0;
inline constexpr std::uint32_t kStatusNotFound = 1;
inline constexpr std::uint32_t kStatusBadRequest = 2;

// Runs until a stop signal; returns the exit status.
int Serve(const ServerOptions& options, RecordJournal& journal);

}  // namespace vexilo::poshost
