/*
 * Parses the soak's command line over the caller's defaults, picks the importer binary and hands
 * the options to Soak::Run, whose result becomes the exit status. Arguments are read in order. An
 * option that takes a value consumes the next argument. An unknown option, a missing value or a
 * number out of range ends the program at once with exit 2, before any store is made. --help
 * prints the defaults the caller passed, not values already read from the command line.
 */
#include "soak_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vexilo::soak {

namespace {

// Fills the usage text with the defaults in `d`; the printf arguments must follow the order of the
// conversions in the text.
void PrintUsage(const char* program, const SoakOptions& d) {
  std::printf(
      "usage: %s [--days N] [--seed S] [--files-per-day K] [--runs-per-day R]\n"
      "       [--measure-runs M] [--without EVENT,...] [--importer PATH]\n"
      "       [--history-bytes N] [--new-store] [--report] [--keep]\n"
      "\n"
      "Feeds a scratch store N days of maintenance files (K a day, in R batches,\n"
      "the unattended importer run after each) against pos-host and the stock\n"
      "tool of this build, with kill -9, SIGTERM, a deleted lock file, a journal\n"
      "compaction and a host that drops out, and checks after every run that no\n"
      "file is lost, none applied twice (the stock postings counted), no kind\n"
      "blocked, and that exit statuses agree with standard error. The importer is\n"
      "timed on the first and the last day with the same K files (M runs each);\n"
      "the last line gives the ratios.\n"
      "\n"
      "  --days N           days to simulate (%d)\n"
      "  --seed S           the dice (%llu)\n"
      "  --files-per-day K  (%d)\n"
      "  --runs-per-day R   batches and runs a day; the last is never disturbed (%d)\n"
      "  --measure-runs M   timed runs on the first and the last day (%d); 0 times\n"
      "                     nothing and skips the runs that set up the timing\n"
      "  --without LIST     leave out events: kill, sigterm, lock, compaction, host-down\n"
      "  --importer PATH    the importer to run (default: vexilo-import-test beside\n"
      "                     this program when there is one, else vexilo-import)\n"
      "  --history-bytes N  older history the compaction event puts before the\n"
      "                     journal (%lld)\n"
      "  --new-store        start with empty archive directories; by default every\n"
      "                     family is full, as in a store in service, so that the\n"
      "                     first day's archiving costs what the last day's does\n"
      "  --report           a ratio above %.1fx fails the soak too\n"
      "  --keep             keep the scratch store (it is kept anyway after a fault)\n"
      "\n"
      "Environment: VEXILO_SOAK_DIR (where the scratch store is made; default\n"
      "/dev/shm). Exit status: 0 every check held, 1 a check failed (or a ratio,\n"
      "with --report), 2 the soak could not run.\n",
      program, d.days, static_cast<unsigned long long>(d.seed), d.filesPerDay, d.runsPerDay,
      d.measureRuns, static_cast<long long>(d.historyBytes), kRatioLimit);
}

// Adds each event named in the comma-separated `list` to `events` and returns false at the first
// name that EventName gives for none of the five events. An empty list, an empty name between two
// commas or a trailing comma therefore fails: "kill,,lock" meets the name "" in its second step. A
// name given twice is accepted.
bool ParseEvents(const std::string& list, std::set<Event>& events) {
  std::size_t begin = 0;
  // The loop runs once past the last comma: for "kill,lock" the steps take [0,4) and [5,9), then
  // begin becomes 10 and the loop ends.
  while (begin <= list.size()) {
    const std::size_t end = std::min(list.find(',', begin), list.size());
    const std::string name = list.substr(begin, end - begin);
    bool known = false;
    for (const Event event :
         {Event::Kill, Event::Stop, Event::Lock, Event::Compaction, Event::HostDown}) {
      if (name == EventName(event)) {
        events.insert(event);
        known = true;
      }
    }
    if (!known) return false;
    begin = end + 1;
  }
  return true;
}

// The directory this program was started from: the build's bin directory.
std::string OwnDirectory() {
  char path[4096];
  // readlink writes no terminating null, so the string is built from the returned length; when
  // readlink fails the result is ".".
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/'));
}

}  // namespace

int SoakMain(int argc, char** argv, SoakOptions options, bool productionImporter) {
  const SoakOptions defaults = options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Reads `value` as a base-10 number in [low, high] into `out` and consumes it by advancing i.
    // A missing or empty value, a partly numeric one such as "12x" (end points at 'x'), or one
    // outside the range leaves i and out unchanged.
    const auto number = [&](long long low, long long high, long long& out) {
      char* end = nullptr;
      const long long parsed = value != nullptr ? std::strtoll(value, &end, 10) : 0;
      if (value == nullptr || *value == '\0' || *end != '\0' || parsed < low || parsed > high)
        return false;
      out = parsed;
      ++i;
      return true;
    };
    // n stays 0 when parsing fails; the option it is copied into is never used, because the loop
    // then returns 2.
    long long n = 0;
    bool ok = true;
    if (option == "--help" || option == "-h") {
      PrintUsage(argv[0], defaults);
      return 0;
    } else if (option == "--report") {
      options.report = true;
    } else if (option == "--keep") {
      options.keep = true;
    } else if (option == "--new-store") {
      options.newStore = true;
    } else if (option == "--days") {
      ok = number(1, 3650, n);
      options.days = static_cast<int>(n);
    } else if (option == "--seed") {
      ok = number(0, 1LL << 62, n);
      options.seed = static_cast<std::uint64_t>(n);
    } else if (option == "--files-per-day") {
      ok = number(1, 1000, n);
      options.filesPerDay = static_cast<int>(n);
    } else if (option == "--runs-per-day") {
      ok = number(1, 24, n);
      options.runsPerDay = static_cast<int>(n);
    } else if (option == "--measure-runs") {
      ok = number(0, 100, n);
      options.measureRuns = static_cast<int>(n);
    } else if (option == "--history-bytes") {
      ok = number(0, 1LL << 32, n);
      options.historyBytes = n;
    } else if (option == "--without" && value != nullptr) {
      ok = ParseEvents(value, options.without);
      ++i;
    } else if (option == "--importer" && value != nullptr) {
      options.importer = value;
      ++i;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "%s: unusable option %s%s%s (see --help)\n", argv[0], option.c_str(),
                   value != nullptr ? " " : "", value != nullptr ? value : "");
      return 2;
    }
  }
  // Checked after the whole line is read, so the order of --report and --measure-runs does not
  // matter.
  if (options.report && options.measureRuns == 0) {
    std::fprintf(stderr, "%s: --report needs timed runs; --measure-runs 0 times none\n", argv[0]);
    return 2;
  }
  options.binDir = OwnDirectory();
  if (options.importer.empty()) {
    const std::string testBuild = options.binDir + "/vexilo-import-test";
    // With no --importer, the test build beside this program is chosen only when it is executable
    // and the caller did not ask for the production importer. Otherwise vexilo-import in the same
    // directory is used, whether or not it exists.
    options.importer = !productionImporter && ::access(testBuild.c_str(), X_OK) == 0
                           ? testBuild
                           : options.binDir + "/vexilo-import";
  }
  Soak soak(options);
  return soak.Run();
}

}  // namespace vexilo::soak
