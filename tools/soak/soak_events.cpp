// The disturbances of a day's first run, and what each must leave.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>

#include "soak.h"

namespace vexilo::soak {

namespace {

std::int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// True when `text` holds `number` as a number of its own (no digit next to it).
bool SaysNumber(const std::string& text, long number) {
  const std::string digits = std::to_string(number);
  for (std::size_t at = text.find(digits); at != std::string::npos;
       at = text.find(digits, at + 1)) {
    const bool before = at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const std::size_t after = at + digits.size();
    if (!before && !(after < text.size() && std::isdigit(static_cast<unsigned char>(text[after]))))
      return true;
  }
  return false;
}

}  // namespace

void Soak::Disturb(Event event, Dice& dice) {
  switch (event) {
    case Event::None:
      Importer(label_);
      break;
    case Event::Kill:
      Kill(label_, dice);
      break;
    case Event::Stop:
      StopSignal(dice);
      break;
    case Event::Lock:
      DeletedLock();
      break;
    case Event::Compaction:
      Compaction(dice);
      break;
    case Event::HostDown:
      HostDown(dice);
      break;
  }
}

// kill -9 at a moment the dice choose: within the time a run takes, after a
// number of journal lines (in the middle of a file), or as the stock tool
// posts. What the run leaves, the next runs must finish: the checks after
// every run and at the end of the day say whether they did.
bool Soak::Kill(const std::string& label, Dice& dice) {
  Trigger trigger;
  switch (dice.Below(3)) {
    case 0:
      trigger = Trigger::After(std::max(1.0, typicalMs_ * dice.Fraction()));
      break;
    case 1:
      trigger = Trigger::Grows(places_.journal, 1 + dice.Below(6));
      break;
    default:
      trigger = Trigger::Changes(places_.stockJournal);
      break;
  }
  const RunRecord run = Importer(
      label + " (kill -9 " + trigger.Describe() + ")", trigger,
      [](ChildRun& child) { child.Send(SIGKILL); }, SIGKILL);
  ++(run.fired ? done_ : missed_)[EventName(Event::Kill)];
  return run.fired;
}

// SIGTERM in the middle of the walk. The run finishes the file in hand (its
// apply, copies, consume and journal lines), starts no other, says so and
// ends with an exit status.
void Soak::StopSignal(Dice& dice) {
  const Trigger trigger = Trigger::Grows(places_.journal, 1 + dice.Below(4));
  const RunRecord run = Importer(
      label_ + " (SIGTERM " + trigger.Describe() + ")", trigger,
      [](ChildRun& child) { child.Send(SIGTERM); }, SIGTERM);
  ++(run.fired ? done_ : missed_)[EventName(Event::Stop)];
  if (!run.fired) return;
  if (!run.result.Exited()) {
    Fault("SIGTERM ended the run at once (" + run.result.Ending() +
          ") instead of letting it finish the file in hand");
    return;
  }
  if (run.result.ExitStatus() == 1 && run.result.err.find("SIGTERM") == std::string::npos)
    Fault("the run stopped by SIGTERM ended with exit 1 without saying so: " +
          Excerpt(run.result.err));
  // Every file the run began it finished: consumed, or left waiting.
  std::map<std::string, std::string> last;
  for (const JournalLine& line : run.lines) last[line.key] = line.event;
  for (const auto& [key, event] : last) {
    if (event != "consumed" && event != "left-waiting") {
      Fault("the run stopped by SIGTERM left " + key.substr(0, key.find('\n')) +
            " half done (its last event is \"" + event + "\")");
    }
  }
}

// A run holds the store when its lock file is deleted (an administrator
// clearing what looks stale), and a second run starts. The second run must
// not work beside the first: it ends with exit 1, applies nothing, writes no
// journal line, and names the process that holds the store. The first run is
// held still (SIGSTOP) from its first journal line until the second has
// ended, so that the two certainly meet.
void Soak::DeletedLock() {
  ChildRun first(launcher_);
  std::string error;
  if (!first.Start(Request(kLockWaitMs), error)) {
    Fault(error);
    return;
  }
  RunRecord held;
  if (!first.WaitFor(Trigger::Grows(places_.journal, 1))) {
    ++missed_[EventName(Event::Lock)];
    held.result = first.Finish();
    AfterRun(label_, held, 0);
    return;
  }
  ++done_[EventName(Event::Lock)];
  first.Send(SIGSTOP);
  if (!first.WaitStopped()) Fault("the first run did not stand still on SIGSTOP");
  const pid_t holder = first.pid();
  // What the first run wrote before it stood still is its own: from here on
  // every new journal line is the second run's.
  held.lines = journal_->Update();
  ::unlink(places_.lock.c_str());

  RunRecord second;
  {
    ChildRun other(launcher_);
    // It may wait a moment for the lock, not until the first run ends.
    if (other.Start(Request(300), error)) {
      second.result = other.Finish();
    } else {
      Fault(error);
    }
  }
  const std::string saved = label_;
  AfterRun(saved + " (a second run, the lock file deleted)", second, 0);
  if (second.result.ExitStatus() != 1) {
    Fault("a second run started beside a run holding the store ended with " +
          second.result.Ending() + " instead of exit 1");
  }
  std::size_t applied = 0;
  for (std::size_t at = second.result.out.find("\"event\":\"applied\""); at != std::string::npos;
       at = second.result.out.find("\"event\":\"applied\"", at + 1)) {
    ++applied;
  }
  if (applied > 0 || !second.lines.empty()) {
    Fault("a second run worked beside the run holding the store (its lock file deleted): " +
          std::to_string(applied) + " files applied, " + std::to_string(second.lines.size()) +
          " journal lines written");
  }
  if (!SaysNumber(second.result.err, holder)) {
    Fault("the second run does not name the process holding the store (" + std::to_string(holder) +
          "): " + Excerpt(second.result.err));
  }
  first.Send(SIGCONT);
  held.result = first.Finish();
  AfterRun(saved + " (held while the lock file was deleted)", held, 0);
}

// Older history (finished files of the year before) is put before the
// journal, past the size at which the program compacts it, and the run that
// compacts it is killed as the older generation changes. By the end of the
// day the journal must be compacted (shorter than the history alone) into an
// older generation an administrator can read, and the checks of every run
// must hold as before.
void Soak::Compaction(Dice& dice) {
  std::string history;
  for (int n = 0; static_cast<std::int64_t>(history.size()) < options_.historyBytes; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "FDS_Maintenance.h%06d", n);
    std::string digest;
    for (int i = 0; i < 4; ++i) {
      char part[17];
      std::snprintf(part, sizeof part, "%016llx", static_cast<unsigned long long>(dice.Next()));
      digest += part;
    }
    for (const char* event : {"begin", "applied", "consumed"}) {
      history += std::string("{\"archive\":\"\",\"cause\":\"\",\"digest\":\"") + digest +
                 "\",\"event\":\"" + event + "\",\"file\":\"" + name +
                 "\",\"kind\":\"FDS\",\"mtime\":1704067200,\"of\":3,\"records\":3,\"run\":\"" +
                 kHistoryRun + "\",\"size\":180,\"time\":\"2024-01-01T00:00:00Z\"}\n";
    }
  }
  const std::string replaced = places_.journal + ".soak";
  {
    std::ofstream out(replaced, std::ios::binary | std::ios::trunc);
    out << history << ReadFile(places_.journal);
  }
  ::rename(replaced.c_str(), places_.journal.c_str());
  historyEnd_ = SizeOf(places_.journal);
  journal_->Update();

  const RunRecord run = Importer(
      label_ + " (kill -9 as the journal is compacted)", Trigger::Changes(places_.olderJournal),
      [](ChildRun& child) { child.Send(SIGKILL); }, SIGKILL);
  ++(run.fired ? done_ : missed_)[EventName(Event::Compaction)];
}

void Soak::CheckCompacted() {
  const std::int64_t now = SizeOf(places_.journal);
  if (historyEnd_ < 0) return;
  if (now >= historyEnd_ - options_.historyBytes / 2 || SizeOf(places_.olderJournal) <= 0) {
    Fault("the journal was not compacted: it holds " + std::to_string(now) +
          " bytes after a day that began with " + std::to_string(historyEnd_) +
          " (older history, all of it finished), and " + places_.olderJournal +
          (SizeOf(places_.olderJournal) > 0 ? " exists" : " does not exist"));
  }
}

// pos-host drops out at a moment of the first run and stays down for the
// rest of the day; the next day it is started again on the same records.
void Soak::HostDown(Dice& dice) {
  const Trigger trigger = Trigger::After(std::max(1.0, typicalMs_ * dice.Fraction()));
  Importer(label_ + " (pos-host killed " + trigger.Describe() + ")", trigger,
           [this](ChildRun&) { host_->Stop(SIGKILL); });
  host_->Stop(SIGKILL);
  hostDown_ = true;
  ++done_[EventName(Event::HostDown)];
}

}  // namespace vexilo::soak
