// What must hold after every run and at the end of every day.
//
// Nothing lost: a file that left Inbound has its content in its kind's
// archive directory at that moment (its family, or for a program the copy
// under its own name), and the store's journal has an outcome line
// ("applied" or "failed") for it. A file still in Inbound is as it was sent.
// Nothing applied twice: a file's outcome lines are at least the files of
// that name, size and digest that left Inbound and at most those plus the
// ones still waiting; each FDS item is posted once for every file holding it
// that left Inbound, once more at most for a file held after a hand-off
// without outcome, and never for a line the stock tool rejects (a file a
// run applied and died before consuming counts as applied).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "operator_desk.h"
#include "platform/digest.h"
#include "soak.h"

namespace vexilo::soak {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInboundText = "C:\\Store\\Inbound\\";

std::vector<std::string> ArchiveDirectories(FileType type) {
  switch (type) {
    case FileType::Fdn:
      return {"PLUmnt"};
    case FileType::Prs:
      return {"BINmnt"};
    case FileType::Exe:
      return {"EXEmnt"};
    case FileType::Giv:
      return {"GIVmnt", "PLMmnt"};
    case FileType::Fds:
      return {"FDSmnt"};
    case FileType::Exp:
      return {"EXPmnt"};
  }
  return {};
}

// A file name for a message: readable whatever bytes it holds.
std::string Shown(const Delivery& d) {
  std::string shown;
  for (const char c : d.name) {
    if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown + " (" + TypeName(d.type) + ", " + d.what + ", sent on day " +
         std::to_string(d.day) + ")";
}

}  // namespace

void Soak::AfterRun(const std::string& label, RunRecord& run, int expectedSignal) {
  label_ = label;
  archived_.clear();
  // Lines already read for this run (before a second run began) are kept.
  std::vector<JournalLine> fresh = journal_->Update();
  run.lines.insert(run.lines.end(), std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
  stock_->Update();
  if (run.result.started) {
    ++runs_;
    if (run.result.Signal() != 0 && run.result.Signal() != expectedSignal) {
      Fault("the run was ended by signal " + std::to_string(run.result.Signal()) +
            ", which the soak did not send: " + Excerpt(run.result.err));
    }
  }
  std::set<std::string> keys;
  for (const JournalLine& line : run.lines) keys.insert(line.key);
  for (const int id : CheckInbound()) {
    const Delivery& d = deliveries_[static_cast<std::size_t>(id)];
    keys.insert(IdentityKey(d.name, d.size, d.digest));
  }
  CheckCounts(keys);
  std::set<int> stock;
  for (const std::string& key : keys) {
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) continue;
    for (const int id : found->second) {
      if (deliveries_[static_cast<std::size_t>(id)].type == FileType::Fds) stock.insert(id);
    }
  }
  CheckPostings(stock, false);
  if (run.result.Exited()) CheckExit(run);
}

std::vector<int> Soak::CheckInbound() {
  std::vector<int> left;
  std::vector<int> still;
  for (const int id : waiting_) {
    Delivery& d = deliveries_[static_cast<std::size_t>(id)];
    const std::string path = places_.inbound + "/" + d.name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (ReadFile(path) != d.content) Fault(Shown(d) + " changed while it waited in Inbound");
      still.push_back(id);
      continue;
    }
    if (errno != ENOENT) {
      Fault("cannot look at " + path + ": " + std::strerror(errno));
      still.push_back(id);
      continue;
    }
    d.state = Delivery::State::Left;
    if (!Kept(d)) {
      Fault(Shown(d) + " left Inbound, and its content is not in " +
            ArchiveDirectories(d.type).front() + " (lost)");
    }
    // The content is compared no more; its digest says the rest.
    std::string().swap(d.content);
    left.push_back(id);
  }
  waiting_ = std::move(still);
  return left;
}

bool Soak::Kept(const Delivery& d) {
  if (d.type == FileType::Exe) {
    // Programs are kept by name, the newest copy of each.
    const std::string copy = places_.Archive("EXEmnt") + "/" + d.name;
    return fs::exists(copy) && platform::Sha256Hex(ReadFile(copy)) == d.digest;
  }
  for (const std::string& dir : ArchiveDirectories(d.type)) {
    auto found = archived_.find(dir);
    if (found == archived_.end()) {
      std::set<std::string> digests;
      std::error_code failed;
      for (const fs::directory_entry& entry :
           fs::directory_iterator(places_.Archive(dir), failed)) {
        if (entry.is_regular_file(failed))
          digests.insert(platform::Sha256Hex(ReadFile(entry.path().string())));
      }
      found = archived_.emplace(dir, std::move(digests)).first;
    }
    if (found->second.count(d.digest) != 0) return true;
  }
  return false;
}

void Soak::CheckCounts(const std::set<std::string>& keys) {
  for (const std::string& key : keys) {
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) continue;  // a file the soak did not send (the older history)
    int left = 0;
    int waiting = 0;
    for (const int id : found->second) {
      const Delivery::State state = deliveries_[static_cast<std::size_t>(id)].state;
      left += state == Delivery::State::Left ? 1 : 0;
      waiting += state == Delivery::State::Waiting ? 1 : 0;
    }
    const int outcomes = journal_->Outcomes(key);
    const Delivery& d = deliveries_[static_cast<std::size_t>(found->second.back())];
    if (outcomes < left) {
      Fault(Shown(d) + " left Inbound " + std::to_string(left) + " times, and the journal holds " +
            std::to_string(outcomes) + " outcome lines for it");
    } else if (outcomes > left + waiting) {
      Fault(Shown(d) + " was applied more often than it was sent: " + std::to_string(outcomes) +
            " outcome lines for " + std::to_string(left + waiting));
    }
  }
}

void Soak::CheckPostings(const std::set<int>& fdsDeliveries, bool all) {
  std::set<std::string> items;
  if (all) {
    for (const auto& [item, holders] : byItem_) items.insert(item);
  } else {
    for (const int id : fdsDeliveries) {
      for (const FdsItem& item : deliveries_[static_cast<std::size_t>(id)].items)
        items.insert(item.item);
    }
  }
  for (const std::string& item : items) {
    int applied = 0;
    int held = 0;
    for (const int id : byItem_[item]) {
      const Delivery& d = deliveries_[static_cast<std::size_t>(id)];
      const bool valid = std::any_of(d.items.begin(), d.items.end(),
                                     [&](const FdsItem& i) { return i.item == item && i.valid; });
      if (!valid) continue;
      if (d.state == Delivery::State::Left) {
        ++applied;
      } else if (d.state == Delivery::State::Waiting) {
        // Applied by a run that died before consuming it; or handed to the
        // tool by a run that died before its outcome: posted or not.
        const std::string last = journal_->LastEvent(IdentityKey(d.name, d.size, d.digest));
        applied += last == "applied" || last == "failed" ? 1 : 0;
        held += last == "handed-off" ? 1 : 0;
      }
    }
    const int posted = stock_->Postings(item);
    if (posted < applied || posted > applied + held) {
      Fault("item " + item + " is posted " + std::to_string(posted) + " times; the files holding " +
            "it that were applied are " + std::to_string(applied) + ", and " +
            std::to_string(held) + " more are held after a hand-off without outcome");
    }
  }
}

void Soak::CheckExit(RunRecord& run) {
  const RunResult& r = run.result;
  const int exit = r.ExitStatus();
  if (exit != 0 && exit != 1)
    Fault("the run ended with exit " + std::to_string(exit) + ": " + Excerpt(r.err));
  int said = -1;
  std::vector<std::string> applied;
  std::size_t begin = 0;
  while (begin < r.out.size()) {
    const std::size_t end = std::min(r.out.find('\n', begin), r.out.size());
    const nlohmann::json line =
        nlohmann::json::parse(r.out.substr(begin, end - begin), nullptr, false);
    begin = end + 1;
    if (line.is_discarded() || !line.is_object()) {
      Fault("a line on standard output is not JSON: " + r.out);
      continue;
    }
    const std::string event = line.value("event", "");
    if (event == "applied") applied.push_back(line.value("file", ""));
    if (event == "left-waiting")
      run.waiting.push_back({line.value("path", ""), line.value("reason", "")});
    if (event == "end") said = line.value("exit", -1);
  }
  if (said != exit) {
    Fault("the run ended with exit " + std::to_string(exit) + ", and its last line says " +
          (said < 0 ? std::string("nothing of it") : "exit " + std::to_string(said)));
  }
  if (exit == 0 && (!run.waiting.empty() || r.err.find("left waiting: ") != std::string::npos))
    Fault("the run ended with exit 0 and left files waiting: " + Excerpt(r.err));
  if (exit == 1 && r.err.empty())
    Fault("the run ended with exit 1 and said nothing on standard error");
  for (const RunRecord::Waiting& w : run.waiting) {
    if (w.reason.empty()) Fault(w.path + " is left waiting without a cause");
    if (r.err.find("left waiting: " + w.path) == std::string::npos)
      Fault(w.path + " is left waiting, and standard error does not say so: " + Excerpt(r.err));
  }
  for (const std::string& file : applied) {
    if (Waiting(file)) Fault("the run says it applied " + file + ", which is still in Inbound");
  }
}

void Soak::CheckNothingBlocked(const RunRecord& final) {
  if (!final.result.Exited()) return;
  // What the run said of each file still in Inbound.
  const auto reasonOf = [&](const Delivery& d) -> const std::string* {
    for (const RunRecord::Waiting& w : final.waiting) {
      const bool named = d.oddName
                             ? (d.token == ".EXE" ? w.path == std::string(kInboundText) + ".EXE"
                                                  : w.path.find(d.token) != std::string::npos)
                             : w.path == kInboundText + d.name;
      if (named) return &w.reason;
    }
    return nullptr;
  };
  // May wait: a name no kind takes; an FDS file held after a hand-off
  // without outcome (only an operator can say whether it was posted); a file
  // for the host while the host is down.
  std::set<std::string> mayWait;
  for (const int id : waiting_) {
    const Delivery& d = deliveries_[static_cast<std::size_t>(id)];
    const bool forHost =
        d.type == FileType::Fdn || d.type == FileType::Prs || d.type == FileType::Giv;
    if (d.oddName || (hostDown_ && forHost) ||
        journal_->LastEvent(IdentityKey(d.name, d.size, d.digest)) == "handed-off") {
      mayWait.insert(d.name);
    }
  }
  for (const int id : waiting_) {
    const Delivery& d = deliveries_[static_cast<std::size_t>(id)];
    const std::string* reason = reasonOf(d);
    if (reason == nullptr) {
      Fault(Shown(d) + " is in Inbound, and the day's last run does not say why");
      continue;
    }
    if (mayWait.count(d.name) != 0) continue;
    // In order within a kind: a file behind one that may wait, waits too.
    const std::string behind = "waiting behind ";
    if (reason->rfind(behind, 0) == 0 && mayWait.count(reason->substr(behind.size())) != 0)
      continue;
    Fault(Shown(d) + " blocks its kind: it waits after the day's last run, which nothing " +
          "disturbed (" + *reason + ")");
  }
}

void Soak::Operator() {
  const std::vector<int> held = waiting_;
  for (const int id : held) {
    const Delivery& d = deliveries_[static_cast<std::size_t>(id)];
    if (d.type != FileType::Fds ||
        journal_->LastEvent(IdentityKey(d.name, d.size, d.digest)) != "handed-off") {
      continue;
    }
    // What the stock tool's journal says of this file: each of its items
    // posted once more than the other files holding it explain, or not.
    int posted = 0;
    int notPosted = 0;
    for (const FdsItem& item : d.items) {
      if (!item.valid) continue;
      int others = 0;
      for (const int other : byItem_[item.item]) {
        const Delivery& o = deliveries_[static_cast<std::size_t>(other)];
        others += other != id && o.state == Delivery::State::Left ? 1 : 0;
      }
      const int more = stock_->Postings(item.item) - others;
      (more == 1 ? posted : notPosted) += 1;
      if (more != 0 && more != 1)
        Fault("item " + item.item + " is posted " + std::to_string(more) +
              " times more than the files that left Inbound explain");
    }
    label_ = "operator";
    if (posted > 0 && notPosted > 0) {
      Fault(Shown(d) + " was posted in part: " + std::to_string(posted) + " items posted, " +
            std::to_string(notPosted) + " not");
    }
    const DeskResult desk = AcceptHeldFdsFile(kHostToken, d.name, posted > 0);
    ++heldResolved_;
    if (!desk.done)
      Fault("the window did not ask about the held " + Shown(d) + " as it should:\n" + desk.said);
    const std::string name = d.name;
    RunRecord none;
    AfterRun("operator", none, 0);
    if (Waiting(name)) Fault(name + " stays in Inbound after the operator answered:\n" + desk.said);
  }
}

void Soak::ClearOddNames() {
  std::vector<int> still;
  for (const int id : waiting_) {
    Delivery& d = deliveries_[static_cast<std::size_t>(id)];
    if (!d.oddName) {
      still.push_back(id);
      continue;
    }
    // Store IT moves it away once a run has named it.
    const std::string path = places_.inbound + "/" + d.name;
    if (ReadFile(path) != d.content) Fault(Shown(d) + " changed while it waited in Inbound");
    ::unlink(path.c_str());
    d.state = Delivery::State::Removed;
    std::string().swap(d.content);
  }
  waiting_ = std::move(still);
}

}  // namespace vexilo::soak
