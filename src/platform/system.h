// The machine: its name, and starting a companion program.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo::platform {

// VEXILO_COMPUTERNAME when set and not empty; otherwise the host name up to
// its first dot.
std::string ComputerName();

// The host link's TCP port: 700, or VEXILO_HOST_PORT when it holds a port
// number (1 to 65535), so that tests and trials can point the link at a host
// of their own without taking port 700.
int HostLinkPort();

// How long an unattended run waits for another run on the same store to
// end: 60 s, or VEXILO_LOCK_WAIT_MS when it holds a number of milliseconds
// up to ten minutes (tests and trials).
int LockWaitMilliseconds();

// True when the descriptor is the stream that systemd's journal reads
// (JOURNAL_STREAM holds its device and inode): its lines then start with
// their syslog priority, "<3>" and so on.
bool IsJournalStream(int fd);

// `time` in UTC, formatted with strftime's `format`.
std::string FormatUtc(std::time_t time, const char* format);

// Outcome of starting a program and waiting for it.
struct ProcessResult {
  bool started = false;  // false: the program could not be started
  int exitCode = -1;     // the exit status; -1 when the end was not observed
  std::string error;     // the system's error text when !started
};

// Starts `program` (a Linux path) with `arguments`, working directory
// `workingDirectory` (a Linux path), standard input, output and error on
// /dev/null, and waits for its end without a time limit.
ProcessResult RunHidden(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& workingDirectory);

// Finds `name` in the directories of PATH; empty when not found.
std::string FindOnPath(std::string_view name);

// Replaces this process by the companion program `name`, found next to this
// program's executable or else in ../libexec/vexilo/ from there (where a
// package puts programs that are not for a command line), with `argv` as its
// argument vector and this process's environment. The process keeps its pid,
// standard streams and everything else exec keeps. Returns only when no
// candidate could be started, with the system's error text (for "not found":
// that of ENOENT).
std::string ExecCompanion(std::string_view name, char* const argv[]);

}  // namespace vexilo::platform
