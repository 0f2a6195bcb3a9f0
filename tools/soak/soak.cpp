/*
 * Drives the simulated year: Run calls Setup once, then Day for each day, then has invdb check the
 * database, and finally prints the Summary. Setup builds a scratch store, starts pos-host and
 * points this process's environment at both. Each Day writes batches of deliveries into Inbound
 * through Drop and runs the importer through Importer, which starts a child via the launcher, may
 * act on it when a trigger fires, and hands the result to AfterRun for checking. Drop is the only
 * place deliveries_, byKey_, byItem_ and waiting_ grow, and a delivery's id is its index in
 * deliveries_. Every failed check goes through Fault, whose count decides the exit status and
 * whether the scratch store is kept.
 */
#include "soak.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

// The process environment, copied by Environment so that each importer run inherits it minus the
// soak's own settings.
extern char** environ;

namespace vexilo::soak {

namespace fs = std::filesystem;

namespace {

// Faults printed in full; the rest are counted.
constexpr int kFaultsShown = 60;

// Takes the vector by value so sorting leaves the caller's timings alone; for example {4,1,3,2}
// sorts to {1,2,3,4} and gives (2+3)/2 = 2.5. An empty vector gives 0, which Summary reads as "not
// timed".
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// These names are also the keys of done_ and missed_, so Summary finds each event's counts by the
// same string.
const char* EventName(Event event) {
  switch (event) {
    case Event::None:
      return "none";
    case Event::Kill:
      return "kill";
    case Event::Stop:
      return "sigterm";
    case Event::Lock:
      return "lock";
    case Event::Compaction:
      return "compaction";
    case Event::HostDown:
      return "host-down";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// Keeps messages short: the first 400 characters plus "...", and a placeholder rather than an
// empty excerpt.
std::string Excerpt(const std::string& text) {
  constexpr std::size_t kShown = 400;
  if (text.empty()) return "(nothing on standard error)";
  return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

Soak::Soak(SoakOptions options) : options_(std::move(options)) {}

Soak::~Soak() {
  // pos-host is stopped before its directory can be removed.
  host_.reset();
  // The scratch store is kept whenever a fault was counted, so that it can be inspected
  // afterwards.
  if (!places_.scratch.empty() && !options_.keep && faults_ == 0) {
    std::error_code ignored;
    fs::remove_all(places_.scratch, ignored);
  }
}

// Any false return makes Run exit with 2 before a single day runs.
bool Soak::Setup() {
  launcher_ = options_.binDir + "/vexilo-soak-launch";
  for (const std::string& program :
       {options_.importer, launcher_, options_.binDir + "/pos-host", options_.binDir + "/invdb",
        options_.binDir + "/StockPost.exe"}) {
    if (::access(program.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "vexilo-soak: %s is missing (build it first)\n", program.c_str());
      return false;
    }
  }
  const std::string scratch = MakeScratch(ScratchParent());
  if (scratch.empty()) {
    std::fprintf(stderr, "vexilo-soak: cannot make a scratch directory in %s: %s\n",
                 ScratchParent().c_str(), std::strerror(errno));
    return false;
  }
  places_ = StorePlaces::Under(scratch);
  // Enough items that every EXP file of the year names items of its own.
  const int items = std::clamp(options_.days * options_.filesPerDay / 2 + 100, 200, 20000);
  std::string error;
  if (!MakeStore(places_, options_.binDir, items, error) ||
      (!options_.newStore && !FillArchiveFamilies(places_, error))) {
    std::fprintf(stderr, "vexilo-soak: %s\n", error.c_str());
    return false;
  }
  arrivals_ = std::make_unique<Arrivals>(items);
  journal_ = std::make_unique<StoreJournal>(places_.journal, places_.olderJournal, kHistoryRun);
  stock_ = std::make_unique<StockJournal>(places_.stockJournal);
  host_ = std::make_unique<HostProcess>(options_.binDir + "/pos-host", places_.hostRecords,
                                        scratch + "/pos-host.err");
  if (!host_->Start(error)) {
    std::fprintf(stderr, "vexilo-soak: %s\n", error.c_str());
    return false;
  }
  // Remembered so that later runs still get a port if a restart of the host fails and reports
  // none.
  lastPort_ = host_->port();
  // The operator's window runs in this process, on the same store.
  ::setenv("VEXILO_ROOT", places_.root.c_str(), 1);
  ::setenv("VEXILO_COMPUTERNAME", kHostToken, 1);
  ::setenv("VEXILO_HOST_PORT", std::to_string(lastPort_).c_str(), 1);
  std::printf("vexilo-soak: %d days, %d files a day, %d runs a day, seed %llu, store %s\n",
              options_.days, options_.filesPerDay, options_.runsPerDay,
              static_cast<unsigned long long>(options_.seed), scratch.c_str());
  std::fflush(stdout);
  return true;
}

int Soak::Run() {
  // Setup failing means the soak could not run at all, hence 2 rather than 1.
  if (!Setup()) return 2;
  for (int day = 1; day <= options_.days; ++day) Day(day);
  // The inventory database has been updated all year: it must still be sound.
  const std::string check = "'" + options_.binDir + "/invdb' check --quiet -C '" + places_.db +
                            "' >'" + places_.scratch + "/invdb-check.out' 2>&1";
  // Paths are single-quoted for the shell, and the checker's output goes to a file in the scratch
  // store that is kept on a fault.
  if (std::system(check.c_str()) != 0) {
    label_ = "end";
    Fault("invdb check finds the INV-R database damaged (see " + places_.scratch +
          "/invdb-check.out)");
  }
  return Summary();
}

void Soak::Day(int day) {
  day_ = day;
  label_ = "start";
  if (!host_->Running()) {
    std::string error;
    if (!host_->Start(error)) Fault(error);
    // A failed restart leaves port() at 0, and then the previous port stays in use.
    lastPort_ = host_->port() > 0 ? host_->port() : lastPort_;
    ::setenv("VEXILO_HOST_PORT", std::to_string(lastPort_).c_str(), 1);
  }
  // Cleared each morning, so the excuse for host-bound files waiting lasts only for the day the
  // host went down.
  hostDown_ = false;
  historyEnd_ = -1;

  // Every event in turn, in an order the seed chooses; the first and the
  // last day are left quiet for the timing.
  static constexpr std::array<Event, 6> kCycle = {Event::Kill, Event::Stop,       Event::Kill,
                                                  Event::Lock, Event::Compaction, Event::HostDown};
  std::array<Event, 6> order = kCycle;
  // The dice use day 0 and stream 3, so the shuffled order is the same on every day of one seed.
  Dice orderDice = Dice::For(options_.seed, 0, 3);
  // Fisher-Yates shuffle of the cycle; Kill is in it twice, so it comes twice as often as each
  // other event.
  for (std::size_t i = order.size() - 1; i > 0; --i)
    std::swap(order[i], order[static_cast<std::size_t>(orderDice.Below(static_cast<int>(i) + 1))]);
  Event event = Event::None;
  // Days 2 to days-1 walk the order in turn: day 2 takes order[0], day 7 order[5], and day 8
  // order[0] again.
  if (day > 1 && day < options_.days)
    event = order[static_cast<std::size_t>(day - 2) % order.size()];
  // An event left out with --without becomes a quiet day rather than shifting the cycle.
  if (options_.without.count(event) != 0) event = Event::None;

  if (options_.measureRuns > 0) {
    // Timing comes before the day's own batches; on a one-day soak only first_ is measured.
    if (day == 1) Measure(first_);
    if (day == options_.days && options_.days > 1) Measure(last_);
  }

  // Arrivals and chaos draw from separate streams of the same day (1 and 2).
  Dice arrivals = Dice::For(options_.seed, static_cast<std::uint64_t>(day), 1);
  Dice chaos = Dice::For(options_.seed, static_cast<std::uint64_t>(day), 2);
  const int runs = std::max(1, options_.runsPerDay);
  int files = 0;
  for (int b = 0; b < runs; ++b) {
    // Spreads the day's files over the runs: 50 files in 3 runs gives 17, 17, 16.
    const int count = options_.filesPerDay / runs + (b < options_.filesPerDay % runs ? 1 : 0);
    // Waiting lets Arrivals ask which names are still in Inbound.
    Drop(arrivals_->Batch(day, count, arrivals,
                          [this](const std::string& name) { return Waiting(name); }));
    files += count;
    label_ = "run " + std::to_string(b + 1);
    // The last run takes precedence, so with a single run a day no event ever disturbs the store.
    if (b == runs - 1) {
      // Nothing disturbs the day's last run: what it leaves must have a cause.
      CheckNothingBlocked(Importer(label_));
    } else if (b == 0 && event != Event::None) {
      Disturb(event, chaos);
    } else if (event == Event::Kill && chaos.Chance(40)) {
      // The run that recovers from a crash crashes too.
      Kill(label_, chaos);
    } else {
      Importer(label_);
    }
  }
  label_ = "end of day";
  Operator();
  ClearOddNames();
  // An empty set with all true checks every item ever sent, not only those of the last run.
  CheckPostings({}, true);
  // Checked only after the day's runs, once the compaction event has had its chance.
  if (event == Event::Compaction) CheckCompacted();
  std::printf("day %3d: %d files, %d runs, %s%s\n", day, files, runs, EventName(event),
              hostDown_ ? " (host down for the rest of the day)" : "");
  std::fflush(stdout);
}

void Soak::Measure(Timing& timing) {
  label_ = "measure";
  // What earlier days left (the files behind a host that was down) is taken
  // first, so that each timed run has the same files to take.
  if (!waiting_.empty()) Importer("before the timing");
  timing.store = StoreSize();
  // The first run (not counted) loads the programs into the page cache and
  // pos-host's records into its memory, on both days alike.
  for (int i = -1; i < options_.measureRuns; ++i) {
    Drop(arrivals_->MeasuredBatch(day_, options_.filesPerDay,
                                  [this](const std::string& name) { return Waiting(name); }));
    label_ = i < 0 ? "run before the timing" : "timed run " + std::to_string(i + 1);
    const RunRecord run = Importer(label_);
    // A timed run has to take the whole batch; otherwise the two days' timings would not compare
    // like with like.
    if (run.result.ExitStatus() != 0 || !waiting_.empty()) {
      Fault("the timed run did not take every file (" + run.result.Ending() + ")");
    }
    if (i < 0) continue;
    timing.times.push_back(run.result.wallMs);
    timing.peaks.push_back(static_cast<double>(run.result.maxRssKb));
  }
}

// What the store holds that a run may read: the journal, its older
// generation, the archive directories.
std::string Soak::StoreSize() const {
  std::error_code failed;
  // A missing or unreadable file counts as 0 KB; sizes are truncated, so 1500 bytes shows as 1 KB.
  const auto kilobytes = [&](const std::string& path) {
    const std::uintmax_t size = fs::file_size(path, failed);
    return failed ? 0 : size / 1024;
  };
  std::size_t archived = 0;
  for (const char* dir :
       {"PLUmnt", "BINmnt", "EXEmnt", "GIVmnt", "FDSmnt", "EXPmnt", "PLMmnt", "ALLmnt"}) {
    // A directory that cannot be opened sets failed and adds nothing; the next directory's
    // constructor clears it again.
    for (auto it = fs::directory_iterator(places_.Archive(dir), failed);
         !failed && it != fs::directory_iterator(); it.increment(failed)) {
      ++archived;
    }
  }
  return "journal " + std::to_string(kilobytes(places_.journal)) + " KB, older generation " +
         std::to_string(kilobytes(places_.olderJournal)) + " KB, " + std::to_string(archived) +
         " files archived";
}

void Soak::Drop(std::vector<Delivery> batch) {
  // One clock reading serves the whole batch, so shifted times are relative to the same moment.
  const std::time_t now = std::time(nullptr);
  for (Delivery& d : batch) {
    const std::string path = places_.inbound + "/" + d.name;
    {
      // The stream is closed at the end of this block, before the times are set, so that closing
      // cannot move them afterwards.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(d.content.data(), static_cast<std::streamsize>(d.content.size()));
      if (!out) Fault("cannot write " + path);
    }
    if (d.mtimeShift != 0) {
      // Access time is now; modification time is moved by the delivery's shift in seconds.
      const timespec times[2] = {{now, 0}, {now + d.mtimeShift, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    // Ids are positions in deliveries_, which only ever grows, so every index built here stays
    // valid.
    const int id = static_cast<int>(deliveries_.size());
    d.id = id;
    byKey_[IdentityKey(d.name, d.size, d.digest)].push_back(id);
    for (const FdsItem& item : d.items) byItem_[item.item].push_back(id);
    waiting_.push_back(id);
    deliveries_.push_back(std::move(d));
  }
}

bool Soak::Waiting(const std::string& name) const {
  // A linear scan by name over the deliveries still in Inbound.
  return std::any_of(waiting_.begin(), waiting_.end(), [&](int id) {
    return deliveries_[static_cast<std::size_t>(id)].name == name;
  });
}

std::vector<std::string> Soak::Environment(int lockWaitMs) const {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The soak says where the store is; a systemd journal stream would put
    // priorities before the runs' lines.
    if (text.rfind("VEXILO_", 0) == 0 || text.rfind("JOURNAL_STREAM=", 0) == 0) continue;
    environment.push_back(text);
  }
  environment.push_back("VEXILO_ROOT=" + places_.root);
  environment.push_back(std::string("VEXILO_COMPUTERNAME=") + kHostToken);
  environment.push_back("VEXILO_HOST_PORT=" + std::to_string(lastPort_));
  environment.push_back("VEXILO_LOCK_WAIT_MS=" + std::to_string(lockWaitMs));
  // Turns off the FDS pause for every run.
  environment.push_back("VEXILO_FDS_PAUSE_MS=0");
  // The machine's settings file (metrics, trace) stays out of the soak.
  environment.push_back("VEXILO_SETTINGS_FILE=");
  return environment;
}

// Each call numbers a new run, run-1, run-2 and so on, for its output files.
RunRequest Soak::Request(int lockWaitMs) {
  RunRequest request;
  // A GIV file goes to the host, or on one day in seven to the scales.
  const bool scales = day_ % 7 == 0;
  request.arguments = {options_.importer,      "--json", kHostToken, "FDN", "PRS", "EXE",
                       scales ? "PLM" : "GIV", "FDS",    "EXP"};
  request.environment = Environment(lockWaitMs);
  request.directory = places_.db;
  const std::string stem = places_.runs + "/run-" + std::to_string(++started_);
  request.outPath = stem + ".out";
  request.errPath = stem + ".err";
  return request;
}

Soak::RunRecord Soak::Importer(const std::string& label, const Trigger& trigger, const Action& act,
                               int expectedSignal) {
  label_ = label;
  RunRecord run;
  ChildRun child(launcher_);
  std::string error;
  // If the child cannot start, the fault is counted and AfterRun does not check this run.
  if (!child.Start(Request(kLockWaitMs), error)) {
    Fault(error);
    return run;
  }
  // With the default trigger the run is never interrupted; otherwise the action happens only if
  // its moment comes.
  if (trigger.when != Trigger::When::Never && child.WaitFor(trigger)) {
    act(child);
    run.fired = true;
  }
  run.result = child.Finish();
  // A signal is expected only if the soak actually acted on the run.
  AfterRun(label, run, run.fired ? expectedSignal : 0);
  if (trigger.when == Trigger::When::Never && run.result.Exited()) {
    // Moving average of plain runs that exited: 100 ms and then 200 ms give 0.7*100+0.3*200 = 130
    // ms.
    typicalMs_ = typicalMs_ == 0 ? run.result.wallMs : 0.7 * typicalMs_ + 0.3 * run.result.wallMs;
  }
  return run;
}

void Soak::Fault(const std::string& text) {
  ++faults_;
  // The first 60 faults are printed, the 61st adds one notice, and the rest are only counted.
  if (faults_ <= kFaultsShown) {
    std::fprintf(stderr, "vexilo-soak: day %d, %s: %s\n", day_, label_.c_str(), text.c_str());
  } else if (faults_ == kFaultsShown + 1) {
    std::fprintf(stderr, "vexilo-soak: more faults are counted, not shown\n");
  }
}

int Soak::Summary() {
  std::printf(
      "vexilo-soak: %zu files, %d runs, %zu stock postings, %d held files accepted at the "
      "window\n",
      deliveries_.size(), runs_, stock_->Lines(), heldResolved_);
  for (const Event event :
       {Event::Kill, Event::Stop, Event::Lock, Event::Compaction, Event::HostDown}) {
    const char* name = EventName(event);
    // operator[] gives 0 for events that never happened.
    std::printf("  %-10s %3d taken, %3d whose moment never came%s\n", name, done_[name],
                missed_[name], options_.without.count(event) != 0 ? " (left out)" : "");
  }
  const double timeRatio =
      Median(first_.times) > 0 ? Median(last_.times) / Median(first_.times) : 0;
  const double peakRatio =
      Median(first_.peaks) > 0 ? Median(last_.peaks) / Median(first_.peaks) : 0;
  for (const auto& [day, timing] :
       {std::pair<int, const Timing*>{1, &first_}, {options_.days, &last_}}) {
    // On a one-day soak last_ is empty and only day 1 is printed.
    if (timing->times.empty()) continue;
    std::printf("day %d: %.1f ms, %.0f KB (medians of %zu runs of %d files; the store: %s)\n", day,
                Median(timing->times), Median(timing->peaks), timing->times.size(),
                options_.filesPerDay, timing->store.c_str());
  }
  if (faults_ > 0) {
    std::printf("vexilo-soak: %d faults (store kept in %s)\n", faults_, places_.scratch.c_str());
  } else {
    std::printf("vexilo-soak: every check held\n");
  }
  if (options_.measureRuns > 0) {
    std::printf("day %d / day 1: time %.2fx, peak RSS %.2fx\n", options_.days, timeRatio,
                peakRatio);
  } else {
    std::printf("day %d / day 1: not timed (--measure-runs 0)\n", options_.days);
  }
  std::fflush(stdout);
  if (faults_ > 0) return 1;
  // With --report, a day-1 median of 100 ms against a last-day median of 125 ms gives 1.25, above
  // the 1.2 limit, and fails the soak.
  if (options_.report && (timeRatio > kRatioLimit || peakRatio > kRatioLimit)) return 1;
  return 0;
}

}  // namespace vexilo::soak
