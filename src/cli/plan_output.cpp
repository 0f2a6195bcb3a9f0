// The plan's two forms. Text: one line per file (kind, name, counts), then
// one indented line per change, "key  field  before -> after" with the
// values in double quotes ((new) where nothing was, (removed) where nothing
// will be). JSON Lines: one "change" object per change as it is found, one
// "plan" object per file after its changes, and an "end" object with the exit
// status. Both say the same: the values are the plan's texts, printable as
// they stand.
#include "cli/plan_output.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run.h"
#include "app/store_paths.h"
#include "cli/headless_view.h"
#include "plan/waiting_plan.h"
#include "platform/file_status.h"
#include "platform/system.h"

namespace vexilo {

namespace {

using json = nlohmann::ordered_json;

// One object a line, its members in the order given. Names are bytes as
// stored: a byte that is no UTF-8 becomes U+FFFD rather than ending the run.
void PrintLine(std::FILE* to, const json& object) {
  std::fprintf(to, "%s\n", object.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
}

std::string Quoted(const std::optional<std::string>& value, const char* none) {
  return value ? "\"" + *value + "\"" : std::string(none);
}

std::string Counts(const FilePlan& plan) {
  return std::to_string(plan.records) + (plan.records == 1 ? " record: " : " records: ") +
         std::to_string(plan.changed) + " changed, " + std::to_string(plan.added) + " new, " +
         std::to_string(plan.unchanged) + " unchanged";
}

// A file's cause on standard error: where, what kind, why.
std::string Cause(const FilePlan& plan) {
  return std::string(Info(plan.kind).name) + " " + plan.file +
         " could not be planned whole: " + plan.error;
}

// A cause on standard error, each of its lines behind the error priority
// when the stream is the journal's, as the run's own messages are.
void SayCause(std::FILE* err, bool priorities, const std::string& cause) {
  HeadlessView::WriteLines(err, priorities, "<3>", cause);
}

class TextPlan : public PlanReport {
 public:
  TextPlan(std::FILE* out, std::FILE* err, bool priorities)
      : out_(out), err_(err), priorities_(priorities) {}

  void Change(const FilePlan&, const PlanChange& change) override {
    std::string line = "    " + change.key + "  " + change.field + "  ";
    if (!change.before && !change.after) {
      line += "(not there)";
    } else {
      line += Quoted(change.before, "(new)") + " -> " + Quoted(change.after, "(removed)");
    }
    pending_.push_back(std::move(line));
  }

  void File(const FilePlan& plan) override {
    std::string head = std::string(Info(plan.kind).name) + "  " + plan.file + "  " + Counts(plan);
    if (!plan.note.empty()) head += "; " + plan.note;
    if (!plan.error.empty()) head += "; could not be planned whole: " + plan.error;
    std::fprintf(out_, "%s\n", head.c_str());
    for (const std::string& line : pending_) std::fprintf(out_, "%s\n", line.c_str());
    pending_.clear();
    std::fflush(out_);
    if (!plan.error.empty()) SayCause(err_, priorities_, Cause(plan));
  }

  void NothingWaiting(MaintenanceKind kind) override {
    std::fprintf(out_, "%s  nothing waiting\n", Info(kind).name);
  }

  void Problem(const std::string& cause) override { SayCause(err_, priorities_, cause); }

 private:
  std::FILE* out_;
  std::FILE* err_;
  bool priorities_;
  std::vector<std::string> pending_;  // the changes of the file being planned
};

json Value(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

class JsonPlan : public PlanReport {
 public:
  JsonPlan(std::FILE* out, std::FILE* err, bool priorities)
      : out_(out), err_(err), priorities_(priorities) {}

  void Change(const FilePlan& file, const PlanChange& change) override {
    PrintLine(out_, {{"event", "change"},
                     {"kind", Info(file.kind).name},
                     {"file", file.file},
                     {"key", change.key},
                     {"field", change.field},
                     {"before", Value(change.before)},
                     {"after", Value(change.after)}});
  }

  void File(const FilePlan& plan) override {
    json object = {{"event", "plan"},
                   {"kind", Info(plan.kind).name},
                   {"file", plan.file},
                   {"records", plan.records},
                   {"changed", plan.changed},
                   {"new", plan.added},
                   {"unchanged", plan.unchanged}};
    if (!plan.note.empty()) object["note"] = plan.note;
    if (!plan.error.empty()) object["error"] = plan.error;
    PrintLine(out_, object);
    std::fflush(out_);
    if (!plan.error.empty()) SayCause(err_, priorities_, Cause(plan));
  }

  void NothingWaiting(MaintenanceKind) override {}

  void Problem(const std::string& cause) override { SayCause(err_, priorities_, cause); }

 private:
  std::FILE* out_;
  std::FILE* err_;
  bool priorities_;
};

}  // namespace

int PrintPlan(const CommandLine& commandLine, bool json, std::FILE* out, std::FILE* err) {
  const HeadlessOutput how = OutputForStandardStreams(json);
  HeadlessView view(err, out, how);
  Run run(view);
  RunState& s = run.state;
  s.hostPort = platform::HostLinkPort();
  s.terminalAddress = 69;
  s.computerName = platform::ComputerName();
  s.hostName = commandLine.hostName;
  // Nobody answers a message box: the messages an unattended run keeps
  // quiet stay quiet.
  s.unattended = true;
  run.paths = ComputeStorePaths(s.hostName, s.computerName);

  int status = 0;
  if (!platform::DirectoryExists(run.paths.storeRoot)) {
    SayCause(err, how.errPriorities, "The store [" + run.paths.storeRoot + "] cannot be reached.");
    status = 1;
  } else if (json) {
    JsonPlan report(out, err, how.errPriorities);
    status = PlanWaitingFiles(run, commandLine.requested, report);
  } else {
    TextPlan report(out, err, how.errPriorities);
    status = PlanWaitingFiles(run, commandLine.requested, report);
  }
  if (json) PrintLine(out, {{"event", "end"}, {"exit", status}});
  std::fflush(out);
  std::fflush(err);
  return status;
}

}  // namespace vexilo
