// A year at a store, simulated: each day head office's files arrive in a
// few batches and the unattended importer runs after each, while the soak
// kills runs (kill -9), stops them (SIGTERM), deletes the store's lock under
// a running run and starts another, grows the journal so that it is
// compacted in a run that is then killed, and drops the POS host for the
// rest of a day. After every run it checks that nothing was lost, nothing
// applied twice, and that the run's exit status says what its standard
// error says; after each day's last run (which nothing disturbs) that no
// kind is blocked. It times the importer on the first and the last day with
// the same workload.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "arrivals.h"
#include "child_run.h"
#include "journal_watch.h"
#include "soak_store.h"

namespace vexilo::soak {

// What the soak can do to the store besides sending it files.
enum class Event { None, Kill, Stop, Lock, Compaction, HostDown };
const char* EventName(Event event);  // "kill", "sigterm", "lock", "compaction", "host-down"

struct SoakOptions {
  int days = 20;
  std::uint64_t seed = 1;
  int filesPerDay = 50;
  int runsPerDay = 3;
  int measureRuns = 3;    // importer runs timed on the first and on the last day
  bool report = false;    // a ratio above kRatioLimit fails the soak
  bool keep = false;      // keep the scratch store
  bool newStore = false;  // start with empty archive families
  std::set<Event> without;
  std::string importer;
  std::string binDir;
  // The older history the compaction event puts before the journal: enough
  // that even the program's own limit is passed.
  std::int64_t historyBytes = 4608 * 1024;
};

inline constexpr double kRatioLimit = 1.2;

// The start of a program's standard error, for a message.
std::string Excerpt(const std::string& text);

// The host token and the computer name are the same dotted address: the
// store roots are local and the link goes to pos-host on this machine.
inline constexpr const char* kHostToken = "127.0.0.1";
// The run id of the older history the compaction event puts before the
// journal: never a run's.
inline constexpr const char* kHistoryRun = "20240101T000000Z-1";
// How long a run waits for the store's lock.
inline constexpr int kLockWaitMs = 5000;

class Soak {
 public:
  explicit Soak(SoakOptions options);
  ~Soak();
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;

  // The whole soak; its exit status (0 all held, 1 a check failed or, with
  // --report, a ratio is above its limit, 2 the soak could not run).
  int Run();

 private:
  struct RunRecord {
    RunResult result;
    bool fired = false;              // the trigger fired and its action was taken
    std::vector<JournalLine> lines;  // journal lines the run wrote
    struct Waiting {
      std::string path;
      std::string reason;
    };
    std::vector<Waiting> waiting;  // what it said it left waiting (normal ends only)
  };
  using Action = std::function<void(ChildRun&)>;

  // soak.cpp: the year.
  bool Setup();
  void Day(int day);
  // The timed runs of a day, and what the store held before them.
  struct Timing {
    std::vector<double> times;
    std::vector<double> peaks;
    std::string store;
  };
  void Measure(Timing& timing);
  std::string StoreSize() const;
  void Drop(std::vector<Delivery> batch);
  std::vector<std::string> Environment(int lockWaitMs) const;
  RunRequest Request(int lockWaitMs);
  RunRecord Importer(const std::string& label, const Trigger& trigger = {}, const Action& act = {},
                     int expectedSignal = 0);
  bool Waiting(const std::string& name) const;
  void Fault(const std::string& text);
  int Summary();

  // soak_events.cpp: the day's disturbance of the first run.
  void Disturb(Event event, Dice& dice);
  bool Kill(const std::string& label, Dice& dice);
  void StopSignal(Dice& dice);
  void DeletedLock();
  void Compaction(Dice& dice);
  void HostDown(Dice& dice);
  void CheckCompacted();

  // soak_checks.cpp: what must hold.
  void AfterRun(const std::string& label, RunRecord& run, int expectedSignal);
  void CheckExit(RunRecord& run);
  std::vector<int> CheckInbound();
  void CheckCounts(const std::set<std::string>& keys);
  void CheckPostings(const std::set<int>& fdsDeliveries, bool exact);
  bool Kept(const Delivery& delivery);
  void CheckNothingBlocked(const RunRecord& final);
  void Operator();
  void ClearOddNames();

  SoakOptions options_;
  StorePlaces places_;
  std::string launcher_;
  std::unique_ptr<HostProcess> host_;
  int lastPort_ = 0;
  std::unique_ptr<Arrivals> arrivals_;
  std::unique_ptr<StoreJournal> journal_;
  std::unique_ptr<StockJournal> stock_;

  std::vector<Delivery> deliveries_;
  std::vector<int> waiting_;  // deliveries in Inbound
  std::unordered_map<std::string, std::vector<int>> byKey_;
  std::unordered_map<std::string, std::vector<int>> byItem_;
  // Archive directories read since the last run: their files' digests.
  std::unordered_map<std::string, std::set<std::string>> archived_;

  int day_ = 0;
  std::string label_;
  bool hostDown_ = false;
  std::int64_t historyEnd_ = -1;  // the journal's size once history was put before it
  double typicalMs_ = 0;          // a plain run's time, for kills at a moment within one

  // What happened, for the summary.
  int runs_ = 0;
  int started_ = 0;                              // programs started, for their output files' names
  std::unordered_map<std::string, int> done_;    // events taken, by name
  std::unordered_map<std::string, int> missed_;  // events whose moment never came
  int faults_ = 0;
  int heldResolved_ = 0;
  Timing first_;
  Timing last_;
};

}  // namespace vexilo::soak
