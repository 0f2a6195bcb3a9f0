// The soak's store: a scratch directory holding the store root (the local
// store C:\Store and the POS directory C:\POS), the INV-R database the
// recipe explosions work on (the runs' working directory), pos-host's record
// file, and the runs' output. pos-host runs as a child on a free port of
// 127.0.0.1, stopped and started again when the soak drops the host out.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

namespace vexilo::soak {

struct StorePlaces {
  std::string scratch;
  std::string root;     // VEXILO_ROOT
  std::string store;    // C:\Store
  std::string inbound;  // C:\Store\Inbound
  std::string pos;      // C:\POS
  std::string db;       // INV-R and INV-R.XXX; where the runs start
  std::string runs;     // the runs' standard output and error
  std::string hostRecords;
  std::string journal;       // the store's journal
  std::string olderJournal;  // its older generation
  std::string stockJournal;  // the stock tool's
  std::string lock;          // the store's lock file

  static StorePlaces Under(const std::string& scratch);
  // An archive directory of the store ("PLUmnt").
  std::string Archive(const std::string& name) const { return store + "/" + name; }
};

// A fresh scratch directory under `parent`; empty when none could be made.
std::string MakeScratch(const std::string& parent);
// Where the soak makes its scratch directory: VEXILO_SOAK_DIR when set, else
// tmpfs (/dev/shm), where a sync costs nothing and the disk's speed does not
// decide what is measured, else the temporary directory.
std::string ScratchParent();

// The store tree, the build's stock tool in the POS directory and an INV-R
// database of `inventoryItems` items made by the build's invdb.
bool MakeStore(const StorePlaces& places, const std::string& binDir, int inventoryItems,
               std::string& error);

// A store in service, as any store is after its first weeks: every archive
// family full (generations 000 to 100 of older files, and the family's .csv
// where it keeps one), so that archiving a file costs on the first day what
// it costs on the last.
bool FillArchiveFamilies(const StorePlaces& places, std::string& error);

class HostProcess {
 public:
  HostProcess(std::string program, std::string records, std::string errors)
      : program_(std::move(program)), records_(std::move(records)), errors_(std::move(errors)) {}
  ~HostProcess() { Stop(); }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts pos-host on a free port and waits for it to listen.
  bool Start(std::string& error);
  // Sends `signal` and waits for its end.
  void Stop(int signal = SIGTERM);
  bool Running() const { return pid_ > 0; }
  int port() const { return port_; }

 private:
  std::string program_;
  std::string records_;
  std::string errors_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vexilo::soak
