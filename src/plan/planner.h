// What applying a maintenance file would change, worked out without changing
// anything: no record is written to the host, nothing in INV-R, the POS
// directory, the scales' file or the store tree. Each kind's plan reads what
// its apply step reads (the host's records over the link with command 2, as
// the merges read them; INV-R opened for reading only; the files on disk) and
// compares it with what the apply step would leave.
//
// A planner is used for a sequence of files, in the order they would be
// applied: what the files planned before would leave (a host record written,
// an item deleted, an executable installed, the scales' file rewritten) is
// what a later file, or a later record of the same file, is planned against.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/kinds.h"
#include "app/loaded_file.h"
#include "app/run.h"

namespace vexilo {

// One change: of the record, item or file `key`, the field `field` goes
// from `before` to `after`. No `before`: the record (item, file, line) is new;
// no `after`: it goes. Neither: the key names nothing there (an EXP key not in
// INV-R). Texts are printable ASCII (other bytes as \xHH).
struct PlanChange {
  std::string key;
  std::string field;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

using ChangeSink = std::function<void(const PlanChange&)>;

// What a file's plan found, record by record: `records` that the apply step
// would take, of which `changed` would change, `added` would be new and
// `unchanged` would stay as they are.
struct FilePlan {
  MaintenanceKind kind = MaintenanceKind::FDN;
  std::string file;  // the name as its list shows it
  int records = 0;
  int changed = 0;
  int added = 0;
  int unchanged = 0;
  // Empty when the whole file was planned; otherwise why it (or some of its
  // records) could not be: the file could not be read, the host could not be
  // reached or did not answer, INV-R could not be opened.
  std::string error;
  // What else an operator should know of the file (the store's journal says
  // a run was applying it); empty for most.
  std::string note;
};

inline FilePlan PlanOfFile(MaintenanceKind kind, std::string file) {
  FilePlan plan;
  plan.kind = kind;
  plan.file = std::move(file);
  return plan;
}

// The field of a change that says what a whole record, item or line does.
inline constexpr const char* kRecordField = "record";

class Planner {
 public:
  // The run gives the store's paths, the host link and the view (the wait
  // cursor). Nothing of it is changed but the link's state and the detail
  // list, which the readers clear.
  explicit Planner(Run& run) : run_(run) {}

  // Plans `file` (its path and name as a load sets them) as a file of
  // `kind`, handing each change to `sink` as it is found.
  FilePlan PlanFile(MaintenanceKind kind, const LoadedFile& file, const ChangeSink& sink);

 private:
  struct PosFile {
    long long size = 0;
    long long lastWrite = 0;
  };

  FilePlan PlanPlu(const LoadedFile& file, const ChangeSink& sink);
  FilePlan PlanGiv(const LoadedFile& file, const ChangeSink& sink);
  FilePlan PlanPresets(const LoadedFile& file, const ChangeSink& sink);
  FilePlan PlanExecutable(const LoadedFile& file, const ChangeSink& sink);
  FilePlan PlanStockHandOff(const LoadedFile& file, const ChangeSink& sink);
  FilePlan PlanExplosion(const LoadedFile& file, const ChangeSink& sink);
  FilePlan PlanScales(const LoadedFile& file, const ChangeSink& sink);

  // The host's record of `key` as the files planned so far leave it, read
  // over the link when none of them wrote it. Null with `error` set when the
  // link cannot carry the read or the host did not answer; an empty record
  // when the host has none.
  const std::string* HostRecord(const std::string& key, std::string& error);

  Run& run_;
  // Host records by key as the planned files leave them (258 bytes: the
  // record and its trailer; empty: the host has none).
  std::unordered_map<std::string, std::string> hostRecords_;
  // INV-R keys the planned files delete.
  std::unordered_set<std::string> deletedItems_;
  // POS directory files the planned executables install, by upper-case name.
  std::map<std::string, PosFile> posFiles_;
  // The scales' file as the planned PLM files leave it.
  std::optional<std::string> hostChange_;
};

}  // namespace vexilo
