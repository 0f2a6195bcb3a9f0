// The INV-R database for the length of one update: the data file and the
// index file opened together, held together and closed together. The
// handles stay inside; the block-layer and index calls borrow them through
// data() and index(). Whatever way an update ends, both files are closed
// (data file first), so no path can leave an open mark set by forgetting one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "invdb/inv_file.h"

namespace vexilo {

// The store's database in the current directory, under the blank-padded
// names it is opened by.
inline constexpr const char* kInvDataFileName = "INV-R      ";
inline constexpr const char* kInvIndexFileName = "INV-R.XXX  ";

// Outcome of closing the database.
struct InvCloseResult {
  bool ok = true;
  std::uint16_t error = kInvOk;  // InvErrorCode of the failed close (the index's when both failed)
  explicit operator bool() const { return ok; }
};

class InvDatabase {
 public:
  // Opens the data file, then the index file. Both opens are made whatever
  // the first one gives; either handle may be absent afterwards, and
  // InvErrorCode is that of the index open.
  // ReadOnly: opened to look only (see InvAccess); nothing is written.
  explicit InvDatabase(const char* dataName = kInvDataFileName,
                       const char* indexName = kInvIndexFileName,
                       InvAccess access = InvAccess::ReadWrite);
  // Closes what is still open, the result unseen; call Close() to see it.
  ~InvDatabase();
  InvDatabase(const InvDatabase&) = delete;
  InvDatabase& operator=(const InvDatabase&) = delete;

  // The open handles, null when that file did not open or is closed.
  DataHandle* data() const { return data_.get(); }
  IndexHandle* index() const { return index_.get(); }
  // Why a file did not open (InvOpenFailure() of its open); empty when it
  // opened or the reason is not one of the file's own.
  const std::string& dataFailure() const { return dataFailure_; }
  const std::string& indexFailure() const { return indexFailure_; }

  // Closes the data file, then the index file (whichever is open). Both are
  // gone afterwards, also when a close fails. Closing again does nothing.
  InvCloseResult Close();

 private:
  struct DataCloser {
    void operator()(DataHandle* handle) const { CloseDataFile(handle); }
  };
  struct IndexCloser {
    void operator()(IndexHandle* handle) const { CloseIndexFile(handle); }
  };

  // In the order they are opened, each open's failure taken right after it.
  std::unique_ptr<DataHandle, DataCloser> data_;
  std::string dataFailure_;
  std::unique_ptr<IndexHandle, IndexCloser> index_;
  std::string indexFailure_;
};

}  // namespace vexilo
